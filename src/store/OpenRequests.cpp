/*
 * Numbers every request from one rising counter and counts those in flight per collection, so a
 * confirmed re-lock drops an entry only if nothing was sent after its mark.
 */
#include "store/OpenRequests.h"

#include <iterator>

void OpenRequests::sent(qint64 id)
{
    Asked &asked = m_asked[id];
    asked.last = ++m_sent;
    ++asked.out;
}

void OpenRequests::settled(qint64 id)
{
    const auto found = m_asked.find(id);
    // A late answer for an erased entry, or one already at zero, changes nothing, so the count
    // never goes negative.
    if (found != m_asked.end() && found->out > 0)
        --found->out;
}

OpenRequests::Mark OpenRequests::relockSent(qint64 id) const
{
    // An id without an entry gives 0, which no request carries because the counter rises before
    // use.
    return m_asked.value(id).last;
}

void OpenRequests::relocked(qint64 id, Mark sentBefore)
{
    // A request still out, or one sent after the re-lock, may open the collection after it closed.
    const auto found = m_asked.find(id);
    if (found != m_asked.end() && found->out == 0 && found->last == sentBefore)
        m_asked.erase(found);
}

void OpenRequests::engineRelaunched()
{
    for (auto it = m_asked.begin(); it != m_asked.end();)
        it = it->out == 0 ? m_asked.erase(it) : std::next(it);
}

QSet<qint64> OpenRequests::mayBeOpen() const
{
    QSet<qint64> ids;
    for (auto it = m_asked.cbegin(); it != m_asked.cend(); ++it)
        ids.insert(it.key());
    return ids;
}
