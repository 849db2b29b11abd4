// Jobs: following the engine's queue, steering it, and the passes a stop interrupted.
#include "store/LibraryStore.h"

#include "core/Clock.h"
#include "engine/EngineClient.h"
#include "engine/models/JobsResponse.h"
#include "store/JobFollowLoop.h"

#include <QPointer>

namespace {

bool isActiveJobState(const QString &state)
{
    return state == u"queued" || state == u"running";
}

bool isFinishedJobState(const QString &state)
{
    return state == u"done" || state == u"failed" || state == u"cancelled";
}

std::optional<Job> firstActiveJob(const QList<Job> &jobs)
{
    for (const Job &job : jobs) {
        if (isActiveJobState(job.state))
            return job;
    }
    return std::nullopt;
}

// Queue commands report nothing: the next read shows what the engine made of them.
QCoro::Task<> sendJobCommandQuietly(QCoro::Task<> request)
{
    try {
        co_await request;
    } catch (const std::exception &) {
    }
}

} // namespace

// ---- Following ----

QCoro::Task<> LibraryStore::followJobs(std::optional<qint64> focus, MessageBoard::Action action, FollowedJob job)
{
    const std::optional<Job> seen = co_await followQueue(focus);
    if (!seen)
        co_return;
    // Done without some photos (missing from disk): its result says how many, and the jobs panel
    // lists them.
    if (seen->state == u"done" && job == FollowedJob::whole) {
        if (seen->notWritten && !seen->notWritten->isEmpty() && seen->result && !seen->result->isEmpty())
            report(action, *seen->result + u'.');
        else
            reportSuccess(action);
    }
    if (seen->state != u"failed")
        co_return;
    if (seen->error && !seen->error->isEmpty())
        report(action, *seen->error);
    else
        report(action, QStringLiteral("\u201C") + seen->label + QStringLiteral("\u201D failed."));
}

QCoro::Task<> LibraryStore::followJobs()
{
    co_await followQueue(std::nullopt);
}

QCoro::Task<std::optional<Job>> LibraryStore::followQueue(std::optional<qint64> focus)
{
    std::shared_ptr<JobFollowLoop> loop = m_followLoop;
    const bool startLoop = !loop || !loop->isRunning() || loop->generation() != m_connectGeneration;
    if (startLoop) {
        loop = std::make_shared<JobFollowLoop>(m_connectGeneration);
        m_followLoop = loop;
    }
    // Joined before the loop's first read starts, so that read counts for this follower.
    const std::shared_ptr<JobFollowLoop::Follower> follower = loop->join(focus);
    if (startLoop)
        runJobFollowLoop(QPointer<LibraryStore>(this), loop); // runs on by itself; it never throws

    const JobFollowLoop::Ending ending = co_await JobFollowLoop::ended(follower);
    if (ending == JobFollowLoop::Ending::left)
        co_return std::nullopt; // the library was left (or the store went): nothing of it is reported
    co_return follower->focusCopy();
}

QCoro::Task<> LibraryStore::runJobFollowLoop(QPointer<LibraryStore> store, std::shared_ptr<JobFollowLoop> loop)
{
    // After every wait the store may be gone or showing another library: the loop then ends and
    // its followers return without a report.
    const auto left = [&] { return !store || store->m_connectGeneration != loop->generation(); };
    try {
        for (;;) {
            if (left())
                break;
            loop->beginRead();
            std::optional<JobsResponse> reply;
            try {
                const EngineClient engine = store->client();
                reply = co_await engine.jobs();
            } catch (const std::exception &) {
                reply.reset(); // read as an empty, idle queue
            }
            if (left())
                break;
            if (reply)
                loop->see(reply->jobs);
            const bool active = store->applyFollowedQueue(reply);
            if (!active)
                store->setJobsPausedState(false);
            co_await store->connect();
            if (left())
                break;
            if (!active) {
                loop->finishCounted();
                if (!loop->hasFollowers()) {
                    loop->stop();
                    co_return;
                }
                continue; // followers that joined during this cycle get a read of their own
            }
            try {
                co_await store->clock().sleep(followPollInterval, store->m_ending);
            } catch (const std::exception &) {
            }
        }
    } catch (...) {
        // Nothing awaited here throws on purpose; a surprise still must not leave followers waiting.
    }
    loop->endSilently();
}

void LibraryStore::nameJob(qint64 id, const QString &label)
{
    m_jobLabels.insert(id, label);
    setJobs(m_jobs);
    setActiveJob(m_activeJob);
}

Job LibraryStore::withOwnLabel(Job job) const
{
    if (const auto named = m_jobLabels.constFind(job.id); named != m_jobLabels.constEnd())
        job.label = *named;
    return job;
}

QList<Job> LibraryStore::withOwnLabels(QList<Job> jobs) const
{
    if (m_jobLabels.isEmpty())
        return jobs;
    for (Job &job : jobs)
        job = withOwnLabel(std::move(job));
    return jobs;
}

bool LibraryStore::applyFollowedQueue(const std::optional<JobsResponse> &reply)
{
    const QList<Job> list = reply ? reply->jobs : QList<Job>();
    // One reply replaces the list and the active job together, with no wait in between.
    setJobs(list);
    applyServerConcurrency(reply ? int(reply->maxConcurrent.value_or(1)) : 1);
    setJobsPausedState(reply ? reply->paused.value_or(false) : false);
    const std::optional<Job> active = firstActiveJob(list);
    setActiveJob(active);
    updateJobRate(active);
    // While a job runs the engine changes the list by itself: pages are read so that a move
    // cannot shift them.
    m_list.engineActivity(active.has_value());
    return active.has_value();
}

