/*
 * Runs a write under the shared side of one lock and raises the counts under its exclusive side,
 * so a count can't move between the check and the end of the write.
 */
#include "crypto/LockEpoch.h"

namespace {

bool writeIfUnchanged(QReadWriteLock &writes, const std::atomic<quint64> &count, quint64 judgedAt,
                      const std::function<void()> &write)
{
    QReadLocker writing(&writes);
    if (count.load() != judgedAt)
        return false;
    // `write` must not call lockBegins() or collectionCloses(): they would wait for the read lock
    // held here.
    write();
    return true;
}

} // namespace

bool LockEpoch::writeIfNoneSince(quint64 judgedAt, const std::function<void()> &write) const
{
    return writeIfUnchanged(m_writes, m_begun, judgedAt, write);
}

void LockEpoch::lockBegins()
{
    QWriteLocker beginning(&m_writes);
    ++m_begun;
}

bool LockEpoch::writeIfNoneClosedSince(quint64 judgedAt, const std::function<void()> &write) const
{
    return writeIfUnchanged(m_writes, m_closed, judgedAt, write);
}

void LockEpoch::collectionCloses()
{
    QWriteLocker closing(&m_writes);
    ++m_closed;
}
