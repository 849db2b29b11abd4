/*
 * Charges each request only for the bytes past its free allowance, so take() adds the growth of
 * that excess, not the chunk's size.
 */
#include "http/UploadBudget.h"

#include <algorithm>

qint64 UploadBudget::counted(qint64 received) const
{
    return std::max<qint64>(0, received - m_free);
}

bool UploadBudget::take(qint64 before, qint64 after)
{
    const qint64 more = counted(after) - counted(before);
    if (m_held + more > m_max)
        return false;
    m_held += more;
    return true;
}

void UploadBudget::giveBack(qint64 received)
{
    m_held = std::max<qint64>(0, m_held - counted(received));
}
