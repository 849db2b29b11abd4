/*
 * Runs jobs from one ordered list on a thread pool and mirrors them in catalog rows, so that work
 * cut off by a stop can be offered again. add() inserts a row and a queued entry, schedule()
 * starts queued entries in list order while slots are free, and the outcome goes to finish(),
 * which stores it and schedules again. A worker gets the entry's JobControl, not the entry itself.
 * restore() has to come before the first add(), because it marks every unfinished row interrupted.
 * Without a catalog the queue still runs jobs but keeps nothing.
 */
#include "jobs/JobQueue.h"

#include "base/HandOff.h"
#include "catalog/Catalog.h"

#include <QHash>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// No job leaves these three states: cancel(), hold() and resume() refuse them, and clearFinished()
// removes them. "interrupted" is not among them because it occurs only in rows; such jobs live in
// m_interrupted, not in m_jobs.
bool isFinishedState(const QString &state)
{
    return state == u"done" || state == u"failed" || state == u"cancelled";
}

// A running job is neither waiting nor finished, so reorder() leaves it in place and
// clearFinished() keeps it.
bool isWaitingState(const QString &state)
{
    return state == u"queued" || state == u"held";
}

QString resumeInfoText(const QJsonObject &resumeInfo)
{
    return QString::fromUtf8(QJsonDocument(resumeInfo).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty one. That has no "resume" key, so restore() treats
// the job as one that cannot continue.
QJsonObject resumeInfoFromText(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// What a job could not read, kept as a JSON list (empty text for none).
QString unreadableText(const QStringList &paths)
{
    return paths.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
}

// The empty text stored for no paths does not parse as JSON, which gives an empty array and so an
// empty list again.
QStringList unreadableFromText(const QString &text)
{
    QStringList paths;
    for (const QJsonValue &path : QJsonDocument::fromJson(text.toUtf8()).array())
        paths.append(path.toString());
    return paths;
}

// The photos a job did not write, kept as a JSON list of {"name", "reason"} (empty text for none).
QJsonArray notWrittenJson(const QList<NotWritten> &photos)
{
    QJsonArray list;
    for (const NotWritten &photo : photos)
        list.append(QJsonObject{{QStringLiteral("name"), photo.name}, {QStringLiteral("reason"), photo.reason}});
    return list;
}

QString notWrittenText(const QList<NotWritten> &photos)
{
    return photos.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(notWrittenJson(photos)).toJson(QJsonDocument::Compact));
}

QList<NotWritten> notWrittenFromText(const QString &text)
{
    QList<NotWritten> photos;
    for (const QJsonValue &photo : QJsonDocument::fromJson(text.toUtf8()).array())
        photos.append({photo[QStringLiteral("name")].toString(), photo[QStringLiteral("reason")].toString()});
    return photos;
}

} // namespace

JobQueue::JobQueue(Catalog *catalog, std::chrono::milliseconds itemTime, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_itemTime(itemTime)
{
    // Equal to the upper bound setMaxConcurrent() accepts, so a job that schedule() marks as
    // running finds a thread instead of waiting inside the pool.
    m_pool.setMaxThreadCount(8);
    // Progress is written a few times a second: a kill loses at most that much of it, and a
    // resumed job at most repeats those items.
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &JobQueue::keepProgress);
    if (m_catalog)
        m_progressTimer.start();
}

JobQueue::~JobQueue()
{
    // The workers must have ended before the members are destroyed. If shutdown() was already
    // called, this second call returns at once.
    shutdown();
}

// ---- The catalog ----

void JobQueue::restore()
{
    if (!m_catalog)
        return;
    // New ids go on above the highest row, so they cannot collide with restored jobs. MAX gives
    // NULL on an empty table, and COALESCE turns that into a start at 0.
    m_lastId = m_catalog->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM jobs")).toLongLong();
    // Whatever had not finished when the engine stopped (however it stopped) was interrupted.
    m_catalog->write([&] {
        // Changed before the rows are read, so that the loop below finds no row still queued, held
        // or running.
        m_catalog->run(QStringLiteral("UPDATE jobs SET state = 'interrupted' WHERE state IN ('queued', 'held', 'running')"));
        return m_catalog->ok();
    });
    // Ascending ids put the older of two equal passes first, which is what lets the later one
    // replace it.
    QSqlQuery rows = m_catalog->run(
        QStringLiteral("SELECT id, kind, label, state, done, total, error, result, resume_info, unreadable, touches, not_written"
                       " FROM jobs ORDER BY id"));
    QList<qint64> replaced;
    while (rows.next()) {
        const QString state = rows.value(3).toString();
        if (state == u"interrupted") {
            const QJsonObject resumeInfo = resumeInfoFromText(rows.value(8).toString());
            // Without a "resume" entry there is no name to look a resumer up by. The row is passed
            // over here and deleted after the loop.
            if (!resumeInfo.contains(QStringLiteral("resume")))
                continue;
            const Interrupted pass{rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(), resumeInfo,
                                   rows.value(4).toLongLong(), Touches::fromJson(rows.value(10).toString())};
            // One pass per kind and scope: a later interruption of the same work replaces the earlier one.
            const auto same = std::find_if(m_interrupted.cbegin(), m_interrupted.cend(), [&](const Interrupted &other) {
                return other.kind == pass.kind && other.resumeInfo == pass.resumeInfo;
            });
            // If rows 4 and 9 have the same kind and resume info, 9 stays on offer and 4 joins the
            // rows to delete. The deletion waits until the loop over the query has ended.
            if (same != m_interrupted.cend()) {
                replaced.append(same->id);
                m_interrupted.erase(same);
            }
            m_interrupted.append(pass);
            continue;
        }
        Entry entry;
        entry.id = rows.value(0).toLongLong();
        entry.kind = rows.value(1).toString();
        entry.label = rows.value(2).toString();
        entry.state = state;
        entry.error = rows.value(6).toString();
        entry.result = rows.value(7).toString();
        entry.unreadable = unreadableFromText(rows.value(9).toString());
        entry.notWritten = notWrittenFromText(rows.value(11).toString());
        // A restored job has no work to run, but toJson() reads its counters through a control, so
        // it needs one too.
        entry.control = std::make_shared<JobControl>();
        entry.control->setDone(rows.value(4).toLongLong());
        entry.control->setTotal(rows.value(5).toLongLong());
        entry.keptDone = entry.control->done();
        entry.keptTotal = entry.control->total();
        m_jobs.append(entry);
    }
    // Interrupted jobs that cannot run again are not offered, nor those a later one replaced.
    m_catalog->write([&] {
        m_catalog->run(QStringLiteral("DELETE FROM jobs WHERE state = 'interrupted' AND resume_info NOT LIKE '%\"resume\"%'"));
        for (const qint64 id : std::as_const(replaced))
            m_catalog->run(QStringLiteral("DELETE FROM jobs WHERE id = ?"), {id});
        return m_catalog->ok();
    });
}

// Returns a usable id in every case. With the last id at 7, a refused insert or a missing catalog
// leaves 0 here, and the job gets 8.
qint64 JobQueue::insertRow(const QString &kind, const QString &label, const QJsonObject &resumeInfo, const Touches &touches)
{
    qint64 id = 0;
    if (m_catalog) {
        m_catalog->write([&] {
            QSqlQuery insert = m_catalog->run(
                QStringLiteral("INSERT INTO jobs (kind, label, state, resume_info, touches) VALUES (?, ?, 'queued', ?, ?)"),
                {kind, label, resumeInfoText(resumeInfo), touches.json()});
            id = insert.isActive() ? insert.lastInsertId().toLongLong() : 0;
            return id > 0;
        });
    }
    // A catalog that refused the row still gets a job, with an id above every one handed out.
    if (id <= m_lastId)
        id = m_lastId + 1;
    m_lastId = id;
    return id;
}

void JobQueue::keep(Entry &entry)
{
    if (!m_catalog)
        return;
    // Read once before the write, because the worker may advance the counters meanwhile. The same
    // values go to the row and to keptDone and keptTotal, so keepProgress() still notices whatever
    // came after.
    const qint64 done = entry.control->done();
    const qint64 total = entry.control->total();
    bool sealed = false;
    m_catalog->write([&] {
        // The touches column is left alone while a job is unfinished: its work may be adding to it
        // through touchRow(), and entry.touches knows nothing of those additions.
        if (!isFinishedState(entry.state)) {
            m_catalog->run(QStringLiteral("UPDATE jobs SET state = ?, done = ?, total = ?, error = ?, result = ?, unreadable = ?, not_written = ?"
                                          " WHERE id = ?"),
                           {entry.state, done, total, entry.error, entry.result, unreadableText(entry.unreadable),
                            notWrittenText(entry.notWritten), entry.id});
            return m_catalog->ok();
        }
        // An outcome is written with what it touches, with what its work noted as it ran: sealed if
        // that closed meanwhile.
        const Touches touches = Touches::fromJson(m_catalog->scalar(QStringLiteral("SELECT touches FROM jobs WHERE id = ?"), {entry.id}).toString())
                                    .add(entry.touches);
        m_catalog->run(QStringLiteral("UPDATE jobs SET state = ?, done = ?, total = ?, error = ?, result = ?, unreadable = ?, not_written = ?,"
                                      " touches = ? WHERE id = ?"),
                       {entry.state, done, total, entry.error, entry.result, unreadableText(entry.unreadable),
                        notWrittenText(entry.notWritten), touches.json(), entry.id});
        // The sealer works inside the write that stores the outcome, and its refusal makes that
        // write fail as well. Without a sealer, the catalog's own result decides.
        return m_catalog->ok() && (!m_sealer || m_sealer(*m_catalog, entry.id, &sealed));
    });
    // Done once the write call has returned, and only when the sealer reported that it sealed
    // something.
    if (sealed)
        m_catalog->truncateLog();
    entry.keptDone = done;
    entry.keptTotal = total;
}

// Called by the timer. Jobs whose counters have not moved since the last keep() are skipped, so a
// paused job causes no repeated writes.
void JobQueue::keepProgress()
{
    for (Entry &entry : m_jobs) {
        if (entry.state == u"running" && (entry.control->done() != entry.keptDone || entry.control->total() != entry.keptTotal))
            keep(entry);
    }
}

// ---- Jobs ----

qint64 JobQueue::add(const QString &kind, const QString &label, Work work, const QJsonObject &resumeInfo, const Touches &touches)
{
    Entry entry;
    entry.id = insertRow(kind, label, resumeInfo, touches);
    entry.kind = kind;
    entry.label = label;
    entry.state = QStringLiteral("queued");
    entry.resumeInfo = resumeInfo;
    entry.touches = touches;
    entry.control = std::make_shared<JobControl>(m_itemTime);
    entry.work = std::move(work);
    m_jobs.append(std::move(entry));
    const qint64 id = m_jobs.last().id;
    // Added inside a write under way (a route's, which keeps its answer with the row): a write that
    // is undone takes the job with it.
    if (m_catalog) {
        // The callback holds the id rather than a pointer, since m_jobs may have moved its entries
        // by the time the write ends.
        m_catalog->whenWritten([this, id](bool committed) {
            if (committed)
                return;
            m_jobs.removeIf([id](const Entry &entry) { return entry.id == id; });
            // The id is taken back only if it was the last one given. If 12 is undone while 13
            // exists, the mark stays at 13; lowering it could hand out an id in use.
            if (m_lastId == id)
                --m_lastId;
        });
    }
    // Inside a write this only arranges for a later start, so the job cannot run before its row is
    // saved.
    schedule();
    return id;
}

// Records a job that never ran. The row is inserted as queued and keep() then makes it failed. A
// stop between the two leaves at most a queued row without "resume", which the next restore()
// deletes.
qint64 JobQueue::addFailed(const QString &kind, const QString &label, const QString &error)
{
    Entry entry;
    entry.id = insertRow(kind, label, {}, {});
    entry.kind = kind;
    entry.label = label;
    entry.state = QStringLiteral("failed");
    entry.error = error;
    entry.control = std::make_shared<JobControl>();
    keep(entry);
    m_jobs.append(std::move(entry));
    const qint64 id = m_jobs.last().id;
    emit jobFinished(id, m_jobs.last().state);
    return id;
}

void JobQueue::touch(qint64 id, const Touches &touches)
{
    Entry *entry = find(id);
    if (!entry || touches.isEmpty())
        return;
    entry->touches.add(touches);
    if (m_catalog) {
        m_catalog->write([&] {
            m_catalog->run(QStringLiteral("UPDATE jobs SET touches = ? WHERE id = ?"), {entry->touches.json(), id});
            return m_catalog->ok();
        });
    }
}

// Merges into what the row holds instead of replacing it, so the notes of a running work add up
// and keep() finds them with the outcome. It uses the catalog passed in and touches no entry, so
// work can call it from its own thread with its own connection. An id of 0 or a missing row writes
// nothing.
bool JobQueue::touchRow(Catalog &catalog, qint64 id, const Touches &touches)
{
    if (id <= 0 || touches.isEmpty())
        return catalog.ok();
    const QVariant kept = catalog.scalar(QStringLiteral("SELECT touches FROM jobs WHERE id = ?"), {id});
    if (kept.isValid())
        catalog.run(QStringLiteral("UPDATE jobs SET touches = ? WHERE id = ?"), {Touches::fromJson(kept.toString()).add(touches).json(), id});
    return catalog.ok();
}

// Resumers are looked up in resumePasses(), not in restore(), so they may be registered after the
// restore but must be there before a pass is resumed.
void JobQueue::setResumer(const QString &name, Resumer resumer)
{
    m_resumers.insert(name, std::move(resumer));
}

// The pointer holds only until m_jobs changes: adding, removing or reordering jobs can move its
// entries. Code that runs later keeps the id and searches again.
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
    // The other overload changes nothing and the result is const again here, so one search serves
    // both.
    return const_cast<JobQueue *>(this)->find(id);
}

