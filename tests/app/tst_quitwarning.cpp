// Quitting: the warning about running work, its choices, the clean-shutdown flag, and the
// application object's defaults and warning condition.

#include "ShellFixture.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/KorimbelApp.h"
#include "app/MainWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>

using namespace testing;

namespace {

// Checks quitting at three levels: AppDelegate's decision with its warning, the clean-shutdown
// flag that one session leaves for the next, and KorimbelApp, which supplies the warning condition
// and ties both to real windows. The warning is modal, so a test registers its answer with
// whenDialogShows before it makes the call that opens the alert. Settings are the shared state
// throughout: a choice or flag written in one step is read back in a later one. The keys below
// name those settings.
const QString suppressKey = QStringLiteral("suppressEngineQuitWarning");
// False while a session runs and true once it has ended properly. A store that finds it false at
// its start reports the last session as crashed.
const QString cleanShutdownKey = QStringLiteral("diag.cleanShutdown");
const QString keepEngineKey = QStringLiteral("keepEngineOnQuit");

// Fills in just the id, kind and state; a test that needs another state overwrites it afterwards.
Job runningJob(qint64 id)
{
    Job job;
    job.id = id;
    job.kind = QStringLiteral("pull");
    job.state = QStringLiteral("running");
    return job;
}

} // namespace

class QuitWarningTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<StoreFixture> m_fixture;

