/*
 * Holds the shared lock across check and write, so lockBegins, which needs it exclusively, can't
 * come between.
 */
#include "LockEpoch.h"

bool LockEpoch::writeIfNoneSince(quint64 judgedAt, const std::function<void()> &write) const
{
    QReadLocker writing(&m_writes);
    if (m_begun.load() != judgedAt)
        return false;
    write();
    return true;
}

void LockEpoch::lockBegins()
{
    QWriteLocker beginning(&m_writes);
    ++m_begun;
}