// ---- One read and the queue commands ----

QCoro::Task<> LibraryStore::refreshJobs()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<JobsResponse> reply;
    try {
        const EngineClient engine = client();
        reply = co_await engine.jobs();
    } catch (const std::exception &) {
        co_return; // everything stays as it was
    }
    if (ticket.superseded())
        co_return;
    setJobs(reply->jobs);
    applyServerConcurrency(int(reply->maxConcurrent.value_or(1)));
    setJobsPausedState(reply->paused.value_or(false));
    setActiveJob(firstActiveJob(reply->jobs));
    m_list.engineActivity(m_activeJob.has_value());
}

void LibraryStore::engineSettingsSaved(const EngineSettings &saved)
{
    setEngineSettings(saved);
    followJobs(); // runs on by itself; it never throws
}

void LibraryStore::applyServerConcurrency(int reported)
{
    if (clock().now() < m_concurrencyHoldUntil)
        return; // the user's change is still being applied by the engine
    setMaxConcurrent(reported);
}

QCoro::Task<> LibraryStore::setJobsPaused(bool paused)
{
    setJobsPausedState(paused);
    const EngineClient engine = client();
    co_await sendJobCommandQuietly(engine.setJobsPaused(paused));
}

QCoro::Task<> LibraryStore::setParallelJobs(bool parallel)
{
    const int max = parallel ? parallelJobLimit : 1;
    setMaxConcurrent(max);
    m_concurrencyHoldUntil = clock().now().addMSecs(concurrencyHold.count());
    // The panel's switches start these without waiting: the store may be gone, or another library
    // open, by the answer.
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    co_await sendJobCommandQuietly(engine.setJobConcurrency(max));
    if (!ticket.superseded())
        co_await refreshJobs();
}

QCoro::Task<> LibraryStore::clearFinishedJobs()
{
    editJobs([](QList<Job> &jobs) { jobs.removeIf([](const Job &job) { return isFinishedJobState(job.state); }); });
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    co_await sendJobCommandQuietly(engine.clearFinishedJobs());
    if (!ticket.superseded())
        co_await refreshJobs();
}

QCoro::Task<> LibraryStore::cancelActiveJob()
{
    if (!m_activeJob)
        co_return;
    const EngineClient engine = client();
    co_await sendJobCommandQuietly(engine.cancelJob(m_activeJob->id));
}

// ---- Throughput and running work ----

void LibraryStore::updateJobRate(const std::optional<Job> &job)
{
    if (!job || job->kind == u"pull" || job->total <= 0) {
        m_rateSamples.clear();
        m_rateJobID.reset();
        setJobItemsPerMinute(std::nullopt);
        return;
    }
    if (m_rateJobID != job->id) {
        m_rateJobID = job->id;
        m_rateSamples.clear();
        setJobItemsPerMinute(std::nullopt);
    }
    const QDateTime now = clock().now();
    if (m_rateSamples.isEmpty() || m_rateSamples.last().done != job->done)
        m_rateSamples.append(RateSample{now, job->done});
    const QDateTime oldest = now.addMSecs(-rateWindow.count());
    m_rateSamples.removeIf([&](const RateSample &sample) { return sample.t < oldest; });
    if (m_rateSamples.isEmpty())
        return;
    const RateSample &first = m_rateSamples.first();
    const RateSample &last = m_rateSamples.last();
    const double span = double(first.t.msecsTo(last.t)) / 1000.0;
    const qint64 delta = last.done - first.done;
    if (span >= 2.0 && delta > 0)
        setJobItemsPerMinute(double(delta) / span * 60.0);
}

int LibraryStore::runningWorkCount() const
{
    int count = 0;
    for (const Job &job : m_jobs) {
        if (job.state == u"running" && !m_cloudBatchJobIDs.contains(job.id))
            ++count;
    }
    // On-device work, each counted while its progress is shown.
    count += m_cloudDownload.has_value();
    count += m_cloudProcess.has_value();
    count += m_faceScan.has_value();
    count += m_cloudReconcile.has_value();
    return count;
}

// ---- Interrupted passes ----

QCoro::Task<> LibraryStore::loadPendingPasses()
{
    const LibraryTicket ticket = libraryTicket();
    QList<InterruptedPass> passes;
    try {
        const EngineClient engine = client();
        passes = co_await engine.pendingPasses();
    } catch (const std::exception &) {
        passes.clear();
    }
    if (ticket.superseded())
        co_return;
    // A pass the user has answered for is not offered again while this library stays open, even
    // when the engine still lists it (a read that started before the answer, or an engine that
    // keeps it).
    passes.removeIf([&](const InterruptedPass &pass) { return m_settledPasses.contains(pass.id); });
    setPendingResume(passes);
}

QCoro::Task<> LibraryStore::resumeInterruptedPasses(QList<qint64> ids)
{
    for (const InterruptedPass &pass : std::as_const(m_pendingResume))
        m_settledPasses.insert(pass.id);
    for (const qint64 id : std::as_const(ids))
        m_settledPasses.insert(id);
    setPendingResume({});

    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    co_await sendJobCommandQuietly(engine.resumePendingPasses(ids));
    if (ticket.superseded())
        co_return;
    co_await refreshJobs();
    if (ticket.superseded())
        co_return;
    // A duplicate scan follows the queue itself; an idle queue needs nobody.
    if (!m_dedupTask && m_activeJob)
        sendJobCommandQuietly(followJobs()); // runs on by itself
}

void LibraryStore::dismissInterruptedPasses()
{
    for (const InterruptedPass &pass : std::as_const(m_pendingResume))
        m_settledPasses.insert(pass.id);
    setPendingResume({});
}
