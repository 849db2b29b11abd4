// The stand-in engine's job queue against the real process: pause halts running jobs, reorder moves
// only waiting jobs, jobs survive a stop or a kill as interrupted passes that resume to the same end,
// the catalog survives kills, and local AI runs against a scripted Ollama.

#include "CatalogRows.h"
#include "SlowJobs.h"

#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/JobsResponse.h"
#include "support/FakeOllama.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>

using standin::HttpResult;
using standin::StandinProcess;
using standin::startImport;
using standin::writePhotos;

namespace {

// Fetches a new snapshot with each call. A test that needs several facts about the same moment has
// to keep the returned value and read them from that, as the reorder test does with its job list.
JobsResponse queue(const StandinProcess &engine)
{
    return wire::decode<JobsResponse>(engine.get(QStringLiteral("api/jobs")).body);
}

// Also a fresh request per call, so two calls inside one condition may see the job in two
// different states. The id has to be one the engine handed out when the job was started or listed.
Job jobOf(const StandinProcess &engine, qint64 id)
{
    return wire::decode<Job>(engine.get(QStringLiteral("api/jobs/%1").arg(id)).body);
}

// Polls until the condition holds or the time is up, and returns whether it held. The condition is
// tested before the deadline, so it runs at least once even with 0 ms, and one that already holds
// costs no wait. The deadline is looked at between polls and does not cut off a condition that is
// itself slow.
template <class Condition>
bool within(int ms, Condition condition)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps the test's event loop turning during the pause, which a plain thread sleep
        // would not do.
        QTest::qWait(20);
    }
    return true;
}

// Keeps the order of the jobs, so comparing the result with a list of ids checks the positions as
// well as the members.
QList<qint64> idsOf(const QList<Job> &jobs)
{
    QList<qint64> ids;
    for (const Job &job : jobs)
        ids.append(job.id);
    return ids;
}