QJsonObject JobQueue::toJson(const Entry &entry) const
{
    const qint64 done = entry.control->done();
    const qint64 total = entry.control->total();
    double eta = 0;
    // Assumes the remaining items take as long as the average so far: 20 of 100 done after 10
    // seconds gives 10 / 20 * 80 = 40 seconds. Without progress there is no average, and done > 0
    // also prevents a division by zero; the estimate then stays 0.
    if (entry.state == u"running" && done > 0 && total > done && entry.started.isValid())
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
    if (!entry.unreadable.isEmpty())
        object.insert(QStringLiteral("unreadable"), QJsonArray::fromStringList(entry.unreadable));
    if (!entry.notWritten.isEmpty())
        object.insert(QStringLiteral("not_written"), notWrittenJson(entry.notWritten));
    return object;
}

std::optional<QJsonObject> JobQueue::job(qint64 id) const
{
    const Entry *entry = find(id);
    if (!entry)
        return std::nullopt;
    return toJson(*entry);
}

// Brings the texts in memory in line with their rows after a protected collection was closed or
// opened. job() and list() show the memory as it stands, so a caller that needs the current texts
// has to run this first. While the epoch is unchanged it costs a single small query.
void JobQueue::refreshKeptTexts()
{
    if (!m_catalog)
        return;
    // Every close and opening of a protected collection raises the epoch (a trigger on its lock).
    const qint64 epoch = m_catalog->scalar(QStringLiteral("SELECT epoch FROM catalog_changes WHERE id = 1")).toLongLong();
    if (epoch == m_textsEpoch)
        return;
    m_textsEpoch = epoch;
    struct Texts
    {
        QString label;
        QString error;
        QString result;
        QString resumeInfo;
        QString unreadable;
        QString touches;
        QString notWritten;
    };
    QHash<qint64, Texts> texts;
    QSqlQuery rows = m_catalog->run(QStringLiteral("SELECT id, label, error, result, resume_info, unreadable, touches, not_written FROM jobs"));
    while (rows.next())
        texts.insert(rows.value(0).toLongLong(), {rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString(),
                                                  rows.value(4).toString(), rows.value(5).toString(), rows.value(6).toString(),
                                                  rows.value(7).toString()});
    rows.finish();
    // A label is never written again: it is read for every job. A job still running writes its own
    // texts when it ends.
    for (Entry &entry : m_jobs) {
        const auto kept = texts.constFind(entry.id);
        // A job whose row the catalog refused has nothing to take over and keeps the texts it has.
        if (kept == texts.cend())
            continue;
        entry.label = kept->label;
        if (isFinishedState(entry.state)) {
            entry.error = kept->error;
            entry.result = kept->result;
            entry.unreadable = unreadableFromText(kept->unreadable);
            entry.notWritten = notWrittenFromText(kept->notWritten);
        }
    }
    // An interrupted pass is continued with what its row holds now: what a close took from it is
    // neither shown nor written again by a job that continues it.
    for (Interrupted &pass : m_interrupted) {
        const auto kept = texts.constFind(pass.id);
        if (kept == texts.cend())
            continue;
        pass.label = kept->label;
        pass.resumeInfo = resumeInfoFromText(kept->resumeInfo);
        pass.touches = Touches::fromJson(kept->touches);
    }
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

// Queued and held jobs count as active, not only running ones. Interrupted passes do not, until
// resumePasses() adds them as jobs.
bool JobQueue::isActive(const QString &kind) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const Entry &entry) {
        return entry.kind == kind && !isFinishedState(entry.state);
    });
}

