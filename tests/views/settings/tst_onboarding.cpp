// The first-run onboarding: its three steps, Return as each step's default action, and every way
// of finishing writing "onboarded" and the running build before any library panel shows.

#include "store/StoreFixture.h"
#include "support/TestMain.h"
#include "views/settings/OnboardingView.h"
#include "views/settings/ReleaseNote.h"
#include "views/settings/VisionModelPicker.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using testing::StoreFixture;

namespace {

// Builds a view over a real store and a fake engine, and logs in one list both the stored defaults
// and the panel requests, so their relative order can be compared. Member order matters: the
// fixture takes the engine's address, the store comes from the fixture, and the view, declared
// last, is destroyed first. The lambdas capture this, so a rig must stay where it was built.
struct OnboardingRig {
    FakeEngine engine; // answers the model picker's reads with 404: Ollama unknown
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    QStringList events; // the writes and panels in the order they happen
    int opened = 0;
    int created = 0;
    std::unique_ptr<OnboardingView> view;

    OnboardingRig()
    {
        // Connected before the view exists, so a write made by the view's constructor would be
        // logged too. Each entry reads key=value, with a boolean as text: "onboarded=true".
        QObject::connect(&store->defaults(), &Defaults::changed, [this](const QString &key) {
            events.append(key + u'=' + store->defaults().value(key).toString());
        });
        // The first callback stands for opening a library, the second for creating one. They only
        // count and log, so no dialog blocks the test.
        view = std::make_unique<OnboardingView>(
            store.get(),
            [this] {
                ++opened;
                events.append(QStringLiteral("openLibraryPanel"));
            },
            [this] {
                ++created;
                events.append(QStringLiteral("createLibraryPanel"));
            });
        view->resize(900, 700);
    }

    Defaults &defaults() { return store->defaults(); }
    // The order is part of the expectation: "onboarded=true" first, then the build, which gives
    // "whatsNewLastSeenBuild=12" for build 12.
    QStringList finishingWrites() const
    {
        return {QStringLiteral("onboarded=true"), QStringLiteral("whatsNewLastSeenBuild=") + ReleaseNote::currentBuild()};
    }
};

} // namespace

class OnboardingTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheWelcome()
    {
        OnboardingRig r;
        QCOMPARE(r.view->step(), 0);
        // Asks which page holds the button, which proves that the welcome page is really the one
        // on display and not just that the step number is 0.
        QVERIFY(r.view->currentPage()->isAncestorOf(r.view->getStartedButton()));
        QStringList texts;
        for (QLabel *label : r.view->currentPage()->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral("Welcome to Korimbel")));
        QVERIFY(texts.contains(QStringLiteral("Cut a big shoot down to the keepers \u2014 or just run AI over a folder to "
                                              "make it searchable. Everything runs on this computer; originals are never "
                                              "modified.")));
        QVERIFY(texts.contains(QStringLiteral("Faces are detected and grouped so you can find everyone.")));
        QCOMPARE(r.view->currentPage()->findChildren<QLabel *>(QStringLiteral("featureRow")).size(), 3);
        // Merely showing the first step must store nothing, or a user who closes the window would
        // count as onboarded.
        QVERIFY(r.events.isEmpty());
    }

    void stepsAndReturn()
    {
        OnboardingRig r;
        r.view->show();
        // The keys below are sent to the window, so the test waits for it to be on screen and
        // stops here if it never is.
        QVERIFY(QTest::qWaitForWindowExposed(r.view.get()));
        // Sent to the view and not to the button, so it is the step's default action that has to
        // respond.
        QTest::keyClick(r.view.get(), Qt::Key_Return); // "Get started"
        QCOMPARE(r.view->step(), 1);
        QVERIFY(r.view->currentPage()->isAncestorOf(r.view->modelPicker()));
        r.view->backButton()->click();
        QCOMPARE(r.view->step(), 0);
        r.view->getStartedButton()->click();
        QVERIFY(r.view->continueButton()->isEnabled()); // whatever the picker shows
        QTest::keyClick(r.view.get(), Qt::Key_Return); // "Continue"
        QCOMPARE(r.view->step(), 2);
        QVERIFY(r.view->currentPage()->isAncestorOf(r.view->openLibraryButton()));
        QTest::keyClick(r.view.get(), Qt::Key_Return); // the library step has no default action
        QCOMPARE(r.view->step(), 2);
        // Return did neither thing on offer: no panel was asked for, and the empty log shows that
        // onboarding was not finished either.
        QCOMPARE(r.opened + r.created, 0);
        QVERIFY(r.events.isEmpty());
    }

    // setStep() accepts values outside the three steps. Both 3 and -1 must land on the last page
    // instead of leaving the view without one.
    void anyOtherStepIsTheLibraryStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("-1") << -1;
    }

    void anyOtherStepIsTheLibraryStep()
    {
        QFETCH(int, step);
        OnboardingRig r;
        r.view->setStep(step);
        // The "later" button belongs to the library page, so finding it on the current page
        // identifies that page.
        QVERIFY(r.view->currentPage()->isAncestorOf(r.view->laterButton()));
    }

    void labels()
    {
        OnboardingRig r;
        QCOMPARE(r.view->openLibraryButton()->text(), QStringLiteral("Open Library\u2026"));
        QCOMPARE(r.view->newLibraryButton()->text(), QStringLiteral("New Library\u2026"));
        QCOMPARE(r.view->laterButton()->text(), QStringLiteral("I'll do this later"));
        QCOMPARE(r.view->skipButton()->text(), QStringLiteral("Skip"));
    }

    // Each way of finishing: the two writes in order, then the panel, if any.
    void finishing_data()
    {
        // "control" names the button that finishing() presses, and an empty "panel" means that
        // none may open. Skip is tried on each of the three steps; the other three buttons are
        // tried on the library step, where they live.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("panel");
        QTest::newRow("Skip on the welcome") << 0 << "skip" << "";
        QTest::newRow("Skip on the basics") << 1 << "skip" << "";
        QTest::newRow("Skip on the library step") << 2 << "skip" << "";
        QTest::newRow("Open Library") << 2 << "open" << "openLibraryPanel";
        QTest::newRow("New Library") << 2 << "new" << "createLibraryPanel";
        QTest::newRow("later") << 2 << "later" << "";
    }

    void finishing()
    {
        QFETCH(int, step);
        QFETCH(QString, control);
        QFETCH(QString, panel);
        OnboardingRig r;
        r.view->show();
        r.view->setStep(step);
        // Whatever is not "skip", "open" or "new" falls through to the "later" button, so a
        // misspelt control in the table would press that one.
        QPushButton *button = control == u"skip"   ? r.view->skipButton()
                              : control == u"open" ? r.view->openLibraryButton()
                              : control == u"new"  ? r.view->newLibraryButton()
                                                   : r.view->laterButton();
        // click() also works on a hidden button, so without this check a button on the wrong page
        // would pass unnoticed.
        QVERIFY(button->isVisible());
        button->click();
        QStringList expected = r.finishingWrites();
        if (!panel.isEmpty())
            expected.append(panel);
        // Comparing the whole list catches a wrong order as well as an extra write. For "new" it
        // must be onboarded=true, whatsNewLastSeenBuild=12, createLibraryPanel: by the time a
        // panel opens, both values are stored.
        QCOMPARE(r.events, expected);
        QCOMPARE(r.view->step(), step); // the window replaces the view; it never moves on by itself
        QVERIFY(r.defaults().boolValue(QStringLiteral("onboarded")));
        // A literal on purpose different from finishingWrites(), which asks ReleaseNote: the value
        // must change here whenever the build number does.
        QCOMPARE(r.defaults().stringValue(QStringLiteral("whatsNewLastSeenBuild")), QStringLiteral("12"));
    }

    // The model is stored the moment it is picked, not on finishing, so leaving through Skip
    // neither loses it nor resets it.
    void aChosenModelStaysAfterSkip()
    {
        OnboardingRig r;
        QCOMPARE(r.view->visionModel(), QStringLiteral("qwen2.5vl:7b")); // never written
        // The picker and the view must agree on the fallback while the key is unset.
        QCOMPARE(r.view->modelPicker()->selectedModel(), QStringLiteral("qwen2.5vl:7b"));
        r.view->setStep(1);
        r.view->modelPicker()->setSelectedModel(QStringLiteral("moondream"));
        QCOMPARE(r.defaults().stringValue(QStringLiteral("visionModel")), QStringLiteral("moondream"));
        r.view->skipButton()->click();
        QCOMPARE(r.defaults().stringValue(QStringLiteral("visionModel")), QStringLiteral("moondream"));
        QVERIFY(r.defaults().boolValue(QStringLiteral("onboarded")));
    }

    // The step lives in the view, not in the store: a second view over the same store begins at
    // the welcome although the first stands on step 2. No panel is requested here, so both
    // callbacks may be null.
    void aNewViewStartsAgain()
    {
        OnboardingRig r;
        r.view->setStep(2);
        OnboardingView again(r.store.get(), nullptr, nullptr);
        QCOMPARE(again.step(), 0);
    }
};

KORIMBEL_TEST_MAIN(OnboardingTest)
#include "tst_onboarding.moc"
