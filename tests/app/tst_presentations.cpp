// The main window's sheets and alerts: each shows while the store (or the window) asks for it, one at
// a time in order, hands the answers back and clears its trigger once when closed.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"

#include "app/ContentView.h"
#include "app/Presentations.h"
#include "views/settings/BugReportSheet.h"
#include "views/settings/FeatureTourView.h"
#include "views/settings/UpdateAvailableView.h"
#include "views/settings/WhatsNewView.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QPushButton>
#include <QCoroTimer>
#include <QCoroTask>
#include <QtTest>

using testing::eventually;

// Each test sets a trigger on a real store or ContentView, takes the dialog that Presentations
// opens for it and answers through a button, a reject or the presenter's own slot. It then checks
// the trigger and what the answer left behind. Where a trigger is checked straight after the
// answer, it must already be clear when that call returns. The dialog's disappearance from the
// presenter is usually awaited with eventually(), since it may take further turns of the event
// loop. A fresh Setup in each test keeps settings, requests and dialogs from carrying over.
class PresentationsTest : public QObject {
    Q_OBJECT

    struct Setup : testing::QueueFixture {
        testing::RecordingConnection connection;
        // The base class is constructed before this member, so store already exists here. Being
        // declared last, the view is also built after the connection it takes.
        std::unique_ptr<ContentView> view = std::make_unique<ContentView>(store.get(), connection.make());
        // The view goes first, while the connection and the store it was built from still exist.
        // The explicit reset keeps that order even if a member is later added below view.
        ~Setup() { view.reset(); }
        Presentations *presenter() const { return view->presentations(); }
        // Null when no dialog of this type is presented, which is what the waits for a closed
        // sheet poll for.
        ResumePassesSheet *resumeSheet() const { return presenter()->dialogAs<ResumePassesSheet>(); }
        OllamaSetupSheet *ollamaSheet() const { return presenter()->dialogAs<OllamaSetupSheet>(); }
        // QMessageBox is not specific to the download question: the update check alert has the
        // same type. The result is unambiguous only because one dialog shows at a time.
        QMessageBox *downloadAlert() const { return presenter()->dialogAs<QMessageBox>(); }
    };

private slots:
    void resumeSheet_data()
    {
        QTest::addColumn<int>("answer"); // 0 Resume Selected, 1 Skip All, 2 dismissed
        QTest::addColumn<QJsonObject>("sent");
        // The test ticks nothing before the click, so both ids in the request mean that both
        // passes start out selected.
        QTest::newRow("resume selected") << 0 << QJsonObject{{"ids", QJsonArray{4, 5}}};
        // Skipping is still an answer the engine must hear: it gets a request with an empty list,
        // whereas a dismissed sheet sends none.
        QTest::newRow("skip all") << 1 << QJsonObject{{"ids", QJsonArray()}};
        QTest::newRow("dismissed") << 2 << QJsonObject();
    }
    void resumeSheet()
    {
        QFETCH(int, answer);
        QFETCH(QJsonObject, sent);
        Setup s;
        s.store->setPendingResume({InterruptedPass{4, "faces", "Faces"}, InterruptedPass{5, "dedup", "Find duplicates"}});
        ResumePassesSheet *sheet = s.resumeSheet();
        QVERIFY(sheet && sheet->isVisible());
        // reject() is what Escape does to a dialog, so this row closes the sheet without choosing
        // either button.
        if (answer == 2)
            sheet->reject();
        else
            sheet->findChild<QPushButton *>(answer == 0 ? "resumeSelected" : "skipAll")->click();
        QVERIFY(s.store->pendingResume().isEmpty());
        QVERIFY(eventually([&] { return !s.resumeSheet(); }));
        const QString route = QStringLiteral("api/pending-passes/resume");
        // The request leaves after the click has returned, so it is awaited. The dismissed row has
        // nothing to wait for and relies on the quiet period below.
        if (answer != 2)
            QVERIFY(eventually([&] { return !s.fake.requestsTo("POST", route).isEmpty(); }));
        // Gives a duplicate request, or an unwanted one after a dismissal, time to arrive.
        // Counting without this pause could pass too early.
        s.fake.waitForQuiet();
        const QList<RecordedRequest> resumes = s.fake.requestsTo("POST", route);
        QCOMPARE(resumes.size(), answer == 2 ? 0 : 1);
        if (answer != 2)
            QCOMPARE(resumes.value(0).json(), sent);
    }

