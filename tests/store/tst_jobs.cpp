// The store's job handling against a scripted engine queue: following, the shared poll loop,
// queue commands, throughput and interrupted passes.

#include "JobQueueScript.h"
#include "LibraryLists.h"
#include "PhotoCatalog.h"

#include "engine/models/InterruptedPass.h"
#include "support/Await.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;
using testing::await;
using testing::eventually;
using testing::failedJob;
using testing::job;
using testing::progress;
using testing::queueReply;

namespace {

// Builds the engine's answer to a read of the interrupted passes. passesReply({4, 5}) gives a
// "passes" list with two entries labelled "Pass 4" and "Pass 5", both of kind faces.
QJsonObject passesReply(const QList<qint64> &ids)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(QJsonObject{{"id", id}, {"kind", "faces"}, {"label", QStringLiteral("Pass %1").arg(id)}});
    return QJsonObject{{"passes", list}};
}

// A read of the queue that does not decode: the follower takes it as a failed read.
const QJsonObject unreadableQueue{{"error", "busy"}};

} // namespace

// Each test builds its own Setup, so no queue script, request log or store state carries over to
// the next one. Fields of the script such as replies and onRead have to be set before the event
// loop delivers the read they are meant for.
class JobsTest : public QObject {
    Q_OBJECT

    struct Setup : testing::QueueFixture {
        // An empty collection list is enough for the library reload to get an answer. Tests that
        // need photos install their own catalog.
        Setup() { fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({}))); }
        // Counts library reloads by their request for the collections. A plain refreshJobs()
        // leaves it at 0, which is how the tests tell a refresh from a follow cycle.
        int connects() const { return fake.count("GET", QStringLiteral("api/collections")); }
    };

