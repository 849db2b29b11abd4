// The main window's content: the root switch over the store's status, the launch flow with the
// crash prompt, and the flow after each connect.

#include "ShellFixture.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/ConnectingView.h"
#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/DisconnectedView.h"
#include "app/ToolbarStatusItem.h"
#include "app/WelcomeView.h"
#include "views/settings/OnboardingView.h"
#include "views/sidebar/SidebarView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolBar>

using namespace testing;
using Status = LibraryStore::Status;

namespace {

// Checks what ContentView shows, and what it starts, as the store's status changes. Tests build a
// view on the fixture's store, push statuses through setStatus() and read the root widget, the
// toolbar and the window title. The launch tests also show the window, because the first showing
// is what starts the bootstrap. The connect tests wait for postConnectFinished and count the
// requests that reached the update feed. That feed is one server for the whole class, while the
// store is opened anew around each test, so init() has to put the feed back in order every time.
QJsonObject release(qint64 build)
{
    return QJsonObject{{QStringLiteral("build"), build},
                       {QStringLiteral("shortVersion"), QStringLiteral("2.0")},
                       {QStringLiteral("url"), QStringLiteral("https://updates.example.test/Korimbel-2.0.tar.gz")}};
}

} // namespace

// Each test makes its own view as a local, so the view is gone before cleanup() closes the store
// it points to.
class RootSwitchTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    // Lives as long as the test object, because its address is put into the environment once,
    // before the first test.
    FakeEngine m_feed; // serves the update feed

    std::unique_ptr<ContentView> makeView() { return std::make_unique<ContentView>(m_store.get(), m_connection.make()); }

