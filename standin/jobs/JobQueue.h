#pragma once

#include "jobs/JobControl.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Catalog;

// The engine's job queue. Jobs run in queue order on worker threads, at most maxConcurrent at a
// time; the queue itself lives on the HTTP thread. Every job is kept in the catalog (ids are never
// reused) with its progress and what it needs to run again, so the jobs that a stop or a kill
// interrupted are offered as passes to resume at the next start.
class JobQueue : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<JobOutcome(JobControl &)>;
    // Builds the work that continues an interrupted job from what it recorded for resuming and the items it had done.
    using Resumer = std::function<Work(const QJsonObject &resumeInfo, qint64 done)>;

    enum class Change { Done, NotFound, Conflict };

    // Without a catalog nothing is kept. Every item of every job lasts at least `itemTime`.
    explicit JobQueue(Catalog *catalog = nullptr, std::chrono::milliseconds itemTime = {}, QObject *parent = nullptr);
    ~JobQueue() override;

    // Reads what the catalog kept: finished jobs come back to the list; jobs that were queued,
    // held or running when the engine last stopped become the interrupted passes, one per kind
    // and scope (the latest).
    void restore();

    // `resumeInfo` names the resumer ("resume") and holds what it needs; without one the job is not
    // offered again after an interruption. `touches`: what its label and what it was asked name
    // (TouchedRows), kept with them; what its outcome names besides comes with the outcome.
    qint64 add(const QString &kind, const QString &label, Work work, const QJsonObject &resumeInfo = {}, const Touches &touches = {});
    // Asked inside the write that keeps a job's outcome: seals what it wrote when it touches a
    // protected collection closed meanwhile (SealedCollections::sealIfClosed), and says whether it
    // did in *sealed (the catalog's log is emptied then, so that no older page of the row stays). False
    // fails the write.
    using Sealer = std::function<bool(Catalog &catalog, qint64 jobId, bool *sealed)>;
    void setSealer(Sealer sealer) { m_sealer = std::move(sealer); }
    void setResumer(const QString &name, Resumer resumer);
    // Adds to what a job is about (TouchedRows), kept with it.
    void touch(qint64 id, const Touches &touches);
    // The same from the job's work, inside a write of its own connection: what it learned its texts
    // will name (the collection an import makes), noted before anything else of it is written.
    static bool touchRow(Catalog &catalog, qint64 id, const Touches &touches);
    // Work the engine did outside the queue (an automatic backup) that failed: listed and kept as
    // a failed job, where the failures of the queue's own jobs are reported.
    qint64 addFailed(const QString &kind, const QString &label, const QString &error);

    std::optional<QJsonObject> job(qint64 id) const;
    QJsonObject list() const;
    // Reads again what the catalog keeps of the jobs and interrupted passes (labels, the texts of
    // ended jobs, what a pass is continued with) once a collection closed or opened since: a close
    // takes from the catalog those that name a closed collection's folders or files, an opening
    // gives them back. Before the routes show jobs or passes, or continue a pass.
    void refreshKeptTexts();
    bool isActive(const QString &kind) const;
    int loadPercent() const;

    Change cancel(qint64 id, QString *message);
    Change hold(qint64 id, QString *message);
    Change resume(qint64 id, QString *message);
    Change reorder(const QList<qint64> &ids, QString *message);
    void setPaused(bool paused);
    bool setMaxConcurrent(int max);
    void clearFinished();

    // The interrupted passes: {"id", "kind", "label"} each, oldest first.
    QJsonArray pendingPasses() const;
    // Continues the listed passes as new jobs, in the given order, and forgets the others; an id
    // that is not an interrupted pass changes nothing.
    Change resumePasses(const QList<qint64> &ids, QString *message);

    // Asks every running job to stop, waits for the worker threads and keeps the unfinished jobs
    // as interrupted.
    void shutdown();

signals:
    void jobFinished(qint64 id, const QString &state);

private:
    struct Entry
    {
        qint64 id = 0;
        QString kind;
        QString label;
        QString state;
        QString error;
        QString result;
        QStringList unreadable;
        QList<NotWritten> notWritten;
        QJsonObject resumeInfo;
        Touches touches;
        std::shared_ptr<JobControl> control;
        Work work;
        QElapsedTimer started;
        qint64 keptDone = -1; // progress as last written to the catalog
        qint64 keptTotal = -1;
    };
    struct Interrupted
    {
        qint64 id = 0;
        QString kind;
        QString label;
        QJsonObject resumeInfo;
        qint64 done = 0;
        Touches touches;
    };

    Entry *find(qint64 id);
    const Entry *find(qint64 id) const;
    QJsonObject toJson(const Entry &entry) const;
    void schedule();
    void finish(qint64 id, const JobOutcome &outcome);
    // Writes the entry's state and progress to the catalog.
    void keep(Entry &entry);
    void keepProgress();
    qint64 insertRow(const QString &kind, const QString &label, const QJsonObject &resumeInfo, const Touches &touches);

    Catalog *m_catalog;
    std::chrono::milliseconds m_itemTime;
    QList<Entry> m_jobs;
    QList<Interrupted> m_interrupted;
    QHash<QString, Resumer> m_resumers;
    Sealer m_sealer;
    qint64 m_lastId = 0;
    qint64 m_textsEpoch = -1; // the catalog's scope epoch the kept texts were read at
    bool m_paused = false;
    int m_maxConcurrent = 1;
    bool m_shuttingDown = false;
    bool m_scheduleWaits = false; // for the end of the write under way
    QTimer m_progressTimer;
    QThreadPool m_pool;
};