private slots:
    // ---- Following ----

    void followerReportsItsJobOnlyOnceTheQueueIsIdle()
    {
        Setup s;
        // Job 1 has already failed in the second reply, but job 2 keeps the queue busy until the
        // third. The follower has to hold the failure back until then.
        s.queue.replies = {queueReply({job(1, "running"), job(2, "running")}),
                           queueReply({failedJob(1, QStringLiteral("disk full")), job(2, "running")}),
                           queueReply({failedJob(1, QStringLiteral("disk full")), job(2, "done")})};
        QList<std::optional<QString>> messageAtRead;
        // The hook runs before the reply of that read is applied, so it sees what the previous
        // cycle left behind.
        s.queue.onRead = [&](int) { messageAtRead.append(s.store->lastMessage()); };

        await(s.store->followJobs(1, MessageBoard::Action::importFolder));

        QCOMPARE(s.store->lastMessage(), QStringLiteral("disk full"));
        // One empty entry per read: even at the third read, after the failure had been listed
        // once, nothing was reported.
        QCOMPARE(messageAtRead, QList<std::optional<QString>>(3, std::nullopt));
        QCOMPARE(s.queue.reads, 3);
        QCOMPARE(s.connects(), 3); // the library reloads once per cycle
        QVERIFY(!s.store->activeJob());
    }

    // Each row scripts the queue for a follower of job 1 and gives the message it should leave. An
    // empty optional means that the follower stays silent.
    void followerReport_data()
    {
        QTest::addColumn<QList<QJsonObject>>("replies");
        QTest::addColumn<std::optional<QString>>("message");
        // The fallback when a failed job brings no usable error text. An empty text and an absent
        // one both lead here.
        const QString quoted = QStringLiteral("\u201CJob 1\u201D failed.");
        QTest::newRow("error text alone") << QList<QJsonObject>{queueReply({job(1, "running")}),
                                                                queueReply({failedJob(1, QStringLiteral("no space"))})}
                                          << std::optional<QString>(QStringLiteral("no space"));
        QTest::newRow("empty error") << QList<QJsonObject>{queueReply({failedJob(1, QString())})}
                                     << std::optional<QString>(quoted);
        QTest::newRow("no error") << QList<QJsonObject>{queueReply({failedJob(1, std::nullopt)})}
                                  << std::optional<QString>(quoted);
        // Job 1 drops out of the list in the second reply, so its outcome is unknown. The failure
        // of job 2 must not be reported in its place.
        QTest::newRow("focus left the list while another ran")
            << QList<QJsonObject>{queueReply({job(1, "running"), job(2, "running")}), queueReply({job(2, "running")}),
                                  queueReply({job(2, "failed")})}
            << std::optional<QString>();
        QTest::newRow("never listed") << QList<QJsonObject>{queueReply({job(2, "running")}), queueReply({})}
                                      << std::optional<QString>();
        QTest::newRow("done") << QList<QJsonObject>{queueReply({job(1, "done")})} << std::optional<QString>();
        // An export done without the photos missing from disk says so.
        Job partial = job(1, "done", QStringLiteral("export"));
        // The result text has no closing full stop, while the expected message has one: the store
        // adds it.
        partial.result = QStringLiteral("2 photos exported to /out, 1 missing from disk, not exported");
        partial.notWritten = QList<NotWrittenPhoto>{{QStringLiteral("gone.jpg"), QStringLiteral("missing from disk")}};
        QTest::newRow("done without a photo missing from disk")
            << QList<QJsonObject>{queueReply({partial})}
            << std::optional<QString>(QStringLiteral("2 photos exported to /out, 1 missing from disk, not exported."));
        // Job 2 is still running when the read fails, so it is the failed read that ends the
        // following. The failure of job 1 seen before that must still reach the user.
        QTest::newRow("failed, then the read fails")
            << QList<QJsonObject>{queueReply({failedJob(1, QStringLiteral("boom")), job(2, "running")}), unreadableQueue}
            << std::optional<QString>(QStringLiteral("boom"));
    }
    void followerReport()
    {
        QFETCH(QList<QJsonObject>, replies);
        QFETCH(std::optional<QString>, message);
        Setup s;
        s.queue.replies = replies;
        await(s.store->followJobs(1, MessageBoard::Action::importFolder));
        QCOMPARE(s.store->lastMessage(), message);
    }

    void heldOnlyQueueEndsAfterOneCycle()
    {
        Setup s;
        // A held job does not count as active, so the loop ends after this one reply although the
        // list is not empty.
        s.queue.replies = {queueReply({job(1, "held")}, true)};
        await(s.store->followJobs());
        QCOMPARE(s.queue.reads, 1);
        QCOMPARE(s.connects(), 1);
        // The reply says paused, yet the flag is down once the loop has ended with nothing but a
        // held job.
        QCOMPARE(s.store->jobsPaused(), false);
        QCOMPARE(s.store->jobs().size(), 1);
    }

    void pausedQueueKeepsFollowersPolling()
    {
        Setup s;
        // A queued job under a paused queue still counts as active, unlike a held one. The
        // follower must therefore keep reading until the job is done in the fourth reply.
        const QJsonObject paused = queueReply({job(1, "queued")}, true);
        s.queue.replies = {paused, paused, paused, queueReply({job(1, "done")})};
        QList<bool> pausedAtRead;
        s.queue.onRead = [&](int) { pausedAtRead.append(s.store->jobsPaused()); };
        await(s.store->followJobs(1, MessageBoard::Action::importFolder));
        QCOMPARE(s.queue.reads, 4);
        // The first read still sees the initial false. Each later one sees the true that the reply
        // before it set, and the last reply clears it again.
        QCOMPARE(pausedAtRead, (QList<bool>{false, true, true, true}));
        QCOMPARE(s.store->jobsPaused(), false);
    }

    void followersShareOneLoop()
    {
        Setup s;
        s.queue.replies = {queueReply({job(1, "running"), job(2, "queued")}),
                           queueReply({failedJob(1, QStringLiteral("first")), job(2, "running")}),
                           queueReply({failedJob(1, QStringLiteral("first")), failedJob(2, QStringLiteral("second"))})};
        // QCoro tasks start running when they are called, so these two followers have joined
        // before the third one is awaited below.
        QCoro::Task<> second = s.store->followJobs(2, MessageBoard::Action::importFolder);
        QCoro::Task<> third = s.store->followJobs();
        await(s.store->followJobs(1, MessageBoard::Action::importFolder));
        await(std::move(second));
        await(std::move(third));
        // One read and one reload per cycle, however many follow.
        QCOMPARE(s.queue.reads, 3);
        QCOMPARE(s.connects(), 3);
        // Both failures are written to the same last message, so the one that remains depends on
        // the order in which the followers finish. The test accepts either.
        QVERIFY(s.store->lastMessage() == QStringLiteral("first") || s.store->lastMessage() == QStringLiteral("second"));
    }

    void followerJoiningAnIdleCycleGetsARead()
    {
        Setup s;
        // The first read is idle; the new job only shows from the second read on.
        s.queue.replies = {queueReply({}), queueReply({failedJob(5, QStringLiteral("late"))})};
        // The task is created inside the hook, so it needs a place that outlives the hook and can
        // be awaited afterwards.
        std::optional<QCoro::Task<>> late;
        // The second follower joins while the first read is under way, and that read is idle.
        // Ending the loop on it would leave job 5 unseen, so the loop owes the newcomer one more
        // read.
        s.queue.onRead = [&](int read) {
            if (read == 0)
                late.emplace(s.store->followJobs(5, MessageBoard::Action::importFolder));
        };
        await(s.store->followJobs());
        QVERIFY(late);
        await(std::move(*late));
        QCOMPARE(s.store->lastMessage(), QStringLiteral("late"));
        QCOMPARE(s.queue.reads, 2);
    }

    void leavingTheLibraryEndsTheLoopSilently()
    {
        Setup s;
        // Job 1 has failed and job 2 is running, so a loop that ignored the change of library
        // would both go on reading and report "old".
        s.queue.replies = {queueReply({failedJob(1, QStringLiteral("old")), job(2, "running")})};
        // The user picks something else while the first read is on its way.
        s.queue.onRead = [&](int read) {
            if (read == 0)
                s.store->bootstrap();
        };
        await(s.store->followJobs(1, MessageBoard::Action::importFolder));
        // The quiet wait gives a stray read or reload time to show up before the counts are
        // checked.
        s.fake.waitForQuiet(150);
        QCOMPARE(s.queue.reads, 1);
        QCOMPARE(s.connects(), 0);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    void goneStoreEndsTheLoopSilently()
    {
        Setup s;
        s.queue.replies = {queueReply({job(1, "running")})};
        // The follower can start before the hook is set, because its read arrives only once the
        // event loop runs.
        QCoro::Task<> following = s.store->followJobs(1, MessageBoard::Action::importFolder);
        s.queue.onRead = [&](int) { s.store.reset(); };
        // Let the first cycle start; the store goes as its read arrives.
        QVERIFY(eventually([&] { return !s.store; }));
        // The task outlives the store it was started on and must still complete, without touching
        // the store again.
        await(std::move(following));
        s.fake.waitForQuiet(150);
        QCOMPARE(s.queue.reads, 1);
    }

    // ---- Reads and commands ----

    void concurrencyHoldsForThreeSeconds()
    {
        Setup s;
        s.queue.replies = {queueReply({}, false, 1)};
        // Sends a maximum of 3 and then refreshes the queue, which is why the last request is the
        // read of api/jobs.
        await(s.store->setParallelJobs(true));
        QCOMPARE(s.fake.last().path, QStringLiteral("api/jobs"));
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/jobs/concurrency")).value(0).json(),
                 QJsonObject({{"max", 3}}));
        QCOMPARE(s.store->maxConcurrent(), 3); // the engine's 1 is ignored within the hold
        // 2900 ms after the setting the hold still applies. The further 200 ms below make 3100 ms,
        // so the next refresh takes the engine's 1.
        s.fixture.clock.advance(2900ms);
        await(s.store->refreshJobs());
        QCOMPARE(s.store->maxConcurrent(), 3);
        s.fixture.clock.advance(200ms);
        await(s.store->refreshJobs());
        QCOMPARE(s.store->maxConcurrent(), 1);
    }

    void refreshTakesMissingValuesAsDefaults()
    {
        Setup s;
        // Both values start away from their defaults, so that falling back to 1 and false is
        // visible.
        s.store->setMaxConcurrent(3);
        s.store->setJobsPausedState(true);
        s.queue.replies = {queueReply({job(1, "held"), job(2, "running")}, std::nullopt, std::nullopt)};
        await(s.store->refreshJobs());
        QCOMPARE(s.store->maxConcurrent(), 1);
        QCOMPARE(s.store->jobsPaused(), false);
        // The held job comes first in the list but is passed over for the running one.
        QCOMPARE(s.store->activeJob()->id, 2);
        QCOMPARE(s.connects(), 0);
    }

    void failedRefreshChangesNothing()
    {
        Setup s;
        s.store->setJobs({job(1, "running")});
        s.store->setMaxConcurrent(3);
        // A reply that cannot be read keeps the old jobs and limit, whereas a readable one with
        // absent values resets them to defaults.
        s.queue.replies = {unreadableQueue};
        await(s.store->refreshJobs());
        QCOMPARE(s.store->jobs().size(), 1);
        QCOMPARE(s.store->maxConcurrent(), 3);
    }

    void pauseSetsTheFlagAtOnce()
    {
        Setup s;
        s.fake.on("POST", QStringLiteral("api/jobs/pause"), FakeResponse::error(QStringLiteral("no"), 500));
        QCoro::Task<> pausing = s.store->setJobsPaused(true);
        // Checked before the task is awaited: the flag goes up without waiting for the engine's
        // answer.
        QCOMPARE(s.store->jobsPaused(), true);
        await(std::move(pausing));
        QCOMPARE(s.fake.last().json(), QJsonObject({{"paused", true}}));
        // The engine refused with a 500, yet the flag stays as the user set it.
        QCOMPARE(s.store->jobsPaused(), true); // no refresh follows
    }

    void clearFinishedRemovesAtOnceEvenWhenTheEngineRefuses()
    {
        Setup s;
        // One job for each of five statuses. Done, failed and cancelled count as finished, so 2
        // and 5 are left.
        const QList<Job> all{job(1, "done"), job(2, "running"), job(3, "failed"), job(4, "cancelled"), job(5, "held")};
        s.store->setJobs(all);
        s.queue.replies = {queueReply(all)};
        s.fake.on("POST", QStringLiteral("api/jobs/clear-finished"), FakeResponse::error(QStringLiteral("no"), 500));
        QList<QList<qint64>> seen;
        // Records the ids at every change, because the local removal is undone by the refresh and
        // would not show in the final list.
        connect(s.store.get(), &LibraryStore::jobsChanged, this, [&] { seen.append(testing::idsOf(s.store->jobs())); });
        await(s.store->clearFinishedJobs());
        QCOMPARE(seen.value(0), (QList<qint64>{2, 5}));
        QCOMPARE(testing::idsOf(s.store->jobs()), testing::idsOf(all)); // the refresh brought them back
    }

    void cancelActiveJobSendsOnlyWithAnActiveJob()
    {
        Setup s;
        await(s.store->cancelActiveJob());
        QVERIFY(s.fake.requests().isEmpty());
        s.store->setActiveJob(job(7, "running"));
        await(s.store->cancelActiveJob());
        // A single request: the cancel is not followed by a read of the queue.
        QCOMPARE(s.fake.requests().size(), 1);
        QCOMPARE(s.fake.last().path, QStringLiteral("api/jobs/7/cancel"));
    }

    void throughput()
    {
        Setup s;
        // The first sample, 10 items at time zero. The rate is worked out from samples like this
        // one, not from the job's total.
        Job running = progress(job(1, "running"), 10, 100);
        s.store->updateJobRate(running);
        s.fixture.clock.advance(1500ms);
        running.done = 20;
        s.store->updateJobRate(running);
        QCOMPARE(s.store->jobItemsPerMinute(), std::nullopt); // under 2 seconds of samples
        s.fixture.clock.advance(1500ms);
        running.done = 40;
        s.store->updateJobRate(running);
        // From 10 to 40 items in 3 seconds is 10 per second, or 600 per minute.
        QCOMPARE(s.store->jobItemsPerMinute(), std::optional<double>(600.0));

        // No progress for more than 20 seconds: the samples go, the rate stays.
        s.fixture.clock.advance(21s);
        s.store->updateJobRate(running);
        QVERIFY(s.store->rateSamples().isEmpty());
        QCOMPARE(s.store->jobItemsPerMinute(), std::optional<double>(600.0));
        // The same count of 40 now starts a fresh set of samples, since the previous call dropped
        // the old ones.
        s.store->updateJobRate(running);
        QCOMPARE(s.store->rateSamples().size(), 1);

        // The id is still 1 but the job is now a pull, so the old rate no longer applies and is
        // cleared.
        s.store->updateJobRate(progress(job(1, "running", "pull"), 50, 100));
        QCOMPARE(s.store->jobItemsPerMinute(), std::nullopt);
        // A job with a total of 0 has no measurable progress, so neither a rate nor a tracked job
        // id is kept.
        s.store->updateJobRate(progress(job(2, "running"), 0, 0));
        QCOMPARE(s.store->jobItemsPerMinute(), std::nullopt);
        QCOMPARE(s.store->rateJobID(), std::nullopt);
    }

    // ---- Interrupted passes ----

    void passesLoadEmptyOnAnErrorStatus()
    {
        Setup s;
        // Starts with one pass on offer, so that the error can be seen to empty the list. A failed
        // read of the queue, by contrast, leaves the jobs alone.
        s.store->setPendingResume({InterruptedPass{1, "faces", "x"}});
        s.fake.on("GET", QStringLiteral("api/pending-passes"), FakeResponse::error(QStringLiteral("no"), 500));
        await(s.store->loadPendingPasses());
        QVERIFY(s.store->pendingResume().isEmpty());
    }

    void answeredPassesAreNotOfferedAgain_data()
    {
        QTest::addColumn<bool>("skip"); // Skip All, else the sheet was dismissed
        QTest::newRow("skip all") << true;
        QTest::newRow("dismissed") << false;
    }
    void answeredPassesAreNotOfferedAgain()
    {
        QFETCH(bool, skip);
        Setup s;
        s.fake.on("GET", QStringLiteral("api/pending-passes"), FakeResponse::json(passesReply({4, 5})));
        await(s.store->loadPendingPasses());
        QCOMPARE(s.store->pendingResume().size(), 2);
        // Forgets the loading request, so that the checks below see only what the answer itself
        // sends.
        s.fake.clearRequests();
        if (skip) {
            // Skipping all is a resume with an empty list of ids, and the engine is told so.
            await(s.store->resumeInterruptedPasses({}));
            QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/pending-passes/resume")).value(0).json(),
                     QJsonObject({{"ids", QJsonArray()}}));
            QCOMPARE(s.queue.reads, 1); // the queue is refreshed
        } else {
            s.store->dismissInterruptedPasses();
            QVERIFY(s.fake.requests().isEmpty()); // the engine is told nothing
        }
        QVERIFY(s.store->pendingResume().isEmpty());
        // The engine still lists them (a read begun before the answer, say): not offered again.
        await(s.store->loadPendingPasses());
        // The reply still holds 4 and 5, so the list stays empty because the store remembers which
        // ids were answered.
        QVERIFY(s.store->pendingResume().isEmpty());
    }

    void resumeFollowsOnlyAnActiveQueueWithoutADuplicateScan_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("dedupRunning");
        QTest::addColumn<int>("reads");
        // One read refreshes the queue after the resume, and two more come from the follower until
        // job 9 is done. The other rows stop at the refresh.
        QTest::newRow("active queue") << true << false << 3;
        QTest::newRow("duplicate scan follows already") << true << true << 1;
        QTest::newRow("idle queue") << false << false << 1;
    }
    void resumeFollowsOnlyAnActiveQueueWithoutADuplicateScan()
    {
        QFETCH(bool, active);
        QFETCH(bool, dedupRunning);
        QFETCH(int, reads);
        Setup s;
        s.store->setPendingResume({InterruptedPass{4, "faces", "Faces"}});
        // A default handle is enough: having a task set is what marks the duplicate scan as
        // running.
        if (dedupRunning)
            s.store->setDedupTask(TaskHandle());
        s.queue.replies = {queueReply(active ? QList<Job>{job(9, "running")} : QList<Job>{}),
                           queueReply({job(9, "running")}), queueReply({job(9, "done")})};
        await(s.store->resumeInterruptedPasses({4}));
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/pending-passes/resume")).value(0).json(),
                 QJsonObject({{"ids", QJsonArray{4}}}));
        // The resume does not wait for the follower it starts, so the reads are awaited here. The
        // quiet wait that follows catches any read beyond the expected number.
        QVERIFY(eventually([&] { return s.queue.reads >= reads; }));
        s.fake.waitForQuiet(150);
        QCOMPARE(s.queue.reads, reads);
    }

    // ---- The library view across follow cycles ----

    void collectionKeepsItsLoadedPhotosAcrossCycles()
    {
        Setup s;
        testing::FakeCatalog catalog;
        // More photos than two pages hold, so the selection and two further loads are needed to
        // show them all.
        for (qint64 id = 1; id <= 2500; ++id) {
            ImageItem p = testing::photo(id);
            p.collectionId = 3;
            catalog.photos.append(p);
        }
        catalog.install(s.fake);
        s.store->setSelectedCollectionID(3);
        QVERIFY(eventually([&] { return s.store->images().size() == LibraryStore::pageSize; }));
        await(s.store->loadMoreImages());
        await(s.store->loadMoreImages());
        QCOMPARE(s.store->images().size(), 2500);

        // Two cycles, and so two library reloads, while the whole collection is on screen.
        s.queue.replies = {queueReply({job(1, "running")}), queueReply({job(1, "done")})};
        await(s.store->followJobs(1, MessageBoard::Action::importFolder));
        QCOMPARE(s.store->images().size(), 2500);
        // The reload asks for as many photos as were loaded. With the usual page size the view
        // would shrink back to its first page.
        QCOMPARE(testing::queryValue(s.fake.requestsTo("GET", QStringLiteral("api/images")).last(), "limit"),
                 QStringLiteral("2500"));
    }
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below for its meta-object code to be built.
KORIMBEL_TEST_GUILESS_MAIN(JobsTest)
#include "tst_jobs.moc"