int JobQueue::loadPercent() const
{
    int running = 0;
    for (const Entry &entry : m_jobs)
        running += entry.state == u"running" ? 1 : 0;
    // One running job with a limit of 4 gives 25. The cap matters after the limit was lowered: 3
    // running with a limit of 2 would give 150. The inner max() guards the division.
    return std::min(100, 100 * running / std::max(1, m_maxConcurrent));
}

// A waiting job is cancelled here at once, with its signal. A running one only gets the request:
// it keeps its slot, and its new state and signal come from finish() once the work returns.
JobQueue::Change JobQueue::cancel(qint64 id, QString *message)
{
    Entry *entry = find(id);
    if (!entry) {
        *message = QStringLiteral("no job with id %1").arg(id);
        return Change::NotFound;
    }
    if (isFinishedState(entry->state)) {
        *message = QStringLiteral("job %1 has already ended (%2)").arg(id).arg(entry->state);
        return Change::Conflict;
    }
    if (entry->state == u"running") {
        // The work stops at its next item (a paused one at once); the state changes when it returns.
        entry->control->requestCancel();
        return Change::Done;
    }
    entry->state = QStringLiteral("cancelled");
    // Releases what the work captured now, as the entry itself stays in the list until
    // clearFinished().
    entry->work = nullptr;
    keep(*entry);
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
    // Holding a held job again succeeds without another write, so a client may repeat the request.
    if (entry->state == u"held")
        return Change::Done;
    if (entry->state != u"queued") {
        *message = QStringLiteral("only a queued job can be held; job %1 is %2").arg(id).arg(entry->state);
        return Change::Conflict;
    }
    entry->state = QStringLiteral("held");
    keep(*entry);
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
    // The job kept its place in the list while held, so it starts before the queued jobs that
    // stand behind it.
    entry->state = QStringLiteral("queued");
    keep(*entry);
    schedule();
    return Change::Done;
}

