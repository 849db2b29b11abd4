#pragma once

#include <QReadWriteLock>

#include <atomic>
#include <functional>

// Orders the pictures written in the clear against the locks that begin meanwhile. Whether a
// picture may rest in the clear is judged on the HTTP thread (its photo is under no lock), and a
// worker writes it later; a lock that begins in between seals and sweeps what its photos have on
// disk, so a clear picture written after that sweep would stay. Each such write therefore names
// the count of locks begun when it was judged: it is made only while no lock has begun since, and
// a lock's beginning waits for a write under way, so that the lock's sweep finds every clear
// picture written before it. (Writes judged inside a catalog write need none of this: the lock's
// own catalog write comes after theirs.)
class LockEpoch
{
public:
    quint64 now() const { return m_begun.load(); }
    // Runs `write` unless a lock began after `judgedAt`; false, running nothing, when one did.
    bool writeIfNoneSince(quint64 judgedAt, const std::function<void()> &write) const;
    // Before a new lock's photos are listed for its sweep.
    void lockBegins();

private:
    mutable QReadWriteLock m_writes;
    std::atomic<quint64> m_begun{0};
};
