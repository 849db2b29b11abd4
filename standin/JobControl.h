#pragma once

#include <QString>

#include <atomic>

// The part of a job shared between the queue and the thread that runs it: progress
// counters the queue reads at any time, and the cancel request the work checks between items.
class JobControl
{
public:
    void setTotal(int total) { m_total.store(total); }
    void setDone(int done) { m_done.store(done); }
    void advance(int count = 1) { m_done.fetch_add(count); }
    int total() const { return m_total.load(); }
    int done() const { return m_done.load(); }

    void requestCancel() { m_cancel.store(true); }
    bool cancelled() const { return m_cancel.load(); }

private:
    std::atomic<int> m_total{0};
    std::atomic<int> m_done{0};
    std::atomic<bool> m_cancel{false};
};

// What a finished job reports: an empty error means it succeeded.
struct JobOutcome
{
    QString error;
    QString result;
};