JobQueue::Change JobQueue::reorder(const QList<qint64> &ids, QString *message)
{
    // Every id is checked before anything moves, so a refused call leaves the order as it was. A
    // repeated id has to be refused: it would put one job in two places and push another out of
    // the list.
    for (qint64 id : ids) {
        const Entry *entry = find(id);
        if (!entry) {
            *message = QStringLiteral("no job with id %1").arg(id);
            return Change::NotFound;
        }
        if (ids.count(id) > 1) {
            *message = QStringLiteral("job %1 is listed twice").arg(id);
            return Change::Conflict;
        }
        if (!isWaitingState(entry->state)) {
            *message = QStringLiteral("only waiting jobs can be reordered; job %1 is %2").arg(id).arg(entry->state);
            return Change::Conflict;
        }
    }
    // The waiting jobs fill the places waiting jobs hold now: the listed ones first, in the given
    // order, then the others in their order. Running and finished jobs stay where they are.
    QList<qsizetype> places;
    // Holds copies, because the places are overwritten below. With 1 running, 2 queued, 3 held, 4
    // done and 5 queued, the ids 5, 2 give the waiting order 5, 2, 3 for the second, third and
    // fifth places: the list becomes 1, 5, 2, 4, 3.
    QList<Entry> waiting;
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        if (isWaitingState(m_jobs.at(i).state))
            places.append(i);
    }
    for (qint64 id : ids)
        waiting.append(*find(id));
    for (qsizetype place : places) {
        if (!ids.contains(m_jobs.at(place).id))
            waiting.append(m_jobs.at(place));
    }
    for (qsizetype i = 0; i < places.size(); ++i)
        m_jobs[places.at(i)] = waiting.at(i);
    schedule();
    return Change::Done;
}

