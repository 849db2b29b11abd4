// The jobs views and the store against the real stand-in engine: steering slow jobs from the panel,
// resuming an interrupted import from the resume sheet, local AI without Ollama and with a scripted
// one.

#include "standin/SlowJobs.h"
#include "store/StoreFixture.h"

#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "engine/models/ImagesResponse.h"
#include "support/Await.h"
#include "support/FakeOllama.h"
#include "views/jobs/JobListModel.h"
#include "views/jobs/JobRowDelegate.h"
#include "views/jobs/JobsPanelView.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using standin::StandinProcess;
using standin::startImport;
using standin::writePhotos;
using testing::await;
using testing::eventually;

namespace {

// Asks the engine directly, past the store, so a check sees what the engine really did and not
// what the application believes.
QJsonObject jobJson(const StandinProcess &engine, qint64 id)
{
    return engine.get(QStringLiteral("api/jobs/%1").arg(id)).object();
}

// The store of the application, talking to the engine's port. Its supervisor knows no engine
// executable, so that the connect of every follow cycle hashes none.
struct StoreOn {
    // Members are destroyed in reverse order, so the store goes before the directory and the
    // fixture it uses.
    testing::StoreFixture fixture;
    // Stays empty: this is where the supervisor would look for an engine executable.
    QTemporaryDir resources;
    std::unique_ptr<LibraryStore> store;
    explicit StoreOn(const StandinProcess &engine)
    {
        // Host and port must be in the settings before the store is built below.
        fixture.defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        LibraryStore::Services services = fixture.services();
        // The port is copied, but the fixture and the directory are reached through this. That
        // holds because StoreOn cannot be copied or moved.
        services.makeEngine = [this, port = engine.port] {
            return std::make_unique<EngineProcess>(QStringLiteral("127.0.0.1"), int(port),
                                                   EngineProcess::Services{*fixture.defaults, fixture.clock,
                                                                           ToolRunner::system(), resources.path()});
        };
        store = std::make_unique<LibraryStore>(services);
    }
    // The follower and the reads its last reload started end before the store goes.
    ~StoreOn()
    {
        eventually([this] { return !store->activeJob(); });
        QTest::qWait(400);
    }
};

// Searches each section in turn and returns an invalid index when the job has no row. The result
// is good only until the model changes, so callers look the row up again for each action.
QModelIndex rowOf(const JobListModel &model, qint64 id)
{
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        for (int r = 0; r < model.rowCount(section); ++r) {
            const QModelIndex row = model.index(r, 0, section);
            if (row.data(JobListModel::JobIDRole).toLongLong() == id)
                return row;
        }
    }
    return {};
}

} // namespace

