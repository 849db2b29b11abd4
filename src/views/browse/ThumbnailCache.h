#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <functional>
#include <list>
#include <optional>

// Decoded thumbnails by request key, shared by every thumbnail of the process and safe to use from
// any thread. It holds at most `maxEntries` pictures and `maxBytes` of pixels (QImage::sizeInBytes),
// dropping the least recently used first: a count limit alone could hold gigabytes of 2048-px
// pictures.
class ThumbnailCache {
public:
    static constexpr qsizetype defaultMaxEntries = 2000;
    // Room for the pages a culler steps back over: some 140 reviewer pictures of 768 px, 1,300 grid
    // thumbnails of 256 px.
    static constexpr qint64 defaultMaxBytes = qint64(256) * 1024 * 1024;

    explicit ThumbnailCache(qsizetype maxEntries = defaultMaxEntries, qint64 maxBytes = defaultMaxBytes);
    ThumbnailCache(const ThumbnailCache &) = delete;
    ThumbnailCache &operator=(const ThumbnailCache &) = delete;

    // The process-wide cache.
    static ThumbnailCache &shared();

    // The picture under the key, which becomes the most recently used.
    std::optional<QImage> find(const QString &key);
    bool contains(const QString &key) const;
    // Stores or replaces the picture; a picture larger than the whole byte cap is not kept.
    void insert(const QString &key, const QImage &image);
    // Drops every picture whose key passes the test; answers how many went.
    qsizetype removeIf(const std::function<bool(const QString &key)> &test);

    qsizetype count() const;
    qint64 bytes() const;
    qsizetype maxEntries() const { return m_maxEntries; }
    qint64 maxBytes() const { return m_maxBytes; }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 bytes = 0;
    };
    void evictLocked();

    const qsizetype m_maxEntries;
    const qint64 m_maxBytes;
    mutable QMutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};
