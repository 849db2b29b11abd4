#pragma once

#include <QtGlobal>

// The bytes that requests not yet read in full hold over every connection of the engine (each
// listening address has a server of its own; they share one budget), so that many unfinished
// uploads together stay bounded as each one alone is. Used on the HTTP thread only.
class UploadBudget
{
public:
    explicit UploadBudget(qint64 maxBytes) : m_max(maxBytes) {}

    // Counts more bytes; false, counting nothing, when they would pass the budget.
    bool take(qint64 bytes);
    void giveBack(qint64 bytes);
    qint64 held() const { return m_held; }
    qint64 max() const { return m_max; }

private:
    qint64 m_max;
    qint64 m_held = 0;
};
