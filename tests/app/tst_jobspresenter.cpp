// The main window shows the resume sheet, the Ollama setup sheet and the model
// download question while the store (or the window) asks for them, and hands the answers back.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"

#include "app/ContentView.h"
#include "app/JobsPresenter.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QtTest>

using testing::eventually;

// Checks how JobsPresenter turns store state into dialogs and their answers back into store state.
// Each test sets a request on the store, takes the sheet or alert from the presenter, answers it
// and then reads the store, and for resumed passes also the requests the fake engine recorded.
// Store changes are compared at once, because they have to happen while the answer is handled; the
// presenter may drop a closed dialog later, so those checks wait with eventually.
class JobsPresenterTest : public QObject {
    Q_OBJECT

    struct Setup : testing::QueueFixture {
        testing::RecordingConnection connection;
        // Initialised after the connection above and the base's store, both of which it needs; the
        // destructor takes it down first, while they still exist.
        std::unique_ptr<ContentView> view = std::make_unique<ContentView>(store.get(), connection.make());
        ~Setup() { view.reset(); }
        JobsPresenter *presenter() const { return view->findChild<JobsPresenter *>(); }
    };

private slots:
    void resumeSheet_data()
    {
        QTest::addColumn<int>("answer"); // 0 Resume Selected, 1 Skip All, 2 dismissed
        QTest::addColumn<QJsonObject>("sent");
        // The test clicks without touching the selection, so both passes, 4 and 5, have to start
        // out selected.
        QTest::newRow("resume selected") << 0 << QJsonObject{{"ids", QJsonArray{4, 5}}};
        // Skipping still posts, with an empty id list; dismissing posts nothing, so the object in
        // the next row is not compared.
        QTest::newRow("skip all") << 1 << QJsonObject{{"ids", QJsonArray()}};
        QTest::newRow("dismissed") << 2 << QJsonObject();
    }
    void resumeSheet()
    {
        QFETCH(int, answer);
        QFETCH(QJsonObject, sent);
        Setup s;
        // The sheet is fetched right after this without running the event loop, so the setter
        // itself has to bring it up.
        s.store->setPendingResume({InterruptedPass{4, "faces", "Faces"}, InterruptedPass{5, "dedup", "Find duplicates"}});
        ResumePassesSheet *sheet = s.presenter()->resumeSheet();
        QVERIFY(sheet && sheet->isVisible());
        if (answer == 2)
            sheet->reject();
        else
            sheet->findChild<QPushButton *>(answer == 0 ? "resumeSelected" : "skipAll")->click();
        QVERIFY(s.store->pendingResume().isEmpty());
        QVERIFY(eventually([&] { return !s.presenter()->resumeSheet(); }));
        const QString route = QStringLiteral("api/pending-passes/resume");
        if (answer != 2)
            QVERIFY(eventually([&] { return !s.fake.requestsTo("POST", route).isEmpty(); }));
        // Lets late traffic arrive before counting, so a second post, or one sent after a
        // dismissal, would show up in the size below.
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
        // A QPointer, because the sheet may be deleted when the reason changes; the check after
        // that accepts a deleted or a hidden sheet.
        QPointer<OllamaSetupSheet> sheet = s.presenter()->ollamaSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->reason(), OllamaSetupReason::notInstalled);
        // Another reason is another sheet.
        s.store->setOllamaSetup(OllamaSetupReason::wontStart);
        QVERIFY(!sheet || !sheet->isVisible());
        QCOMPARE(s.presenter()->ollamaSheet()->reason(), OllamaSetupReason::wontStart);
        // "Not now" clears the store's reason and closes the sheet; the waiting action stays.
        bool waiting = false;
        s.store->setPendingVisionAction([&waiting]() -> QCoro::Task<> {
            waiting = true;
            co_return;
        });
        s.presenter()->ollamaSheet()->findChild<QPushButton *>("notNow")->click();
        QCOMPARE(s.store->ollamaSetup(), std::nullopt);
        QVERIFY(eventually([&] { return !s.presenter()->ollamaSheet(); }));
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
        // Needed for the check on the waiting action at the end: with none set, it would pass
        // whichever button was clicked.
        s.store->setPendingVisionAction([]() -> QCoro::Task<> { co_return; });
        s.store->setModelDownloadPrompt(ModelDownloadPrompt{QStringLiteral("qwen2.5vl:7b"), QStringLiteral("about 6 GB")});
        QMessageBox *alert = s.presenter()->downloadAlert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Download the AI model?"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("The AI features need to download the \u201Cqwen2.5vl:7b\u201D model (about 6 GB) to this "
                                "computer. It's a one-time download and runs entirely on your machine \u2014 no photos leave it. "
                                "The scan starts automatically once the download finishes."));
        testing::buttonNamed(alert, approve ? QStringLiteral("Download & Continue") : QStringLiteral("Not Now"))->click();
        QCOMPARE(s.store->modelDownloadPrompt(), std::nullopt);
        // One comparison serves both rows: approving must list the model, declining must leave it
        // out.
        QCOMPARE(s.store->approvedModelPulls().contains(QStringLiteral("qwen2.5vl:7b")), approve);
        QVERIFY(!s.store->pendingVisionAction()); // run by the approval, dropped by "Not Now"
        QVERIFY(eventually([&] { return !s.presenter()->downloadAlert(); }));
    }
};

KORIMBEL_TEST_MAIN(JobsPresenterTest)
#include "tst_jobspresenter.moc"
