/*
 * Keeps pictures in a list ordered by use, with a hash from key to list position. Lookups and
 * inserts put an entry at the front, and eviction takes from the back until both limits hold. One
 * mutex guards the list, the index and the byte total, which have to change together.
 */
#include "views/browse/ThumbnailCache.h"

#include <QMutexLocker>

ThumbnailCache::ThumbnailCache(qsizetype maxEntries, qint64 maxBytes) : m_maxEntries(maxEntries), m_maxBytes(maxBytes) {}

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

std::optional<QImage> ThumbnailCache::find(const QString &key)
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return std::nullopt;
    // Splicing relinks the node, so the iterator stored in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, *it);
    return (*it)->image;
}

bool ThumbnailCache::contains(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_index.contains(key);
}

void ThumbnailCache::insert(const QString &key, const QImage &image)
{
    const qint64 size = image.sizeInBytes();
    const QMutexLocker lock(&m_mutex);
    // The old entry goes before the size check, so a null or oversized picture still clears its
    // key.
    if (const auto it = m_index.constFind(key); it != m_index.cend()) {
        m_bytes -= (*it)->bytes;
        m_entries.erase(*it);
        m_index.remove(key);
    }
    if (image.isNull() || size > m_maxBytes)
        return;
    m_entries.push_front(Entry{key, image, size});
    m_index.insert(key, m_entries.begin());
    m_bytes += size;
    evictLocked();
}

qsizetype ThumbnailCache::removeIf(const std::function<bool(const QString &key)> &test)
{
    std::list<Entry> removed;
    {
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const auto next = std::next(it);
            // The test runs under the non-recursive lock, so it must not call back into this
            // cache.
            if (test(it->key)) {
                m_bytes -= it->bytes;
                m_index.remove(it->key);
                removed.splice(removed.end(), m_entries, it);
            }
            // After the splice the iterator belongs to the other list, so the walk resumes from
            // the successor taken earlier.
            it = next;
        }
    }
    // The pictures are let go once the lock is released.
    return qsizetype(removed.size());
}

void ThumbnailCache::evictLocked()
{
    while (!m_entries.empty() && (qsizetype(m_entries.size()) > m_maxEntries || m_bytes > m_maxBytes)) {
        const Entry &last = m_entries.back();
        // The entry's size and key are needed before pop_back() destroys it.
        m_bytes -= last.bytes;
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

qsizetype ThumbnailCache::count() const
{
    const QMutexLocker lock(&m_mutex);
    return m_index.size();
}

qint64 ThumbnailCache::bytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_bytes;
}