    void ollamaSheetFollowsTheStore()
    {
        Setup s;
        s.store->setOllamaSetup(OllamaSetupReason::notInstalled);
        // A QPointer turns null if the sheet is deleted, so the check after the replacement can
        // accept a sheet that is either hidden or already gone.
        QPointer<OllamaSetupSheet> sheet = s.ollamaSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->reason(), OllamaSetupReason::notInstalled);
        // Another reason is another sheet.
        s.store->setOllamaSetup(OllamaSetupReason::wontStart);
        QVERIFY(!sheet || !sheet->isVisible());
        // The new sheet has to be there as soon as the reason changes: no events are processed
        // between the setter and this line.
        QCOMPARE(s.ollamaSheet()->reason(), OllamaSetupReason::wontStart);
        // "Not now" clears the store's reason and closes the sheet; the waiting action stays.
        bool waiting = false;
        s.store->setPendingVisionAction([&waiting]() -> QCoro::Task<> {
            waiting = true;
            co_return;
        });
        s.ollamaSheet()->findChild<QPushButton *>("notNow")->click();
        QCOMPARE(s.store->ollamaSetup(), std::nullopt);
        QVERIFY(eventually([&] { return !s.ollamaSheet(); }));
        // Unlike "Not Now" in the download question, which drops the action, declining the setup
        // keeps it in the store.
        QVERIFY(s.store->pendingVisionAction());
    }

    void downloadQuestion_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("download and continue") << true;
        QTest::newRow("not now") << false;
    }
    void downloadQuestion()
    {
        QFETCH(bool, approve);
        Setup s;
        s.store->setPendingVisionAction([]() -> QCoro::Task<> { co_return; });
        // Name and size are passed in as finished text and appear unchanged in the alert: "about 6
        // GB" ends up between the parentheses as it stands.
        s.store->setModelDownloadPrompt(ModelDownloadPrompt{QStringLiteral("qwen2.5vl:7b"), QStringLiteral("about 6 GB")});
        QMessageBox *alert = s.downloadAlert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Download the AI model?"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("The AI features need to download the \u201Cqwen2.5vl:7b\u201D model (about 6 GB) to this "
                                "computer. It's a one-time download and runs entirely on your machine \u2014 no photos leave it. "
                                "The scan starts automatically once the download finishes."));
        // Qt takes a single & in a button text as the shortcut marker, so the doubled one stands
        // for one visible ampersand.
        testing::buttonNamed(alert, approve ? QStringLiteral("Download && Continue") : QStringLiteral("Not Now"))->click();
        QCOMPARE(s.store->modelDownloadPrompt(), std::nullopt);
        // One comparison covers both rows: approving must add the model to the approved pulls, and
        // declining must leave it out.
        QCOMPARE(s.store->approvedModelPulls().contains(QStringLiteral("qwen2.5vl:7b")), approve);
        QVERIFY(!s.store->pendingVisionAction()); // run by the approval, dropped by "Not Now"
        QVERIFY(eventually([&] { return !s.downloadAlert(); }));
    }

    void theWaitingActionRunsOnceOrNever_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("download and continue") << true;
        QTest::newRow("not now") << false;
    }
    void theWaitingActionRunsOnceOrNever()
    {
        QFETCH(bool, approve);
        Setup s;
        int runs = 0;
        // Counting instead of setting a flag lets a second run show up as 2 rather than pass
        // unnoticed.
        s.store->setPendingVisionAction([&runs]() -> QCoro::Task<> {
            ++runs;
            co_return;
        });
        s.store->setModelDownloadPrompt(ModelDownloadPrompt{QStringLiteral("m"), QStringLiteral("1 GB")});
        QMessageBox *alert = s.downloadAlert();
        QVERIFY(alert);
        testing::buttonNamed(alert, approve ? QStringLiteral("Download && Continue") : QStringLiteral("Not Now"))->click();
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));
        // Approval is awaited until the count reaches 1. For a refusal there is no event to wait
        // for, so a short fixed wait gives a wrongly started action the chance to run.
        if (approve)
            QVERIFY(eventually([&] { return runs == 1; }));
        else
            QTest::qWait(50); // nothing runs
        QCOMPARE(runs, approve ? 1 : 0);
        QVERIFY(!s.store->pendingVisionAction());
    }

    void dismissingAnUpdateRemembersItsBuild()
    {
        Setup s;
        AppRelease release;
        release.build = 812;
        release.shortVersion = QStringLiteral("2.4");
        s.store->setAvailableUpdate(release);
        QCOMPARE(s.presenter()->shown(), std::optional(Presentations::Kind::update));
        QPointer<QDialog> sheet = s.presenter()->dialog();
        // Called on the presenter directly, so this part covers what a dismissal does and not the
        // button that leads to it.
        s.presenter()->updateDismissed(); // the offer's own "Not now"
        // The build is set as the number 812 and read back from the defaults as text.
        QCOMPARE(s.store->defaults().value(QStringLiteral("updateNotifiedBuild")).toString(), QStringLiteral("812"));
        QCOMPARE(s.store->availableUpdate(), std::nullopt);
        QVERIFY(!sheet || !sheet->isVisible());

        // Closing it any other way (Escape) only clears the offer.
        release.build = 813;
        // A different build makes a wrong write visible: if Escape also remembered the offer, the
        // stored value would change from 812 to 813.
        s.store->setAvailableUpdate(release);
        QVERIFY(s.presenter()->dialogAs<UpdateAvailableView>());
        s.presenter()->dialog()->reject();
        QCOMPARE(s.store->availableUpdate(), std::nullopt);
        QCOMPARE(s.store->defaults().value(QStringLiteral("updateNotifiedBuild")).toString(), QStringLiteral("812"));
    }

    // "Later" while the installer is still downloading: the offer closes and is remembered.
    void laterDuringADownload()
    {
        Setup s;
        AppRelease release;
        release.build = 900;
        release.shortVersion = QStringLiteral("0.9");
        release.url = QUrl(QStringLiteral("https://updates.example.test/k.deb"));
        s.store->setAvailableUpdate(release);
        auto *sheet = s.presenter()->dialogAs<UpdateAvailableView>();
        QVERIFY(sheet);
        bool finished = false;
        // Replaces the real download with a 200 ms pause that ends without an installer, leaving a
        // window in which "Later" can be pressed while the phase is still downloading.
        sheet->setDownloader([&finished](AppRelease) -> QCoro::Task<std::optional<QUrl>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
            finished = true;
            co_return std::nullopt;
        });
        // The same sheet stays open after this click and changes phase at once, which makes its
        // left button the "Later" of a running download.
        sheet->rightButton()->click();
        QCOMPARE(sheet->phase(), UpdateAvailableView::Phase::downloading);
        sheet->leftButton()->click(); // "Later"
        QCOMPARE(s.store->defaults().value(QStringLiteral("updateNotifiedBuild")).toString(), QStringLiteral("900"));
        QVERIFY(!s.store->availableUpdate());
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));
        // The downloader writes to a local of this test through a reference, so the test must not
        // return before the coroutine has finished. It also shows that closing the offer lets the
        // download run to its end.
        QVERIFY(eventually([&] { return finished; }));
    }

    void whatsNewContinueRemembersTheBuild_data()
    {
        QTest::addColumn<bool>("dontShowAgain");
        QTest::newRow("unticked") << false;
        QTest::newRow("ticked") << true;
    }

    void whatsNewContinueRemembersTheBuild()
    {
        QFETCH(bool, dontShowAgain);
        Setup s;
        // Starting from the opposite value makes the setting change in both rows: ticked goes from
        // false to true, unticked from true to false. The unticked row also shows that a
        // suppressed view still opens the notes when the store asks for them.
        s.view->setWhatsNewSuppressed(!dontShowAgain); // replaced either way
        s.store->setShowWhatsNew(true);
        auto *sheet = s.presenter()->dialogAs<WhatsNewView>();
        QVERIFY(sheet);
        QCOMPARE(sheet->note().build, QStringLiteral("12"));
        sheet->dontShowAgainBox()->setChecked(dontShowAgain);
        sheet->continueButton()->click();
        // Continue stores the build of the note that was on the sheet, the same "12" that was
        // compared above.
        QCOMPARE(s.view->whatsNewLastSeenBuild(), QStringLiteral("12"));
        QCOMPARE(s.view->whatsNewSuppressed(), dontShowAgain);
        QVERIFY(!s.store->showWhatsNew());
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));
    }

    // Closed without Continue (Escape), the notes were still seen: the build is kept as seen, so the
    // next start of it shows nothing, and the choice about later builds stays as it was.
    void whatsNewClosedAnyWayIsSeen()
    {
        Setup s;
        s.store->setShowWhatsNew(true);
        auto *sheet = s.presenter()->dialogAs<WhatsNewView>();
        QVERIFY(sheet);
        sheet->reject();
        QCOMPARE(s.view->whatsNewLastSeenBuild(), QStringLiteral("12"));
        QVERIFY(!s.view->whatsNewSuppressed());
        QVERIFY(!s.store->showWhatsNew());
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));
    }

    void aClosedCrashReportIsNoLongerACrashReport()
    {
        Setup s;
        // The crash flag is set first because the next call opens the sheet, which has to come up
        // as a crash report.
        s.view->setBugReportIsCrash(true);
        s.view->setShowBugReport(true);
        auto *sheet = s.presenter()->dialogAs<BugReportSheet>();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(sheet->crashReport());
        sheet->cancelButton()->click();
        QVERIFY(!s.view->showBugReport());
        // Were the flag left set, the next ordinary report would open as a crash report too.
        QVERIFY(!s.view->bugReportIsCrash());
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));
    }

    // Two at once: the first in order shows; the second once the first is closed. Closing the tour
    // without finishing it leaves it unseen.
    void twoTriggersOpenInTurn()
    {
        Setup s;
        // Raised first but shown second: the turn follows the presenter's own order of kinds, not
        // the order in which the triggers were set.
        s.store->setUpdateCheckMessage(QStringLiteral("You're on the latest version."));
        s.store->setShowFeatureTour(true);
        QCOMPARE(s.presenter()->shown(), std::optional(Presentations::Kind::featureTour));
        QVERIFY(s.presenter()->dialogAs<FeatureTourView>());
        s.presenter()->dialog()->reject(); // Escape
        QVERIFY(!s.store->showFeatureTour());
        QVERIFY(!s.view->featureTourSeen());
        // Between the two dialogs shown() may be empty, which compares unequal to any kind, so the
        // wait simply goes on until the alert has taken its turn.
        QVERIFY(eventually([&] { return s.presenter()->shown() == Presentations::Kind::updateCheck; }));
        auto *alert = s.presenter()->dialogAs<QMessageBox>();
        QCOMPARE(alert->text(), QStringLiteral("Check for Updates"));
        QCOMPARE(alert->informativeText(), QStringLiteral("You're on the latest version."));
        alert->button(QMessageBox::Ok)->click();
        QCOMPARE(s.store->updateCheckMessage(), std::nullopt);
        QVERIFY(eventually([&] { return !s.presenter()->shown(); }));

        // Finishing the tour marks it seen.
        s.store->setShowFeatureTour(true);
        // Stands for finishing the tour. The trigger and the dialog are both gone when it returns,
        // so nothing is awaited here.
        s.presenter()->featureTourDone();
        QVERIFY(s.view->featureTourSeen());
        QVERIFY(!s.store->showFeatureTour());
        QVERIFY(!s.presenter()->shown());
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so its moc output has to
// be included after it.
KORIMBEL_TEST_MAIN(PresentationsTest)
#include "tst_presentations.moc"