private slots:
    // Runs once, ahead of the first init(), so the address is in place before any store is opened.
    void initTestCase()
    {
        qputenv("KORIMBEL_APPCAST_URL", m_feed.baseURL().resolved(QUrl(QStringLiteral("appcast.json"))).toString().toUtf8());
    }

    // The feed carries over from test to test. Its log is emptied because later tests expect exact
    // request counts, and its answer is set again because one test replaces it with an error.
    void init()
    {
        m_feed.clearRequests();
        m_feed.on("GET", QStringLiteral("appcast.json"), FakeResponse::json(release(812)));
        // The running build is 12 and the feed offers 812, so the offer is newer in all tests.
        // Whether it is shown then depends on what the defaults say was offered before.
        openShell([](LibraryStore::Services &services) { services.buildNumber = 12; });
    }

    void cleanup() { closeShell(); }

    // The onboarded flag makes a difference in the first two rows: with no library it decides
    // between onboarding and the welcome screen.
    void rootFollowsStatus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("root");

        QTest::newRow("no library, first run") << int(Status::Kind::noLibrary) << false << "OnboardingView";
        QTest::newRow("no library, onboarded") << int(Status::Kind::noLibrary) << true << "WelcomeView";
        QTest::newRow("connecting") << int(Status::Kind::connecting) << true << "ConnectingView";
        QTest::newRow("failed") << int(Status::Kind::failed) << true << "DisconnectedView";
        QTest::newRow("connected") << int(Status::Kind::connected) << true << "QSplitter";
    }

    void rootFollowsStatus()
    {
        QFETCH(int, kind);
        QFETCH(bool, onboarded);
        QFETCH(QString, root);
        // Written before the view exists, so that the view can't pick up an older value.
        m_fixture->defaults->setValue(QStringLiteral("onboarded"), onboarded);
        auto view = makeView();
        switch (Status::Kind(kind)) {
        case Status::Kind::noLibrary:
            m_store->setStatus(Status::connecting()); // a change, so that the switch redraws
            m_store->setStatus(Status::noLibrary());
            break;
        case Status::Kind::connecting:
            // The same detour as above: the status has to differ from the one before for the root
            // to be built again.
            m_store->setStatus(Status::noLibrary());
            m_store->setStatus(Status::connecting());
            break;
        case Status::Kind::failed:
            m_store->setStatus(Status::failed(QStringLiteral("The engine stopped responding.")));
            break;
        case Status::Kind::connected:
            m_store->setStatus(Status::connected());
            break;
        }
        QVERIFY(view->rootContent());
        // The meta-object gives the most derived class, so the name must match exactly; a subclass
        // of the expected widget would fail.
        QCOMPARE(QString::fromLatin1(view->rootContent()->metaObject()->className()), root);
        // The toolbar item belongs to the connected window only.
        QCOMPARE(!view->toolbar()->isHidden(), Status::Kind(kind) == Status::Kind::connected);
    }

    void connectedShowsSidebarAndDetail()
    {
        auto view = makeView();
        m_store->setStatus(Status::connected());
        // qobject_cast gives null for any other class, and the check after it stops the test
        // before the splitter is used.
        auto *split = qobject_cast<QSplitter *>(view->rootContent());
        QVERIFY(split);
        QCOMPARE(split->count(), 2);
        QVERIFY(qobject_cast<SidebarView *>(split->widget(0)));
        QVERIFY(qobject_cast<DetailColumn *>(split->widget(1)));
    }

    // Covers both halves of a switch: the newest status is what is shown, and the replaced widget
    // is first hidden and later deleted.
    void statusChangeReplacesTheOldContent()
    {
        auto view = makeView();
        m_store->setStatus(Status::connecting());
        // A QPointer turns null when its widget is deleted, which lets the test ask about the
        // widget after its end.
        QPointer<QWidget> old = view->rootContent();
        // Two failures in a row have the same kind and differ in their text, so the switch must
        // react to the message too and not only to the kind.
        m_store->setStatus(Status::failed(QStringLiteral("first")));
        m_store->setStatus(Status::failed(QStringLiteral("second")));
        auto *disconnected = qobject_cast<DisconnectedView *>(view->rootContent());
        QVERIFY(disconnected);
        QCOMPARE(disconnected->message(), QStringLiteral("second"));
        // The old content goes once control is back in the event loop.
        QVERIFY(old && old->isHidden());
        // Runs the pending deleteLater() calls now. Qt holds them back until control returns to
        // the event loop, and the test function itself never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
    }

    void finishingOnboardingShowsTheWelcomeScreen()
    {
        auto view = makeView();
        // The step through connecting makes noLibrary a change, as in rootFollowsStatus().
        m_store->setStatus(Status::connecting());
        m_store->setStatus(Status::noLibrary());
        QVERIFY(qobject_cast<OnboardingView *>(view->rootContent()));
        // No status changes here: the flag alone has to make the view choose its root again.
        view->setOnboarded(true);
        QVERIFY(qobject_cast<WelcomeView *>(view->rootContent()));
    }

    void disconnectedRetryAsksTheStoreToRetry()
    {
        auto view = makeView();
        const QString message = QStringLiteral("Couldn't start the engine for “Demo”.\nThe korimbel binary wasn't found "
                                               "or failed to launch.");
        // The message holds a line break and typographic quotes, and must come through to the
        // label unaltered.
        m_store->setStatus(Status::failed(message));
        auto *disconnected = qobject_cast<DisconnectedView *>(view->rootContent());
        QVERIFY(disconnected);
        auto *text = disconnected->findChild<QLabel *>(QStringLiteral("failureMessage"));
        QVERIFY(text);
        QCOMPARE(text->text(), message);
        // Lets the user select the text with the mouse and copy it.
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->wordWrap());
        // The alignment also holds a vertical part, so the horizontal bit is masked out before
        // comparing.
        QCOMPARE(text->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

        // Restart goes to the connection's retry and not to its bootstrap. The bootstrap count is
        // still zero because this window is never shown.
        disconnected->restartButton()->click();
        QCOMPARE(m_connection.retries, 1);
        QCOMPARE(m_connection.bootstraps, 0);
    }

    // Three shapes of text: one with its own line break, one long enough to wrap at the label's
    // width, and one short word.
    void disconnectedShowsTheWholeMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("two lines") << QStringLiteral("Couldn't start the engine for “Demo”.\nThe korimbel binary wasn't "
                                                     "found or failed to launch.");
        QTest::newRow("wrapped") << QStringLiteral("The engine stopped responding. It may have quit or crashed — restart "
                                                   "it to continue. If this keeps happening, send a bug report with "
                                                   "the session log attached.");
        QTest::newRow("one line") << QStringLiteral("gone");
    }

    void disconnectedShowsTheWholeMessage()
    {
        QFETCH(QString, message);
        auto view = makeView();
        // Large enough for the label to get its full width of 520, which is checked below.
        view->resize(1120, 740);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Set while the window is on screen, so the label is new and has no size until a layout
        // pass has run; hence the wait that follows.
        m_store->setStatus(Status::failed(message));
        auto *text = view->rootContent()->findChild<QLabel *>(QStringLiteral("failureMessage"));
        QVERIFY(text);
        QVERIFY(eventually([&] { return text->isVisible() && text->height() > 0; }));
        // The width is fixed, so how many lines a message takes depends on its text and font, and
        // the height has to follow.
        QCOMPARE(text->width(), 520);
        // Every wrapped line of the message fits in the label.
        const QRect needed = text->fontMetrics().boundingRect(QRect(0, 0, text->contentsRect().width(), 10000),
                                                              Qt::AlignHCenter | Qt::TextWordWrap, message);
        // Measures the text at the label's real width with nearly unlimited height. A label taller
        // than that passes; a shorter one would cut lines off.
        QVERIFY2(text->contentsRect().height() >= needed.height(),
                 qPrintable(QStringLiteral("%1 px shown, %2 px needed").arg(text->contentsRect().height()).arg(needed.height())));
    }

    void returnPressesRestart()
    {
        auto view = makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        m_store->setStatus(Status::failed(QStringLiteral("gone")));
        // Keyboard handling depends on the active window, and activation is only a request to the
        // window system, so the test waits until it is granted.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // The key goes to the screen and not to the button, so the retry is counted only if the
        // screen passes Return on to Restart.
        QTest::keyClick(view->rootContent(), Qt::Key_Return);
        QCOMPARE(m_connection.retries, 1);
    }

    // The title is the file name without its extension, and the application's name when no library
    // is open.
    void titleNamesTheOpenLibrary()
    {
        auto view = makeView();
        QCOMPARE(view->windowTitle(), QStringLiteral("Korimbel"));
        m_store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/photos/Summer.korimbel")));
        QCOMPARE(view->windowTitle(), QStringLiteral("Summer"));
        m_store->setCurrentLibrary(std::nullopt);
        QCOMPARE(view->windowTitle(), QStringLiteral("Korimbel"));
    }

    void titleFollowsTheDisplayName()
    {
        const QUrl summer = QUrl::fromLocalFile(QStringLiteral("/photos/Summer.korimbel"));
        // Set before the view is built, unlike in the test above: the title must be right from the
        // start and not only after a change signal.
        m_store->setCurrentLibrary(summer);
        auto view = makeView();
        QCOMPARE(view->windowTitle(), QStringLiteral("Summer"));
        // The name the engine keeps, recorded at connect.
        m_store->setLibraryName(QStringLiteral("Beach days"), summer);
        QCOMPARE(view->windowTitle(), QStringLiteral("Beach days"));
        // Another library's name leaves the title alone.
        m_store->setLibraryName(QStringLiteral("Work"), QUrl::fromLocalFile(QStringLiteral("/photos/Work.korimbel")));
        QCOMPARE(view->windowTitle(), QStringLiteral("Beach days"));
        // A removed name falls back to the file name.
        m_store->setLibraryName(QStringLiteral("  "), summer);
        QCOMPARE(view->windowTitle(), QStringLiteral("Summer"));
    }

    void toolbarIsBuiltOnce()
    {
        auto view = makeView();
        m_store->setStatus(Status::connected());
        // Widgets replaced by the first connect are deleted before the baseline is counted;
        // otherwise objects about to go would be part of it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype children = view->toolbar()->findChildren<QObject *>().size();
        // Leaving a single object behind per reconnect would add five to the count, so a toolbar
        // rebuilt on each connect can't pass unnoticed.
        for (int cycle = 0; cycle < 5; ++cycle) {
            m_store->setStatus(Status::connecting());
            m_store->setStatus(Status::failed(QStringLiteral("gone")));
            m_store->setStatus(Status::connected());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCOMPARE(view->toolbar()->findChildren<QObject *>().size(), children);
        QCOMPARE(view->toolbar()->findChildren<ToolbarStatusItem *>().size(), 1);
        // The state is asked of the toolbar itself, as the window is never shown and isVisible()
        // would be false in any case.
        QVERIFY(!view->toolbar()->isHidden());
        m_store->setStatus(Status::connecting());
        QVERIFY(view->toolbar()->isHidden());
    }

    // ---- Launch ----

    void launchBootstrapsOnceWhenFirstShown()
    {
        auto view = makeView();
        QSignalSpy finished(view.get(), &ContentView::launchFinished);
        // Building the view must not connect; that waits for the first showing.
        QCOMPARE(m_connection.bootstraps, 0);
        view->show();
        QVERIFY(finished.wait(testing::hangGuardMs));
        // A second show event must not launch again. The short wait gives a second bootstrap time
        // to be counted.
        view->hide();
        view->show();
        QTest::qWait(50);
        QCOMPARE(m_connection.bootstraps, 1);
        QVERIFY(!view->showCrashPrompt());
    }

    void crashPromptFollowsTheBootstrap_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("reportOpened");
        QTest::newRow("report") << QStringLiteral("Report…") << true;
        QTest::newRow("not now") << QStringLiteral("Not Now") << false;
    }

    // The chain is: show the window, bootstrap, then prompt if the last session crashed. The
    // answer decides whether the bug report opens, and if so it opens as a crash report.
    void crashPromptFollowsTheBootstrap()
    {
        QFETCH(QString, answer);
        QFETCH(bool, reportOpened);
        m_store->setCrashedLastSession(true);
        // The delay makes a wrong order visible: a prompt that didn't wait would come up while
        // bootstrapped is still false.
        m_connection.bootstrapDelayMs = 50;
        bool bootstrapped = false;
        m_connection.onBootstrap = [&] {
            bootstrapped = true;
            m_store->setStatus(Status::noLibrary());
        };
        auto view = makeView();
        QSignalSpy prompted(view.get(), &ContentView::showCrashPromptChanged);
        view->show();
        QVERIFY(prompted.wait(testing::hangGuardMs));
        QVERIFY(bootstrapped); // the prompt waits for the launch connect
        QVERIFY(view->showCrashPrompt());
        // The flag is used up by the prompt, so the same crash is not asked about twice.
        QVERIFY(!m_store->crashedLastSession());

        auto *prompt = visibleDialog<QMessageBox>();
        QVERIFY(prompt);
        QCOMPARE(prompt->text(), QStringLiteral("Korimbel quit unexpectedly"));
        QVERIFY(prompt->informativeText().startsWith(QStringLiteral("It looks like Korimbel crashed or was force-quit")));
        QAbstractButton *button = buttonNamed(prompt, answer);
        QVERIFY(button);
        button->click();
        QVERIFY(eventually([&] { return !view->showCrashPrompt(); }));
        // Both flags follow the answer: "Report…" sets them both, "Not Now" leaves both off.
        QCOMPARE(view->showBugReport(), reportOpened);
        QCOMPARE(view->bugReportIsCrash(), reportOpened);
    }

    // ---- After each connect ----

    void firstConnectOffersTheTourOnly()
    {
        auto view = makeView();
        // The defaults have no featureTourSeen here, so this counts as the first connect and the
        // tour takes the place of the update check.
        m_store->setStatus(Status::connected());
        QVERIFY(m_store->showFeatureTour());
        // There is no signal for a request that isn't made, so the test gives one time to arrive.
        QTest::qWait(100);
        QCOMPARE(m_feed.requests().size(), 0); // no update check on that connect
        QVERIFY(!m_store->showWhatsNew());
    }

    // The stored value is the build offered last. Nothing stored, or 811, leaves 812 as news; a
    // stored 812 means that the user has been told.
    void laterConnectsCheckForUpdates_data()
    {
        QTest::addColumn<QString>("notifiedBuild");
        QTest::addColumn<bool>("offered");
        QTest::newRow("new offer") << QString() << true;
        QTest::newRow("offered before") << QStringLiteral("812") << false;
        QTest::newRow("another build offered before") << QStringLiteral("811") << true;
    }

    void laterConnectsCheckForUpdates()
    {
        QFETCH(QString, notifiedBuild);
        QFETCH(bool, offered);
        // With the tour marked as seen, the flow after a connect goes on to the update check.
        m_fixture->defaults->setValue(QStringLiteral("featureTourSeen"), true);
        // An empty row leaves the key out altogether and doesn't store an empty text.
        if (!notifiedBuild.isEmpty())
            m_fixture->defaults->setValue(QStringLiteral("updateNotifiedBuild"), notifiedBuild);
        auto view = makeView();
        QSignalSpy done(view.get(), &ContentView::postConnectFinished);
        m_store->setStatus(Status::connected());
        QVERIFY(!m_store->showFeatureTour());
        QVERIFY(done.wait(testing::hangGuardMs));
        // The feed is asked in all rows, including the one without an offer, so it is the answer
        // that is held back, not the check.
        QCOMPARE(m_feed.count("GET", QStringLiteral("appcast.json")), 1);
        QCOMPARE(m_store->availableUpdate().has_value(), offered);
        QVERIFY(!m_store->updateCheckMessage()); // a silent check reports nothing
    }

    void everyTransitionIntoConnectedRunsTheFlow()
    {
        m_fixture->defaults->setValue(QStringLiteral("featureTourSeen"), true);
        // The check now fails. It still has to end with postConnectFinished, and must not keep the
        // next connect from checking again.
        m_feed.on("GET", QStringLiteral("appcast.json"), FakeResponse::error(QStringLiteral("down"), 500));
        auto view = makeView();
        QSignalSpy done(view.get(), &ContentView::postConnectFinished);
        m_store->setStatus(Status::connected());
        QVERIFY(done.wait(testing::hangGuardMs));
        // Going through connecting makes the second connected a new transition. The spy then waits
        // for a further signal; the one already recorded doesn't satisfy it.
        m_store->setStatus(Status::connecting());
        m_store->setStatus(Status::connected());
        QVERIFY(done.wait(testing::hangGuardMs));
        // One request per connect.
        QCOMPARE(m_feed.count("GET", QStringLiteral("appcast.json")), 2);
        // A failed check leaves no trace: no offer, and no message, since the user didn't ask for
        // the check.
        QVERIFY(!m_store->availableUpdate());
        QVERIFY(!m_store->updateCheckMessage());
    }
};

KORIMBEL_TEST_MAIN(RootSwitchTest)
#include "tst_rootswitch.moc"
