#pragma once

#include <QReadWriteLock>

#include <atomic>
#include <functional>

// Orders the writes that a worker judged earlier against the locks that begin and the collections
// that close meanwhile.
//
// Whether a picture may rest in the clear is judged on the HTTP thread (its photo is under no lock),
// and a worker writes it later; a lock that begins in between seals and sweeps what its photos have
// on disk, so a clear picture written after that sweep would stay. Each such write therefore names
// the count of locks begun when it was judged: it is made only while no lock has begun since, and
// a lock's beginning waits for a write under way, so that the lock's sweep finds every clear
// picture written before it. (Writes judged inside a catalog write need none of this: the lock's
// own catalog write comes after theirs.)
//
// In the same way a write outside the catalog that shows a photo (an export's file) names the count
// of collections closed when the photo was found shown: it is made only while none has closed
// since, and a close waits for a write under way, so that nothing of a collection is written once
// its close has answered.
class LockEpoch
{
public:
    quint64 now() const { return m_begun.load(); }
    // Runs `write` unless a lock began after `judgedAt`; false, running nothing, when one did.
    bool writeIfNoneSince(quint64 judgedAt, const std::function<void()> &write) const;
    // Before a new lock's photos are listed for its sweep.
    void lockBegins();

    quint64 closedNow() const { return m_closed.load(); }
    // Runs `write` unless a collection closed after `judgedAt`; false, running nothing, when one did.
    bool writeIfNoneClosedSince(quint64 judgedAt, const std::function<void()> &write) const;
    // Before a collection is closed.
    void collectionCloses();

private:
    mutable QReadWriteLock m_writes;
    std::atomic<quint64> m_begun{0};
    std::atomic<quint64> m_closed{0};
};
