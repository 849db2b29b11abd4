#pragma once

#include <QtGlobal>

// The bytes that requests not yet read in full hold over every connection of the engine (each
// listening address has a server of its own; they share one budget), so that many unfinished
// uploads together stay bounded as each one alone is. The first `freeBytes` of each request are not
// counted: a request line, its headers and the small bodies of everyday requests never wait for
// large uploads to end. Used on the HTTP thread only.
class UploadBudget
{
public:
    UploadBudget(qint64 maxBytes, qint64 freeBytes) : m_max(maxBytes), m_free(freeBytes) {}

    // A request that had received `before` bytes has received `after`: false, counting nothing,
    // when that would pass the budget.
    bool take(qint64 before, qint64 after);
    // A request that had received `received` bytes was read in full, refused or went away.
    void giveBack(qint64 received);
    qint64 held() const { return m_held; }
    qint64 max() const { return m_max; }

private:
    qint64 counted(qint64 received) const;

    qint64 m_max;
    qint64 m_free;
    qint64 m_held = 0;
};