// Queued jobs keep their state, but schedule() starts none until the pause ends. A paused job is
// still "running" and keeps its slot. The flag lives in memory only.
void JobQueue::setPaused(bool paused)
{
    m_paused = paused;
    // Running jobs halt too, at their next item.
    for (Entry &entry : m_jobs) {
        if (entry.state == u"running")
            entry.control->setPaused(paused);
    }
    schedule();
}

bool JobQueue::setMaxConcurrent(int max)
{
    // The upper bound has to match the thread count of the pool set in the constructor. Lowering
    // the limit stops nothing: with 3 running and a new limit of 2, the next job starts after two
    // have ended.
    if (max < 1 || max > 8)
        return false;
    m_maxConcurrent = max;
    schedule();
    return true;
}

void JobQueue::clearFinished()
{
    // The ids are noted first, because the entries are gone from memory by the time their rows are
    // deleted.
    QList<qint64> cleared;
    for (const Entry &entry : std::as_const(m_jobs)) {
        if (isFinishedState(entry.state))
            cleared.append(entry.id);
    }
    m_jobs.removeIf([](const Entry &entry) { return isFinishedState(entry.state); });
    if (m_catalog && !cleared.isEmpty()) {
        m_catalog->write([&] {
            for (qint64 id : cleared)
                m_catalog->run(QStringLiteral("DELETE FROM jobs WHERE id = ?"), {id});
            return m_catalog->ok();
        });
    }
}

