/*
 * Stamps writes and their answers from one counter, so that a read's mark can be compared with
 * them. Each mark from sent() goes back once, with its key, to written() or failed(), which keep
 * the row's and the total count of open writes in step.
 */
#include "store/UserWrites.h"

UserWrites::Mark UserWrites::sent(qint64 key)
{
    const Mark mark = ++m_clock;
    m_lastChange = mark;
    Row &row = m_rows[key];
    ++row.out;
    row.newest = mark;
    ++m_out;
    return mark;
}

bool UserWrites::written(qint64 key, Mark write)
{
    // Without this test, a late reply from before clear() would lower the counts of newer writes
    // to the same key.
    if (write <= m_cleared)
        return false;
    const auto it = m_rows.find(key);
    if (it == m_rows.end())
        return false;
    --it->out;
    --m_out;
    it->answered = m_lastChange = ++m_clock;
    // With writes marked 1 and 2 on one row, only the reply to 2 returns true, whichever lands
    // first.
    return write == it->newest;
}

void UserWrites::failed(qint64 key, Mark write)
{
    if (write <= m_cleared)
        return;
    const auto it = m_rows.find(key);
    if (it == m_rows.end())
        return;
    --it->out;
    --m_out;
    m_lastChange = ++m_clock;
    // Nothing of the row holds any more once no write of it is out and none was answered.
    if (it->out == 0 && it->answered == 0)
        m_rows.erase(it);
}

bool UserWrites::holds(qint64 key, Mark read) const
{
    const auto it = m_rows.constFind(key);
    return it != m_rows.cend() && (it->out > 0 || it->answered > read);
}

QList<qint64> UserWrites::heldSince(Mark read) const
{
    QList<qint64> keys;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it->out > 0 || it->answered > read)
            keys.append(it.key());
    }
    return keys;
}

void UserWrites::clear()
{
    m_rows.clear();
    m_out = 0;
    m_cleared = m_lastChange = ++m_clock;
}