private slots:
    // Qt Test calls init and cleanup around every data row, so a ticked "Don't warn me again"
    // cannot silence the rows that follow.
    void init() { m_fixture = std::make_unique<StoreFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void quitDecision_data()
    {
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("workRunning");
        QTest::addColumn<QString>("answer"); // empty: no warning expected
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("suppressedAfter");

        QTest::newRow("nothing running") << false << false << QString() << false << true << false;
        QTest::newRow("silenced before") << true << true << QString() << false << true << true;
        QTest::newRow("quit") << false << true << QStringLiteral("Quit") << false << true << false;
        QTest::newRow("cancel") << false << true << QStringLiteral("Cancel") << false << false << false;
        QTest::newRow("quit, don't warn again") << false << true << QStringLiteral("Quit") << true << true << true;
        // The tick counts whatever the answer: the quit is cancelled, yet the warning stays off
        // from then on.
        QTest::newRow("cancel, don't warn again") << false << true << QStringLiteral("Cancel") << true << false << true;
    }

    void quitDecision()
    {
        QFETCH(bool, suppressed);
        QFETCH(bool, workRunning);
        QFETCH(QString, answer);
        QFETCH(bool, tick);
        QFETCH(bool, quits);
        QFETCH(bool, suppressedAfter);
        Defaults &defaults = *m_fixture->defaults;
        // Written only when true, so the other rows start with the key unset, as on a first run.
        if (suppressed)
            defaults.setValue(suppressKey, true);
        AppDelegate delegate(defaults);
        int asked = 0;
        delegate.shouldWarnOnQuit = [&] {
            ++asked;
            return workRunning;
        };

        bool warned = false;
        // Has to be in place before the quit is requested, because that call does not return until
        // the alert is answered. Rows that expect no alert watch for just 100 ms.
        whenDialogShows<QMessageBox>([&](QMessageBox *alert) {
            warned = true;
            QCOMPARE(alert->text(), QStringLiteral("Korimbel will keep working in the background"));
            QVERIFY(alert->informativeText().startsWith(QStringLiteral("Background jobs are still running.")));
            QVERIFY(alert->checkBox());
            QCOMPARE(alert->checkBox()->text(), QStringLiteral("Don't warn me again"));
            // The cast gives both sides of the comparison the same pointer type, which QCOMPARE
            // needs.
            QCOMPARE(static_cast<QAbstractButton *>(alert->defaultButton()), buttonNamed(alert, QStringLiteral("Quit")));
            alert->checkBox()->setChecked(tick);
            buttonNamed(alert, answer)->click();
        }, answer.isEmpty() ? 100 : testing::hangGuardMs);
        const auto reply = delegate.applicationShouldTerminate();
        // 150 ms outlasts the 100 ms watch, so an alert that came late would still be noticed
        // before warned is checked.
        QTest::qWait(answer.isEmpty() ? 150 : 0);

        QCOMPARE(warned, !answer.isEmpty());
        QCOMPARE(reply == AppDelegate::TerminateReply::terminateNow, quits);
        QCOMPARE(defaults.boolValue(suppressKey), suppressedAfter);
        QCOMPARE(asked, suppressed ? 0 : 1); // a silenced warning does not even ask
    }

    void terminationMarksTheSessionClean()
    {
        {
            auto store = m_fixture->makeStore(); // the running session is marked unclean
            QVERIFY(m_fixture->defaults->contains(cleanShutdownKey));
            QVERIFY(!m_fixture->defaults->boolValue(cleanShutdownKey));
            AppDelegate delegate(*m_fixture->defaults);
            delegate.applicationWillTerminate();
            QVERIFY(m_fixture->defaults->boolValue(cleanShutdownKey));
        }
        // The first store went out of scope above, so the reopened defaults and the second store
        // act as the next start of the application.
        m_fixture->reopenDefaults();
        auto next = m_fixture->makeStore();
        QVERIFY(!next->crashedLastSession());
    }

    void applicationMarksTheSessionCleanWhenItQuits()
    {
        KorimbelApp app(m_fixture->services());
        QVERIFY(!app.store()->defaults().boolValue(cleanShutdownKey));
        // Raises the signal by name because application code cannot emit it itself, and without
        // ending the test's own event loop. The direct connection runs the handlers before the
        // call returns, so the flag can be checked at once.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QVERIFY(app.store()->defaults().boolValue(cleanShutdownKey));
    }

    void aKilledSessionIsACrashNextTime()
    {
        {
            auto store = m_fixture->makeStore();
            // No termination: the process was killed.
        }
        m_fixture->reopenDefaults();
        auto next = m_fixture->makeStore();
        QVERIFY(next->crashedLastSession());
    }

    void applicationRegistersItsDefaults()
    {
        KorimbelApp app(m_fixture->services());
        Defaults &defaults = app.store()->defaults();
        QVERIFY(!defaults.contains(keepEngineKey)); // registered, not written
        QCOMPARE(defaults.boolValue(keepEngineKey), true);
        QCOMPARE(defaults.integerValue(QStringLiteral("NSInitialToolTipDelay")), 350);
        QCOMPARE(defaults.stringValue(QStringLiteral("backgroundUtilization")), QStringLiteral("moderate"));
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 350);
        // A changed setting must reach the style while the application runs: the hint goes from
        // 350 to 900 without a restart.
        defaults.setValue(QStringLiteral("NSInitialToolTipDelay"), 900);
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 900);
    }

    void warningConditionNeedsAWindowWorkAndKeepEngine_data()
    {
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<int>("running");
        QTest::addColumn<QVariant>("keepEngine"); // invalid: never set
        QTest::addColumn<bool>("warns");

        // Each row that does not warn lacks exactly one of the three conditions, so a condition
        // that was ignored would fail its own row.
        QTest::newRow("before the first window") << false << 1 << QVariant() << false;
        QTest::newRow("nothing running") << true << 0 << QVariant() << false;
        QTest::newRow("running, keep engine by default") << true << 1 << QVariant() << true;
        QTest::newRow("running, keep engine off") << true << 2 << QVariant(false) << false;
    }

    void warningConditionNeedsAWindowWorkAndKeepEngine()
    {
        QFETCH(bool, windowShown);
        QFETCH(int, running);
        QFETCH(QVariant, keepEngine);
        QFETCH(bool, warns);
        KorimbelApp app(m_fixture->services());
        RecordingConnection connection;
        app.setConnection(connection.make());
        if (keepEngine.isValid())
            app.store()->defaults().setValue(keepEngineKey, keepEngine);
        QList<Job> jobs;
        for (int i = 0; i < running; ++i)
            jobs.append(runningJob(i + 1));
        // Added in every row, so "nothing running" still has a job in the list. Only running work
        // may cause the warning, not queued work.
        Job queued = runningJob(99);
        queued.state = QStringLiteral("queued");
        jobs.append(queued);
        app.store()->setJobs(jobs);
        if (windowShown) {
            MainWindow *window = app.openMainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        QCOMPARE(app.appDelegate()->shouldWarnOnQuit(), warns);
    }

    void closingTheLastWindowAsksToQuit()
    {
        KorimbelApp app(m_fixture->services());
        RecordingConnection connection;
        app.setConnection(connection.make());
        app.store()->setJobs({runningJob(1)});
        // QPointers, since a window may be deleted when it closes; the last check can then tell a
        // surviving window from a deleted one.
        QPointer<MainWindow> first = app.openMainWindow();
        QPointer<MainWindow> second = app.openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(QTest::qWaitForWindowExposed(second));

        // Another window stays open: no question.
        bool warned = false;
        whenDialogShows<QMessageBox>([&](QMessageBox *alert) {
            warned = true;
            buttonNamed(alert, QStringLiteral("Cancel"))->click();
        }, 100);
        QVERIFY(second->close());
        // Waits past the 100 ms watch, so that it has run out before the next one is set up for
        // the last window.
        QTest::qWait(150);
        QVERIFY(!warned);

        // The last one: Cancel keeps it open.
        whenDialogShows<QMessageBox>([&](QMessageBox *alert) {
            warned = true;
            buttonNamed(alert, QStringLiteral("Cancel"))->click();
        });
        // close() returns false when the window refuses the close event, which is how Cancel in
        // the warning keeps it open.
        QVERIFY(!first->close());
        QVERIFY(warned);
        QVERIFY(first && first->isVisible());
    }
};

KORIMBEL_TEST_MAIN(QuitWarningTest)
#include "tst_quitwarning.moc"