void JobQueue::schedule()
{
    if (m_paused || m_shuttingDown)
        return;
    // Inside a write under way, jobs start once it is saved: their workers read the catalog on
    // connections of their own.
    if (m_catalog && m_catalog->inWrite()) {
        // One callback serves however many jobs the write adds; without the flag each add() would
        // register another.
        if (!m_scheduleWaits) {
            m_scheduleWaits = true;
            m_catalog->whenWritten([this](bool) {
                // Reset before the call, because schedule() may find another write under way and
                // have to wait again. The result of the write is ignored: an undone job has its
                // own callback from add(), and others may still be waiting.
                m_scheduleWaits = false;
                schedule();
            });
        }
        return;
    }
    int running = 0;
    for (const Entry &entry : m_jobs)
        running += entry.state == u"running" ? 1 : 0;
    // Held jobs are passed over and do not block the queued ones behind them.
    for (Entry &entry : m_jobs) {
        if (running >= m_maxConcurrent)
            break;
        if (entry.state != u"queued")
            continue;
        entry.state = QStringLiteral("running");
        entry.started.start();
        keep(entry);
        ++running;
        const qint64 id = entry.id;
        // Moved out of the entry, so that what the work captured lives with the pool's task and
        // not with an entry that stays listed after the job ends.
        Work work = std::move(entry.work);
        entry.work = nullptr;
        std::shared_ptr<JobControl> control = entry.control;
        // Set before the task starts, so the work can note what it touches from its first item on.
        control->setJobId(id);
        // The task shares ownership of the control and knows nothing of the entry, which may move
        // or be removed while the work runs. Exceptions become an error text, so finish() gets an
        // ordinary outcome and the slot is freed.
        QFuture<JobOutcome> done = QtConcurrent::run(&m_pool, [work = std::move(work), control]() -> JobOutcome {
            try {
                return work(*control);
            } catch (const std::exception &e) {
                return {QStringLiteral("internal error: %1").arg(QString::fromUtf8(e.what())), {}};
            } catch (...) {
                return {QStringLiteral("internal error"), {}};
            }
        });
        handOff(done, this, [this, id](const JobOutcome &outcome) { finish(id, outcome); });
    }
}

void JobQueue::finish(qint64 id, const JobOutcome &outcome)
{
    Entry *entry = find(id);
    if (!entry || m_shuttingDown)
        return; // a job stopped by the shutdown stays interrupted
    // A requested cancel wins over the outcome: work that reached its end just as the request came
    // is still reported as cancelled. Its error text is dropped, but its result, its lists and its
    // touches are kept below.
    if (entry->control->cancelRequested()) {
        entry->state = QStringLiteral("cancelled");
    } else if (!outcome.error.isEmpty()) {
        entry->state = QStringLiteral("failed");
        entry->error = outcome.error;
    } else {
        // Only this branch fills up the counter: 97 of 100 becomes 100, while a failed or
        // cancelled job shows how far it really came.
        entry->state = QStringLiteral("done");
        // A finished job reports every item as done, even the ones it skipped.
        entry->control->setDone(entry->control->total());
    }
    entry->result = outcome.result;
    entry->unreadable = outcome.unreadable;
    entry->touches.add(outcome.touches);
    entry->notWritten = outcome.notWritten;
    // Saved before the signal, so a listener that reads the row finds the outcome there. The state
    // is no longer "running" either, which lets the schedule() below use the free slot.
    keep(*entry);
    emit jobFinished(id, entry->state);
    schedule();
}

