/*
 * Runs the engine's jobs in the background, in list order and up to a set number at once. A job is
 * queued by add(), started by schedule() on the queue's own pool, and comes back through finish(),
 * which sets its end state and calls schedule() again. The list is touched only in the queue's own
 * thread; the work shares nothing but its JobControl. Whatever may let a job start, such as a
 * resume, a new limit or the end of a pause, has to end with schedule().
 */
#include "JobQueue.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace {

// The end states, which no job leaves again. Queued, held and running all count as active.
bool isFinished(const QString &state)
{
    return state == u"done" || state == u"failed" || state == u"cancelled";
}

} // namespace

JobQueue::JobQueue(QObject *parent) : QObject(parent)
{
    // As many threads as setMaxConcurrent() allows at most, so a job marked running doesn't wait
    // for a thread.
    m_pool.setMaxThreadCount(8);
}

JobQueue::~JobQueue()
{
    shutdown();
}

qint64 JobQueue::add(const QString &kind, const QString &label, Work work)
{
    Entry entry;
    entry.id = m_nextId++;
    entry.kind = kind;
    entry.label = label;
    entry.state = QStringLiteral("queued");
    entry.control = std::make_shared<JobControl>();
    entry.work = std::move(work);
    m_jobs.append(std::move(entry));
    // The entry has been moved into the list, so its id is read there, and before schedule(),
    // which may start the job at once.
    const qint64 id = m_jobs.last().id;
    schedule();
    return id;
}

// The pointer leads into m_jobs and holds only until the list changes, so callers look the job up
// again by id instead of keeping it.
JobQueue::Entry *JobQueue::find(qint64 id)
{
    for (Entry &entry : m_jobs) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const JobQueue::Entry *JobQueue::find(qint64 id) const
{
    return const_cast<JobQueue *>(this)->find(id);
}

QJsonObject JobQueue::toJson(const Entry &entry) const
{
    const int done = entry.control->done();
    const int total = entry.control->total();
    // Assumes that the remaining items take as long as the finished ones: 5 of 20 items in 20
    // seconds give 20 / 5 * 15 = 60 seconds. It stays 0 until a first item is done, which also
    // avoids dividing by zero.
    double eta = 0;
    if (entry.state == u"running" && done > 0 && total > done)
        eta = double(entry.started.elapsed()) / 1000.0 / done * (total - done);
    QJsonObject object{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("kind"), entry.kind},
        {QStringLiteral("label"), entry.label},
        {QStringLiteral("state"), entry.state},
        {QStringLiteral("done"), done},
        {QStringLiteral("total"), total},
        {QStringLiteral("eta_seconds"), eta},
    };
    if (!entry.error.isEmpty())
        object.insert(QStringLiteral("error"), entry.error);
    if (!entry.result.isEmpty())
        object.insert(QStringLiteral("result"), entry.result);
    return object;
}

std::optional<QJsonObject> JobQueue::job(qint64 id) const
{
    const Entry *entry = find(id);
    if (!entry)
        return std::nullopt;
    return toJson(*entry);
}

QJsonObject JobQueue::list() const
{
    QJsonArray jobs;
    for (const Entry &entry : m_jobs)
        jobs.append(toJson(entry));
    return QJsonObject{
        {QStringLiteral("jobs"), jobs},
        {QStringLiteral("paused"), m_paused},
        {QStringLiteral("max_concurrent"), m_maxConcurrent},
    };
}

bool JobQueue::isActive(const QString &kind) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const Entry &entry) {
        return entry.kind == kind && !isFinished(entry.state);
    });
}

int JobQueue::loadPercent() const
{
    int running = 0;
    for (const Entry &entry : m_jobs)
        running += entry.state == u"running" ? 1 : 0;
    // One running job with a limit of 3 gives 33. The cap matters after the limit was lowered: 4
    // jobs still running with a limit of 2 would give 200.
    return std::min(100, 100 * running / std::max(1, m_maxConcurrent));
}

// A waiting or held job ends here at once, with its signal; a running one is only asked to stop,
// and its signal comes from finish().
JobQueue::Change JobQueue::cancel(qint64 id, QString *message)
{
    Entry *entry = find(id);
    if (!entry) {
        *message = QStringLiteral("no job with id %1").arg(id);
        return Change::NotFound;
    }
    if (isFinished(entry->state)) {
        *message = QStringLiteral("job %1 has already ended (%2)").arg(id).arg(entry->state);
        return Change::Conflict;
    }
    if (entry->state == u"running") {
        // The work stops at its next item; the state changes when it returns.
        entry->control->requestCancel();
        return Change::Done;
    }
    entry->state = QStringLiteral("cancelled");
    // The entry stays in the list until clearFinished(), so the work and all it captured is
    // released now.
    entry->work = nullptr;
    emit jobFinished(id, entry->state);
    return Change::Done;
}

JobQueue::Change JobQueue::hold(qint64 id, QString *message)
{
    Entry *entry = find(id);
    if (!entry) {
        *message = QStringLiteral("no job with id %1").arg(id);
        return Change::NotFound;
    }
    // Holding a held job succeeds, so a repeated request does no harm. A running job can't be
    // held.
    if (entry->state == u"held")
        return Change::Done;
    if (entry->state != u"queued") {
        *message = QStringLiteral("only a queued job can be held; job %1 is %2").arg(id).arg(entry->state);
        return Change::Conflict;
    }
    entry->state = QStringLiteral("held");
    return Change::Done;
}