// Each test starts its own engine process on a library in a temporary directory. The declaration
// order matters: directory, engine, then StoreOn, so the store goes first, the process next and
// the files last.
class JobsStandinTest : public QObject {
    Q_OBJECT

private slots:
    void steeringSlowJobsFromThePanel()
    {
        QTemporaryDir library;
        // The folders must outlive the loop that fills them, because the queued imports read their
        // photos much later.
        std::vector<std::unique_ptr<QTemporaryDir>> folders;
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(250));
        QVERIFY(engine.start());
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i) {
            folders.push_back(std::make_unique<QTemporaryDir>());
            // The first import runs long enough to be stopped however slow the machine is.
            writePhotos(folders.back()->path(), i == 0 ? 40 : 8, 100 * i);
            ids.append(startImport(engine, folders.back()->path()));
        }
        StoreOn app(engine);
        JobsPanelView panel(app.store.get());
        // Showing the panel starts its refresh loop, which is what brings the engine's changes
        // into the model during this test.
        panel.show();
        JobListModel &model = *panel.model();
        auto *rows = static_cast<JobRowDelegate *>(panel.list()->itemDelegate());
        // Waits until the job has a row, then looks it up afresh, since a refresh may have moved
        // it between two actions.
        const auto act = [&](qint64 id, const QString &action) {
            QVERIFY(eventually([&] { return rowOf(model, id).isValid(); }));
            emit rows->actionTriggered(rowOf(model, id), action);
        };
        QVERIFY(eventually([&] { return app.store->activeJob() && app.store->activeJob()->id == ids.at(0); }));

        act(ids.at(1), JobListModel::hold);
        // The engine's own state is awaited before the next action; a resume sent earlier could
        // meet a job not yet held.
        QVERIFY(eventually([&] { return standin::jobState(engine, ids.at(1)) == u"held"; }));
        act(ids.at(1), JobListModel::resume);
        QVERIFY(eventually([&] { return standin::jobState(engine, ids.at(1)) == u"queued"; }));

        // Drag the last waiting job to the top of "Up next".
        QVERIFY(eventually([&] { return model.rowCount(model.sectionIndex(JobListModel::Section::upNext)) == 3; }));
        const QModelIndex upNext = model.sectionIndex(JobListModel::Section::upNext);
        // Row 2 is the last of the three waiting jobs, ids.at(3). The model must list all three
        // first, which the wait above ensures.
        std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(2, 0, upNext)}));
        model.dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, upNext);
        // The engine lists the running job first, so position 1 is the top of the waiting ones.
        // The size check rules out a partial or failed reply.
        QVERIFY(eventually([&] {
            const QJsonArray jobs = engine.get("api/jobs").object().value("jobs").toArray();
            return jobs.size() == 4 && jobs.at(1).toObject().value("id").toInteger() == ids.at(3);
        }));
        QCOMPARE(app.store->activeJob()->id, ids.at(0)); // the running job stays the active one

        panel.findChild<QToolButton *>("pauseButton")->click();
        QVERIFY(eventually([&] { return engine.get("api/jobs").object().value("paused").toBool(); }));
        // Read only after the engine has confirmed the pause, so the count is not taken while the
        // import still runs freely.
        const qint64 halted = jobJson(engine, ids.at(0)).value("done").toInteger();
        QTest::qWait(700);
        // With 16 photos done at the pause, for example, up to 24 are accepted.
        QVERIFY(jobJson(engine, ids.at(0)).value("done").toInteger() <= halted + 8); // at most the batch under way
        // Pausing must not make the store think the import has ended and stop following it.
        QCOMPARE(app.store->activeJob()->id, ids.at(0));
        panel.findChild<QToolButton *>("pauseButton")->click();
        QVERIFY(eventually([&] { return !engine.get("api/jobs").object().value("paused").toBool(); }));

        panel.findChild<QCheckBox *>("parallelSwitch")->click();
        QVERIFY(eventually([&] { return engine.get("api/jobs").object().value("max_concurrent").toInt() == 3; }));

        act(ids.at(0), JobListModel::stop);
        QVERIFY(eventually([&] { return standin::jobState(engine, ids.at(0)) == u"cancelled"; }));
        // Ends what is left so the engine has no work when the test closes. The replies are
        // ignored, since the first job is cancelled already.
        for (const qint64 id : ids)
            engine.request("POST", QStringLiteral("api/jobs/%1/cancel").arg(id));
        panel.hide();
        // Hiding ends the refresh loop; this gives a read already sent time to return before the
        // panel and the store go.
        QTest::qWait(100);
    }

    // Resuming is tried after both kinds of interruption, skipping after the hard one only.
    void interruptedImportFromTheResumeSheet_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::addColumn<bool>("resume");
        QTest::newRow("stopped, resumed") << false << true;
        QTest::newRow("killed, resumed") << true << true;
        QTest::newRow("killed, skipped") << true << false;
    }
    void interruptedImportFromTheResumeSheet()
    {
        QFETCH(bool, kill);
        QFETCH(bool, resume);
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 12, 300);
        // A first engine works on this library and is interrupted. The test needs it to report
        // more than zero, or there would be nothing to resume. The engine started below opens the
        // same library.
        QVERIFY(standin::interruptImport(library.filePath("L.korimbel"), photos.path(), kill) > 0);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(engine.start());
        StoreOn app(engine);
        await(app.store->loadPendingPasses());
        QCOMPARE(app.store->pendingResume().size(), 1);
        QCOMPARE(app.store->pendingResume().at(0).kind, QStringLiteral("import"));

        // The sheet knows nothing of the store; it gets the passes to list and a callback for the
        // ids chosen.
        ResumePassesSheet sheet(app.store->pendingResume(), [&](QList<qint64> ids) { app.store->resumeInterruptedPasses(ids); });
        QCOMPARE(sheet.selected().size(), 1); // ticked
        sheet.findChild<QPushButton *>(resume ? "resumeSelected" : "skipAll")->click();
        // The store empties its own list during the click, without waiting for the engine, whose
        // list is polled next.
        QVERIFY(app.store->pendingResume().isEmpty());
        QVERIFY(eventually([&] { return engine.get("api/pending-passes").object().value("passes").toArray().isEmpty(); }));
        if (resume) {
            // Followed to its end, like any job; the library then holds every photo.
            QVERIFY(eventually([&] { return !app.store->jobs().isEmpty() && !app.store->activeJob(); }));
            QCOMPARE(app.store->jobs().value(0).state, QStringLiteral("done"));
            // Counted in the engine's library and not from the job: exactly 12 means the second
            // run neither lost photos nor added the earlier ones twice.
            const ImagesResponse all =
                wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body);
            QCOMPARE(all.count, 12);
        } else {
            // Skipping clears the pass without starting a job for it.
            QVERIFY(engine.get("api/jobs").object().value("jobs").toArray().isEmpty());
        }
        QTest::qWait(200);
    }

    void withoutOllamaTheSetupSheetOpens()
    {
        QTemporaryDir library;
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(engine.start());
        StoreOn app(engine);
        // Returns without an error; the missing Ollama shows only as the setup reason the store
        // now holds.
        await(app.store->describeLibrary(QStringLiteral("qwen2.5vl:7b"), QString(), true));
        QCOMPARE(app.store->ollamaSetup(), std::optional(OllamaSetupReason::notInstalled));
        int closes = 0;
        OllamaSetupSheet sheet(*app.store->ollamaSetup(), app.store.get(), [&] { ++closes; });
        QCOMPARE(sheet.findChild<QLabel *>("title")->text(), QStringLiteral("Set up local AI"));
        sheet.recheck();
        // Nothing has changed since the first attempt, so the check must fail again and leave the
        // sheet open, with no call to its close callback.
        QVERIFY(eventually([&] { return sheet.stillNotReady(); }));
        // The sheet is never shown, so isVisible() would be false for the label; isVisibleTo asks
        // whether it would show together with the sheet.
        QVERIFY(sheet.findChild<QLabel *>("hint")->isVisibleTo(&sheet));
        QCOMPARE(closes, 0);
        QVERIFY(engine.get("api/jobs").object().value("jobs").toArray().isEmpty()); // no download, no description
    }

    void describeEndToEndWithOllama()
    {
        // Declared before the engine, which is given its address, so that it is still there when
        // the engine stops.
        FakeOllama ollama;
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 3, 500);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        // The photos are imported before the store connects, so the library has something to
        // describe and no import is left to be followed.
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        StoreOn app(engine);
        const QString model = QStringLiteral("qwen2.5vl:7b");

        await(app.store->refreshAIStatus());
        QCOMPARE(app.store->aiStatus(), LibraryStore::AIStatus::ready);
        await(app.store->describeLibrary(model, QStringLiteral("bikes"), true));
        QCOMPARE(app.store->modelDownloadPrompt()->model, model); // not installed: asked first
        // One approval covers both steps: the model is downloaded, then the description asked for
        // above goes on by itself.
        app.store->approveModelDownload();
        // Both conditions are needed. No active job is also true before the first one is picked
        // up, and the third caption can be written while the job is still running.
        const bool described = eventually([&] { return ollama.captionsWritten() == 3 && !app.store->activeJob(); });
        // On failure the store's last message and the engine's job list are printed, since the
        // cause usually lies in the other process.
        QVERIFY2(described, qPrintable(app.store->lastMessage().value_or(QStringLiteral("no message")) + u' '
                                       + QString::fromUtf8(engine.get("api/jobs").body)));
        QVERIFY(ollama.models.contains(model));
        QCOMPARE(app.store->lastMessage(), std::nullopt);
        const EngineClient client(app.store->engineBaseURL());
        // Searching finds all three photos, so the captions have reached the engine's search and
        // not only the fake Ollama.
        const QList<ImageItem> found = await(client.search(QStringLiteral("bicycle")));
        QCOMPARE(found.size(), 3);

        // Ollama's own 404 text reaches the load check.
        QCOMPARE(await(client.checkVisionModel(QStringLiteral("llava:13b"))),
                 std::optional<QString>(FakeOllama::missingModelText(QStringLiteral("llava:13b"))));
        QTest::qWait(200);
    }
};

KORIMBEL_TEST_MAIN(JobsStandinTest)
#include "tst_jobsstandin.moc"
