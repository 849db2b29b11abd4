#pragma once

#include <QHash>
#include <QMutex>

// How often each collection was asked to close in this engine run. An unlock or a lock notes the
// count when it is asked and opens the collection only while no close has come since: a close wins
// over an unlock or a lock whose password is still being checked, or still waits for its turn.
class CloseCount
{
public:
    quint64 now(qint64 collectionId) const
    {
        QMutexLocker locked(&m_mutex);
        return m_closes.value(collectionId);
    }
    void close(qint64 collectionId)
    {
        QMutexLocker locked(&m_mutex);
        ++m_closes[collectionId];
    }

private:
    mutable QMutex m_mutex;
    QHash<qint64, quint64> m_closes;
};