JobQueue::Change JobQueue::resume(qint64 id, QString *message)
{
    Entry *entry = find(id);
    if (!entry) {
        *message = QStringLiteral("no job with id %1").arg(id);
        return Change::NotFound;
    }
    if (entry->state == u"queued" || entry->state == u"running")
        return Change::Done;
    if (entry->state != u"held") {
        *message = QStringLiteral("job %1 has already ended (%2)").arg(id).arg(entry->state);
        return Change::Conflict;
    }
    entry->state = QStringLiteral("queued");
    schedule();
    return Change::Done;
}

// All ids are checked before anything moves, so a refused request leaves the order as it was. With
// jobs 1, 2, 3, 4 and the ids 3, 1 the new order is 3, 1, 2, 4. Jobs that are running or finished
// may be listed too; just the waiting ones are affected in when they start.
JobQueue::Change JobQueue::reorder(const QList<qint64> &ids, QString *message)
{
    for (qint64 id : ids) {
        if (!find(id)) {
            *message = QStringLiteral("no job with id %1").arg(id);
            return Change::NotFound;
        }
        if (ids.count(id) > 1) {
            *message = QStringLiteral("job %1 is listed twice").arg(id);
            return Change::Conflict;
        }
    }
    // The listed jobs first, in the given order; jobs not listed keep their order after them.
    QList<Entry> ordered;
    for (qint64 id : ids)
        ordered.append(*find(id));
    for (const Entry &entry : m_jobs) {
        if (!ids.contains(entry.id))
            ordered.append(entry);
    }
    m_jobs = ordered;
    schedule();
    return Change::Done;
}

void JobQueue::setPaused(bool paused)
{
    // Pausing keeps new jobs from starting; those already running go on to their end.
    m_paused = paused;
    schedule();
}

bool JobQueue::setMaxConcurrent(int max)
{
    if (max < 1 || max > 8)
        return false;
    // A lower limit stops no job. It takes effect as running jobs end and schedule() starts fewer
    // new ones.
    m_maxConcurrent = max;
    schedule();
    return true;
}

void JobQueue::clearFinished()
{
    m_jobs.removeIf([](const Entry &entry) { return isFinished(entry.state); });
}

// Starts queued jobs from the front of the list until the limit is reached. With nothing to start
// it changes nothing, so it may be called after any change.
void JobQueue::schedule()
{
    if (m_paused || m_shuttingDown)
        return;
    int running = 0;
    for (const Entry &entry : m_jobs)
        running += entry.state == u"running" ? 1 : 0;
    for (Entry &entry : m_jobs) {
        if (running >= m_maxConcurrent)
            break;
        if (entry.state != u"queued")
            continue;
        entry.state = QStringLiteral("running");
        entry.started.start();
        ++running;
        // The lambdas capture the id, the work and a shared control, never the entry: reorder()
        // and add() can move entries while the job runs.
        const qint64 id = entry.id;
        Work work = std::move(entry.work);
        entry.work = nullptr;
        std::shared_ptr<JobControl> control = entry.control;
        // An exception is turned into an outcome with an error, so that the job still reaches
        // finish(); otherwise it would stay running and hold its slot. The continuation is bound
        // to this object and runs in its thread, which is why finish() can change the list without
        // a lock.
        QtConcurrent::run(&m_pool, [work = std::move(work), control]() -> JobOutcome {
            try {
                return work(*control);
            } catch (const std::exception &e) {
                return {QStringLiteral("internal error: %1").arg(QString::fromUtf8(e.what())), {}};
            } catch (...) {
                return {QStringLiteral("internal error"), {}};
            }
        }).then(this, [this, id](JobOutcome outcome) { finish(id, outcome); });
    }
}

void JobQueue::finish(qint64 id, const JobOutcome &outcome)
{
    Entry *entry = find(id);
    if (!entry)
        return;
    // Cancelling wins over both error and success, because cancelled work may return an empty
    // outcome that would otherwise read as done.
    if (entry->control->cancelled()) {
        entry->state = QStringLiteral("cancelled");
    } else if (!outcome.error.isEmpty()) {
        entry->state = QStringLiteral("failed");
        entry->error = outcome.error;
    } else {
        entry->state = QStringLiteral("done");
        // A finished job reports every item as done, even the ones it skipped.
        entry->control->setDone(entry->control->total());
    }
    // Kept for each end state, so a cancelled job can still show what its work reported.
    entry->result = outcome.result;
    emit jobFinished(id, entry->state);
    schedule();
}

void JobQueue::shutdown()
{
    // Set first, so that no queued job takes the place of one that ends. Then the running ones are
    // asked to stop, and the call blocks until their work has returned, which takes as long as
    // their current item. Calling it again, as the destructor does, is harmless.
    m_shuttingDown = true;
    for (Entry &entry : m_jobs) {
        if (entry.state == u"running")
            entry.control->requestCancel();
    }
    m_pool.waitForDone();
}
