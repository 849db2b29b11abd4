/*
 * Guards the map of keys with one mutex, held only for the lookup or change: key() returns a share
 * by value, which stays usable after forget().
 */
#include "crypto/LockKeys.h"

#include <QMutexLocker>

void LockKeys::put(qint64 collectionId, const SecretKey &key)
{
    QMutexLocker lock(&m_mutex);
    m_keys.insert(collectionId, key);
}

std::optional<SecretKey> LockKeys::key(qint64 collectionId) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_keys.constFind(collectionId);
    if (found == m_keys.cend())
        return std::nullopt;
    return *found;
}

void LockKeys::forget(qint64 collectionId)
{
    QMutexLocker lock(&m_mutex);
    m_keys.remove(collectionId);
}