// Asks for the photos in name order, so the lists of two libraries filled from the same folder can
// be compared directly, whatever order their imports stored the photos in.
QStringList photoPaths(const StandinProcess &engine)
{
    QStringList paths;
    // The loop runs over a data member of the decoded temporary, which keeps the whole temporary
    // alive until the loop ends. A function returning a reference in its place would not give that
    // guarantee in C++ before C++23.
    for (const ImageItem &item : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
        paths.append(item.path);
    return paths;
}

// Reads the catalog file directly through SQLite, without the engine. The result is the first row
// of the check, "ok" for a sound database. If the file cannot be opened or the check does not run,
// the string stays empty and a comparison with "ok" fails.
QString integrityOf(const QString &catalogFile)
{
    // Qt keeps connections by name, and adding one under a name in use replaces the earlier one; a
    // random name keeps repeated checks apart.
    const QString name = QStringLiteral("check-%1").arg(QRandomGenerator::global()->generate());
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(catalogFile);
        if (db.open()) {
            QSqlQuery check(db);
            if (check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next())
                result = check.value(0).toString();
        }
    }
    // Has to come after the block above: the database handle and the query must be destroyed
    // first, or Qt warns that the connection is still in use and its queries stop working.
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. The tests share no members: each makes its own library folder and
// engine. The library folder is declared before the engine, so that the engine object is destroyed
// before the folder is removed.
class StandinJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void pauseHaltsRunningJobsBetweenItems()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 24, 10);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(120));
        QVERIFY(engine.start());
        const qint64 id = startImport(engine, photos.path());
        // Wait for the first counted item, so that the pause meets an import under way and not one
        // that has yet to begin.
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, id).done >= 1; }));
        QCOMPARE(engine.send("POST", "api/jobs/pause", {{"paused", true}}).status, 200);
        // Read after the pause was answered, so items counted while the request was on its way do
        // not use up the allowance of one batch.
        const qint64 atPause = jobOf(engine, id).done;
        // An import counts its items a batch at a time (twice the analysis threads at most). Running
        // on, it would count the next batch within this wait; paused, at most the batch under way
        // is counted, however long that batch takes.
        const int batch = std::max(4, QThread::idealThreadCount() * 2);
        // The 120 is the value given to slowJobs above. With 8 threads the batch is 16 and the
        // wait (16 + 2) * 120 = 2160 ms; with one thread the minimum of 4 applies and the wait is
        // 720 ms.
        QTest::qWait((batch + 2) * 120);
        const Job paused = jobOf(engine, id);
        QVERIFY2(paused.done <= atPause + batch, qPrintable(QStringLiteral("%1 after %2").arg(paused.done).arg(atPause)));
        // Pausing does not change the state of a job under way: it still reads "running", and the
        // pause shows in the queue's own flag.
        QCOMPARE(paused.state, QStringLiteral("running"));
        QCOMPARE(queue(engine).paused, std::optional<bool>(true));
        // Lifting the pause must let the same job run to its end, without being started again.
        engine.send("POST", "api/jobs/pause", {{"paused", false}});
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, id).state == u"done"; }));
    }

    // Sets up a finished job, a running one and three waiting ones, one of them held, then names
    // two of the waiting jobs in a new order. The finished and the running job must keep their
    // places at the front.
    void reorderMovesOnlyTheWaitingJobs()
    {
        QTemporaryDir library;
        QTemporaryDir first;
        writePhotos(first.path(), 1, 50);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(150));
        QVERIFY(engine.start());
        const qint64 finished = startImport(engine, first.path());
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, finished).state == u"done"; }));

        // The imports read these folders long after the loop has ended, so the folders have to
        // outlive it. Owning pointers leave each folder object where it is while the vector grows.
        std::vector<std::unique_ptr<QTemporaryDir>> folders;
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i) {
            folders.push_back(std::make_unique<QTemporaryDir>());
            writePhotos(folders.back()->path(), 6, 100 + 10 * i);
            ids.append(startImport(engine, folders.back()->path()));
        }
        // The expected order counts on the first import having left the waiting jobs; without this
        // wait the reorder might come while it is still queued.
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, ids.at(0)).state == u"running"; }));
        // Held jobs wait too: they take part in the order.
        QCOMPARE(engine.request("POST", QStringLiteral("api/jobs/%1/hold").arg(ids.at(2))).status, 200);
        // Names two of the three waiting jobs. The order 1, 2, 3 becomes 3, 2, 1: the named ones
        // come first as listed, and the one left out follows them.
        const QJsonObject order{{"ids", QJsonArray{ids.at(3), ids.at(2)}}};
        QCOMPARE(engine.send("POST", "api/jobs/reorder", order).status, 200);
        const QList<Job> jobs = queue(engine).jobs;
        QCOMPARE(idsOf(jobs), (QList<qint64>{finished, ids.at(0), ids.at(3), ids.at(2), ids.at(1)}));
        // Index 3 is the job held above: moving it must not release it.
        QCOMPARE(jobs.at(3).state, QStringLiteral("held"));
        // A running job cannot be put among the waiting ones.
        const QJsonObject running{{"ids", QJsonArray{ids.at(0)}}};
        QCOMPARE(engine.send("POST", "api/jobs/reorder", running).status, 409);
        // The folders were declared after the engine and so are removed before it is destroyed;
        // cancelling asks the engine to give up the imports that read from them.
        for (const qint64 id : ids)
            engine.request("POST", QStringLiteral("api/jobs/%1/cancel").arg(id));
    }

    void parallelRunsSeveralJobs()
    {
        QTemporaryDir library;
        QTemporaryDir a;
        QTemporaryDir b;
        writePhotos(a.path(), 5, 300);
        writePhotos(b.path(), 5, 400);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(150));
        QVERIFY(engine.start());
        // Raised before the imports start, so the second need not wait for the first to finish.
        QCOMPARE(engine.send("POST", "api/jobs/concurrency", {{"max", 3}}).status, 200);
        const qint64 first = startImport(engine, a.path());
        const qint64 second = startImport(engine, b.path());
        QVERIFY(within(testing::hangGuardMs, [&] {
            return jobOf(engine, first).state == u"running" && jobOf(engine, second).state == u"running";
        }));
        // The queue reports the limit that was set, 3, and not the two jobs running.
        QCOMPARE(queue(engine).maxConcurrent, std::optional<qint64>(3));
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, second).state == u"done"; }));
    }

    // Both rows go through the same body and must meet the same expectations: an orderly stop may
    // not leave more or less behind than a kill.
    void interruptedImportResumesToTheSameEnd_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
    }
    void interruptedImportResumesToTheSameEnd()
    {
        QFETCH(bool, kill);
        QTemporaryDir library;
        QTemporaryDir reference;
        QTemporaryDir photos;
        writePhotos(photos.path(), 12, 500);
        // Returns the id of the import it cut short. The pending pass must carry this same id
        // after the restart, and the new job must get a higher one.
        const qint64 interrupted = standin::interruptImport(library.filePath("L.korimbel"), photos.path(), kill);
        QVERIFY(interrupted > 0);
        // Opens the same library again, now with a delay of 0, as the rest of the import has no
        // need to last.
        StandinProcess again(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(again.start());
        const QJsonArray passes = again.get("api/pending-passes").object().value("passes").toArray();
        QCOMPARE(passes.size(), 1);
        QCOMPARE(passes.at(0).toObject().value("id").toInteger(), interrupted);
        QCOMPARE(passes.at(0).toObject().value("kind").toString(), QStringLiteral("import"));
        QVERIFY(idsOf(queue(again).jobs).isEmpty()); // offered, not listed

        // Resuming turns the pass into a job: it leaves the pending list and one job appears in
        // the queue.
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{interrupted}}}).status, 200);
        QVERIFY(again.get("api/pending-passes").object().value("passes").toArray().isEmpty());
        const QList<Job> jobs = queue(again).jobs;
        QCOMPARE(jobs.size(), 1);
        QVERIFY(jobs.at(0).id > interrupted); // a new job; ids are never reused
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(again, jobs.at(0).id).state == u"done"; }));

        // The same photos as an import that was never interrupted.
        StandinProcess whole(reference.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(whole.start());
        QCOMPARE(standin::importFolder(whole, photos.path()).value("state").toString(), QStringLiteral("done"));
        // A photo lost at the interruption, or listed twice after the resume, would make the two
        // lists differ.
        QCOMPARE(photoPaths(again), photoPaths(whole));
    }

    // Resuming with an empty list of ids means skipping: the passes are dropped and no job is
    // made. An unknown id is refused with 404 and must leave the passes as they were.
    void skippingForgetsEveryPass()
    {
        QTemporaryDir library;
        QTemporaryDir a;
        QTemporaryDir b;
        writePhotos(a.path(), 12, 600);
        writePhotos(b.path(), 6, 700);
        {
            StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(200));
            QVERIFY(engine.start());
            const qint64 running = startImport(engine, a.path());
            startImport(engine, b.path()); // still queued
            QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, running).state == u"running"; }));
            // Lets the import get further than its first moment of running before the kill, while
            // the second one waits behind it.
            QTest::qWait(300);
            engine.kill();
        }
        StandinProcess again(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(again.start());
        // One pass for the import that was running and one for the import that was still queued
        // when the engine was killed.
        QCOMPARE(again.get("api/pending-passes").object().value("passes").toArray().size(), 2);
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{4242}}}).status, 404);
        QCOMPARE(again.get("api/pending-passes").object().value("passes").toArray().size(), 2);
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray()}}).status, 200);
        QVERIFY(again.get("api/pending-passes").object().value("passes").toArray().isEmpty());
        QVERIFY(queue(again).jobs.isEmpty());
    }

    // Interrupts the same scan in two engine runs without answering the pass in between. The
    // second interruption must not add a second pass.
    void repeatedInterruptionsLeaveOnePassPerKindAndScope()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 8, 1000);
        {
            StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0));
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
            // The import is done and the engine stopped in order before the kills begin, so the
            // one pass expected at the end can be the scan's alone.
            QVERIFY(engine.shutdown());
        }
        // The same scan, killed twice, the second time before the pass of the first was answered.
        for (int round = 0; round < 2; ++round) {
            StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(300));
            QVERIFY(engine.start());
            const qint64 scan = engine.send("POST", "api/dedup/scan", {{"collection", 0}}).object().value("id").toInteger();
            // Kill only once the scan is running, so that both rounds interrupt it at the same
            // stage.
            QVERIFY(within(10000, [&] { return jobOf(engine, scan).state == u"running"; }));
            engine.kill();
        }
        StandinProcess again(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(again.start());
        const QJsonArray passes = again.get("api/pending-passes").object().value("passes").toArray();
        QCOMPARE(passes.size(), 1);
        QCOMPARE(passes.at(0)["kind"].toString(), QStringLiteral("dedup"));
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes.at(0)["id"]}}}).status, 200);
        const QList<Job> jobs = queue(again).jobs;
        // Counts by kind and not by the length of the list, so that other jobs in the queue would
        // not upset the check.
        QCOMPARE(std::count_if(jobs.begin(), jobs.end(), [](const Job &job) { return job.kind == u"dedup"; }), 1);
        QVERIFY(again.get("api/pending-passes").object().value("passes").toArray().isEmpty());
    }

    // The three rounds use the same library, so every kill after the first hits a catalog that has
    // already been through one.
    void killsAtRandomLeaveAnIntactCatalog()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 40, 800);
        const QString catalog = library.filePath("L.korimbel/catalog.sqlite");
        for (int round = 0; round < 3; ++round) {
            StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(round == 0 ? 20 : 0));
            QVERIFY(engine.start());
            if (round > 0)
                engine.send("POST", "api/pending-passes/resume", {{"ids", engine.get("api/pending-passes").object().value("passes").toArray()}});
            startImport(engine, photos.path());
            // The upper bound is exclusive: the kill comes 100 to 699 ms after the import was
            // requested, at a different point in each run.
            QTest::qWait(int(QRandomGenerator::global()->bounded(100, 700)));
            engine.kill();
            // Checked before the next engine opens the library, so a later start cannot hide
            // damage. SQLite itself deals with a journal left by the kill when the check reads the
            // file.
            QCOMPARE(integrityOf(catalog), QStringLiteral("ok"));
        }
    }

    // ---- Local AI ----

    void localAIAgainstOllama()
    {
        // Comes before the engine, which is given this server's address when it is started.
        FakeOllama ollama;
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 2, 900);
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem before = wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images.value(0);
        QCOMPARE(before.vlmRating, -1.0); // not described yet

        // Switched while the engine is running: both answers must follow the server's present
        // state, so the engine cannot rely on what it found earlier.
        ollama.down = true;
        QCOMPARE(engine.get("api/ollama").object().value("running").toBool(), false);
        ollama.down = false;
        QCOMPARE(engine.get("api/ollama").object(), QJsonObject({{"installed", true}, {"running", true}}));

        // Ollama's own text for a missing model reaches the check.
        const HttpResult missing = engine.get("api/ollama/check", standin::query({{"model", "qwen2.5vl:7b"}}));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.object().value("error").toString(), FakeOllama::missingModelText("qwen2.5vl:7b"));

        // The download is a job whose progress is Ollama's.
        const qint64 pull = engine.send("POST", "api/models/pull", {{"model", "qwen2.5vl:7b"}}).object().value("id").toInteger();
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, pull).state == u"done"; }));
        QCOMPARE(jobOf(engine, pull).total, 1000);
        QCOMPARE(engine.get("api/models").object().value("models").toArray().at(0).toObject().value("name").toString(),
                 QStringLiteral("qwen2.5vl:7b"));
        // The same request that gave 404 before the download must now succeed.
        QCOMPARE(engine.get("api/ollama/check", standin::query({{"model", "qwen2.5vl:7b"}})).status, 200);

        // With redo off, photos that already have a description would be passed over. Neither
        // photo has been described here, so two captions are expected.
        const qint64 describe = engine.send("POST", "api/describe", {{"model", "qwen2.5vl:7b"}, {"theme", "bikes"}, {"all", true}, {"redo", false}})
                                    .object()
                                    .value("id")
                                    .toInteger();
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, describe).state == u"done"; }));
        QCOMPARE(ollama.captionsWritten(), 2);
        // The photos are looked up by a word that differs from the theme sent with the request,
        // "bikes".
        const ImagesResponse found = wire::decode<ImagesResponse>(engine.get("api/search", standin::query({{"q", "bicycle"}})).body);
        QCOMPARE(found.count, 2);
        const ImageItem described = found.images.value(0);
        QCOMPARE(described.vlmRating, 4.0);
        QCOMPARE(described.vlmReason, std::optional<QString>(QStringLiteral("sharp and well framed")));
        QCOMPARE(described.vlmFlags, std::optional<QString>(QStringLiteral("tilted")));
    }

    // Describing reads a protected collection's photos through its key while it is open, and a
    // photo the model refuses (first in the pass here) is left out while the pass goes on.
    void describeReadsProtectedPhotosAndGoesOnPastRefusedOnes()
    {
        FakeOllama ollama;
        // Listed as present from the start, so this test needs no download.
        ollama.models << QStringLiteral("m:7b");
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.filePath("Family"), 2, 910);
        fixtures::writePhoto(photos.filePath("Other/a.jpg"), 920);
        const QString libraryPath = library.filePath("L.korimbel");
        StandinProcess engine(libraryPath, standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        for (const char *folder : {"Family", "Other"})
            QCOMPARE(standin::importFolder(engine, photos.filePath(folder)).value("state").toString(), QStringLiteral("done"));
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        const HttpResult locking = engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(family), {{"password", "pw"}});
        // Locking is a job too. It must be finished before the photos are described, or the pass
        // could still meet them unprotected.
        QCOMPARE(standin::waitForJob(engine, locking.object().value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        // The other photo's preview is no picture any more: the model refuses it.
        const QString unreadable = standin::catalogRows(libraryPath, "SELECT cache_path FROM files WHERE name = 'a.jpg'").value(0).value(0).toString();
        QFile junk(libraryPath + "/cache/previews/" + unreadable);
        // The name is tested first, since an empty one would make the path that of the folder.
        // Opening for writing empties the old preview, so nothing of the picture remains.
        QVERIFY(!unreadable.isEmpty() && junk.open(QIODevice::WriteOnly) && junk.write("not a picture") > 0);
        // Closing writes out the buffer; until then the engine might still find an empty file.
        junk.close();

        const qint64 describe = engine.send("POST", "api/describe", {{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}})
                                    .object()
                                    .value("id")
                                    .toInteger();
        // Waits for the job to leave the queued and running states, not for "done", so a job that
        // fails ends the wait at once and shows its state in the comparison below.
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, describe).state != u"queued" && jobOf(engine, describe).state != u"running"; }));
        const Job ended = jobOf(engine, describe);
        QCOMPARE(ended.state, QStringLiteral("done"));
        QCOMPARE(ended.result, std::optional<QString>(QStringLiteral("2 photos described, 1 left out (image: unknown format)")));
        QCOMPARE(ollama.captionsWritten(), 2);
        // Shows that the junk preview did reach the model and was refused there: 2 captions and 1
        // refusal account for the 3 photos.
        QCOMPARE(ollama.unreadableImages(), 1);
        QCOMPARE(engine.get("api/search", standin::query({{"q", "bicycle"}})).object().value("count").toInteger(), 2);
    }

    // The last row leaves Ollama running, so its refusal must come from the external AI setting
    // alone. The bad manifest row also has a running Ollama, which turns down that one model.
    void refusedAIWorkFailsItsJobWithTheReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("externalAI");
        QTest::addColumn<QString>("error");
        const QJsonObject describe{{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}};
        QTest::newRow("pull, Ollama stopped") << "api/models/pull" << QJsonObject{{"model", "m:7b"}} << false << "Ollama is not running.";
        QTest::newRow("pull, bad manifest") << "api/models/pull" << QJsonObject{{"model", "broken:1b"}} << false
                                            << "pull model manifest: file does not exist";
        QTest::newRow("describe, Ollama stopped") << "api/describe" << describe << false << "Ollama is not running.";
        QTest::newRow("describe, external AI on") << "api/describe" << describe << true << "Only local Ollama is available";
    }
    // The request itself is accepted with 200 and a job id in every row; the refusal appears
    // later, as the error of the failed job.
    void refusedAIWorkFailsItsJobWithTheReason()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(bool, externalAI);
        QFETCH(QString, error);
        FakeOllama ollama;
        ollama.pullFailures = {QStringLiteral("broken:1b")};
        // Whether the server is down follows from the error the row expects: down for the two
        // "Ollama stopped" rows, up for the other two.
        ollama.down = error.startsWith(u"Ollama is not running");
        QTemporaryDir library;
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        if (externalAI) {
            // Changes one value in the full settings and sends them all back. The nested object is
            // a copy, so it has to be inserted again for the change to count.
            QJsonObject settings = engine.get("api/settings").object();
            QJsonObject external = settings.value("external_ai").toObject();
            external.insert("enabled", true);
            settings.insert("external_ai", external);
            QCOMPARE(engine.send("PUT", "api/settings", settings).status, 200);
        }
        const HttpResult started = engine.send("POST", path, body);
        QCOMPARE(started.status, 200);
        const qint64 id = started.object().value("id").toInteger();
        QVERIFY(within(testing::hangGuardMs, [&] { return jobOf(engine, id).state == u"failed"; }));
        // Compares the beginning only, so the engine may add more text after the reason.
        QVERIFY2(jobOf(engine, id).error.value_or(QString()).startsWith(error), qPrintable(jobOf(engine, id).error.value_or("")));
        QCOMPARE(ollama.captionsWritten(), 0);
    }

    // The host given here lies in a range reserved for documentation and is not this computer. The
    // status reads as not running, and the check answers 503 with an error that names the loopback
    // rule.
    void ollamaOnlyOnThisComputer()
    {
        QTemporaryDir library;
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0, QStringLiteral("192.0.2.1:11434")));
        QVERIFY(engine.start());
        QCOMPARE(engine.get("api/ollama").object().value("running").toBool(), false);
        const HttpResult check = engine.get("api/ollama/check", standin::query({{"model", "m"}}));
        QCOMPARE(check.status, 503);
        QVERIFY(check.object().value("error").toString().contains(u"loopback"));
    }

    void learningFitsAFloorFromDecisions()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        writePhotos(photos.path(), 12, 1000);
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QList<ImageItem> all = wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images;
        QJsonObject summary = engine.request("POST", "api/learn").object();
        QCOMPARE(summary.value("learned").toBool(), false); // no decisions yet
        // Sorts the test's own copy, so that an index stands for a rank by softScore: 0 is the
        // lowest of the 12 and 11 the highest.
        std::sort(all.begin(), all.end(), [](const ImageItem &a, const ImageItem &b) { return a.softScore < b.softScore; });
        for (int i = 0; i < all.size(); ++i) {
            // Ranks 0 to 4 are deleted and 7 to 11 kept, which gives the 5 and 5 checked below.
            // Ranks 5 and 6 get no decision and must not be counted on either side.
            const QString decision = i < 5 ? QStringLiteral("delete") : i >= 7 ? QStringLiteral("keep") : QString();
            if (!decision.isEmpty())
                engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(all.at(i).id), {{"decision", decision}, {"stars", 0}});
        }
        summary = engine.request("POST", "api/learn").object();
        QCOMPARE(summary.value("learned").toBool(), true);
        QCOMPARE(summary.value("keepers").toInt(), 5);
        QCOMPARE(summary.value("deletes").toInt(), 5);
        // Rank 7 is the lowest photo kept; the floor must not fall to the undecided ones below it.
        QCOMPARE(summary.value("new_floor").toDouble(), all.at(7).softScore); // the lowest floor that parts them
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included in that same file,
// after the class, as the line below does.
KORIMBEL_TEST_MAIN(StandinJobsTest)
#include "tst_standinjobs.moc"
