#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

// The user's writes to keyed rows (photos by id, the bookmarks), set against the reads of lists
// that cross them. A reply is as old as its request: a row the user wrote after a read was sent,
// whose write was still out when it was sent, or whose write was answered after it, keeps the
// user's record in that read, whatever order the replies land in. Marks come from one clock that
// moves with every write sent, answered or failed. Main thread only.
class UserWrites {
public:
    using Mark = quint64;

    // The mark a read takes when its request is sent.
    Mark now() const { return m_clock; }

    // A write of `key` is sent; its mark goes with it to written() or failed().
    Mark sent(qint64 key);
    // Its reply came back: whether it is the newest write of the row sent so far, and so the record
    // to show (an older write answered after a newer one is not). A write of a library left
    // (sent before clear()) counts for nothing.
    bool written(qint64 key, Mark write);
    // It failed: the row goes back to being the engine's for reads sent from now on.
    void failed(qint64 key, Mark write);

    // Whether a read sent at `read` must leave row `key` as the user's write made it.
    bool holds(qint64 key, Mark read) const;
    // The rows a read sent at `read` must leave as they are.
    QList<qint64> heldSince(Mark read) const;
    // Whether a write was sent, answered or still out since `read`: what was counted then may be
    // older than the rows shown.
    bool anySince(Mark read) const { return m_lastChange > read || m_out > 0; }
    // Writes sent and not yet answered.
    int out() const { return m_out; }

    // Another library: what was written in the one left no longer holds anything.
    void clear();

private:
    struct Row {
        int out = 0;         // writes sent and not yet answered
        Mark newest = 0;     // the mark of the newest write sent
        Mark answered = 0;   // when its latest write was answered
    };
    Mark m_clock = 0;
    Mark m_lastChange = 0;
    Mark m_cleared = 0;
    int m_out = 0;
    QHash<qint64, Row> m_rows;
};
