#pragma once

#include "crypto/SecretKey.h"

#include <QHash>
#include <QMutex>

#include <optional>

// The file keys of the protected collections opened in this engine run, shared with the workers
// that read their previews. Kept in memory only: a restart closes every lock. A worker holds a
// share of a key while it uses it; forgetting a key drops the share kept here, so that no new work
// gets it, and the key is wiped when the last share goes.
class LockKeys
{
public:
    void put(qint64 collectionId, const SecretKey &key);
    std::optional<SecretKey> key(qint64 collectionId) const;
    void forget(qint64 collectionId);

private:
    mutable QMutex m_mutex;
    QHash<qint64, SecretKey> m_keys;
};
