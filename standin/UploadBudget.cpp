/*
 * Counts held bytes up to a maximum; giving back 15 of 10 leaves 0.
 */
#include "UploadBudget.h"

#include <algorithm>

bool UploadBudget::take(qint64 bytes)
{
    if (m_held + bytes > m_max)
        return false;
    m_held += bytes;
    return true;
}

void UploadBudget::giveBack(qint64 bytes)
{
    m_held = std::max<qint64>(0, m_held - bytes);
}
