#pragma once

#include "JobControl.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

// The engine's job queue. Jobs run in queue order on worker threads, at most
// maxConcurrent at a time; the queue itself lives on the HTTP thread.
class JobQueue : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<JobOutcome(JobControl &)>;

    enum class Change { Done, NotFound, Conflict };

    explicit JobQueue(QObject *parent = nullptr);
    ~JobQueue() override;

    qint64 add(const QString &kind, const QString &label, Work work);

    std::optional<QJsonObject> job(qint64 id) const;
    QJsonObject list() const;
    bool isActive(const QString &kind) const;
    int loadPercent() const;

    Change cancel(qint64 id, QString *message);
    Change hold(qint64 id, QString *message);
    Change resume(qint64 id, QString *message);
    Change reorder(const QList<qint64> &ids, QString *message);
    void setPaused(bool paused);
    bool setMaxConcurrent(int max);
    void clearFinished();

    // Asks every running job to stop and waits for the worker threads.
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
        std::shared_ptr<JobControl> control;
        Work work;
        QElapsedTimer started;
        qint64 elapsedMs = 0;
    };

    Entry *find(qint64 id);
    const Entry *find(qint64 id) const;
    QJsonObject toJson(const Entry &entry) const;
    void schedule();
    void finish(qint64 id, const JobOutcome &outcome);

    QList<Entry> m_jobs;
    qint64 m_nextId = 1;
    bool m_paused = false;
    int m_maxConcurrent = 1;
    bool m_shuttingDown = false;
    QThreadPool m_pool;
};
