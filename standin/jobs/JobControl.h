#pragma once

#include "base/Touches.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

// The part of a job shared between the queue and the thread that runs it: progress counters the
// queue reads at any time, and the requests the work obeys between its items (cancel, pause).
class JobControl
{
public:
    // Every item of the work lasts at least `itemTime` (a test switch; zero in normal use).
    explicit JobControl(std::chrono::milliseconds itemTime = {}) : m_itemTime(itemTime) {}

    // 64-bit: a model download counts bytes.
    void setTotal(qint64 total) { m_total.store(total); }
    void setDone(qint64 done) { m_done.store(done); }
    void advance(qint64 count = 1) { m_done.fetch_add(count); }
    qint64 total() const { return m_total.load(); }
    qint64 done() const { return m_done.load(); }

    // The work's check between two items: waits while the queue is paused, lets the item take its
    // least time, then answers whether the work must stop now. Called on the work's thread only.
    bool cancelled();
    // The queue's view, without waiting.
    bool cancelRequested() const { return m_cancel.load(); }

    void requestCancel();
    void setPaused(bool paused);

    // The job's id, for work that notes in the job's row what it touches as it learns it
    // (JobQueue::touchRow); 0 outside a queue.
    qint64 jobId() const { return m_jobId.load(); }
    void setJobId(qint64 id) { m_jobId.store(id); }

private:
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_done{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_jobId{0};
    std::chrono::milliseconds m_itemTime;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_paused = false; // guarded by m_mutex
};

// A photo a job did not write out (an export's), and why.
struct NotWritten
{
    QString name;
    QString reason;

    friend bool operator==(const NotWritten &, const NotWritten &) = default;
};

// What a finished job reports: an empty error means it succeeded.
struct JobOutcome
{
    JobOutcome() = default;
    JobOutcome(QString error, QString result) : error(std::move(error)), result(std::move(result)) {}

    QString error;
    QString result;
    // The files and folders the job could not read (folders end with '/'), at most a few: the
    // result counts them all.
    QStringList unreadable;
    // Every photo the job did not write, however many, each with its reason.
    QList<NotWritten> notWritten;
    // What its texts name beyond what the job was asked about (the collections an import made or
    // filled, the photos it names): kept with them.
    Touches touches;
};
