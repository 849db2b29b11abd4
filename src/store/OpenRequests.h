#pragma once

#include <QHash>
#include <QSet>
#include <QtGlobal>

// The collections the engine may hold open because this session asked it to: every one an unlock
// or a lock was sent for, whatever came back (a refused, failed or lost request may still have
// opened it there), until a re-lock sent after the last of them is confirmed with none still out.
class OpenRequests {
public:
    // What a re-lock may close: the requests sent before it.
    using Mark = quint64;

    // An unlock or lock of the collection is sent.
    void sent(qint64 id);
    // Its answer came, or the transfer ended without one.
    void settled(qint64 id);
    // A re-lock of the collection is sent.
    Mark relockSent(qint64 id) const;
    // The engine confirmed that re-lock.
    void relocked(qint64 id, Mark sentBefore);
    // A new engine process has every lock closed: only a request still out may open one there.
    void engineRelaunched();

    QSet<qint64> mayBeOpen() const;

private:
    struct Asked {
        Mark last = 0; // the latest request sent
        int out = 0;   // the requests not settled yet
    };
    QHash<qint64, Asked> m_asked;
    Mark m_sent = 0;
};