// ---- Interrupted passes ----

QJsonArray JobQueue::pendingPasses() const
{
    QJsonArray passes;
    for (const Interrupted &pass : m_interrupted)
        passes.append(QJsonObject{{QStringLiteral("id"), pass.id}, {QStringLiteral("kind"), pass.kind},
                                  {QStringLiteral("label"), pass.label}});
    return passes;
}

// Answers the whole offer in one call, so an empty list of ids forgets every pass. The ids are all
// checked first: an unknown or repeated one returns with the offer untouched.
JobQueue::Change JobQueue::resumePasses(const QList<qint64> &ids, QString *message)
{
    QList<Interrupted> chosen;
    for (qint64 id : ids) {
        const auto pass = std::find_if(m_interrupted.cbegin(), m_interrupted.cend(), [&](const Interrupted &p) { return p.id == id; });
        if (pass == m_interrupted.cend()) {
            *message = QStringLiteral("no interrupted pass with id %1").arg(id);
            return Change::NotFound;
        }
        if (ids.count(id) > 1) {
            *message = QStringLiteral("pass %1 is listed twice").arg(id);
            return Change::Conflict;
        }
        chosen.append(*pass);
    }
    // The passes are answered for: the chosen ones run again as new jobs, the rest are forgotten.
    const QList<Interrupted> all = m_interrupted;
    m_interrupted.clear();
    if (m_catalog) {
        m_catalog->write([&] {
            for (const Interrupted &pass : all)
                m_catalog->run(QStringLiteral("DELETE FROM jobs WHERE id = ?"), {pass.id});
            return m_catalog->ok();
        });
    }
    for (const Interrupted &pass : chosen) {
        // An unknown name gives an empty Resumer. The job is then added with work that only
        // reports an error, so the user sees a failed job rather than a pass that vanished.
        const Resumer resumer = m_resumers.value(pass.resumeInfo.value(QStringLiteral("resume")).toString());
        // What it needs to go on rests sealed with a protected collection closed meanwhile.
        if (pass.resumeInfo.contains(QStringLiteral("sealed"))) {
            add(pass.kind, pass.label, [](JobControl &) {
                return JobOutcome{QStringLiteral("this pass concerns a locked collection: open it to continue the pass"), {}};
            });
            continue;
        }
        // The resumer gets the progress last kept in the old row and may itself return no work,
        // which ends in the same error.
        Work work = resumer ? resumer(pass.resumeInfo, pass.done) : Work();
        if (!work)
            work = [](JobControl &) { return JobOutcome{QStringLiteral("this job cannot be continued"), {}}; };
        // The new job carries the old resume info and touches, so it can be offered again if it is
        // interrupted as well.
        add(pass.kind, pass.label, std::move(work), pass.resumeInfo, pass.touches);
    }
    return Change::Done;
}

void JobQueue::shutdown()
{
    if (m_shuttingDown)
        return;
    // Set before the wait: from here on schedule() starts nothing and finish() ignores the
    // outcomes of the jobs stopped below.
    m_shuttingDown = true;
    m_progressTimer.stop();
    for (Entry &entry : m_jobs) {
        // The request also wakes work that is paused; without it, the wait below would not end
        // while a job sleeps in its check.
        if (entry.state == u"running")
            entry.control->requestCancel();
    }
    // Work notices the request only at its next check between items, so this lasts as long as the
    // longest item under way.
    m_pool.waitForDone();
    // What had not finished keeps its state and its last progress: the next start offers it again.
    for (Entry &entry : m_jobs) {
        // With the workers gone, the counters no longer change. Although the running jobs were
        // stopped by a cancel request, they are saved as "running" and not "cancelled", which is
        // what makes restore() treat them as interrupted.
        if (!isFinishedState(entry.state))
            keep(entry);
    }
}

#include "moc_JobQueue.cpp"
