#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

// Pixel buffers for decoded thumbnails, handed back when the last picture using one goes and
// given to the next decode of the same byte size, so a long scroll decodes into memory the process
// already has instead of faulting in fresh pages for every picture. At most `maxBytes` of free
// buffers are kept; release() hands them all back (when the loader is idle). Safe on any thread;
// pictures made from it keep it alive.
class ThumbnailBuffers {
public:
    static constexpr qint64 defaultMaxBytes = qint64(64) * 1024 * 1024;

    // Made shared: every picture holds a reference until its buffer comes back.
    static std::shared_ptr<ThumbnailBuffers> create(qint64 maxBytes = defaultMaxBytes);
    ThumbnailBuffers(const ThumbnailBuffers &) = delete;
    ThumbnailBuffers &operator=(const ThumbnailBuffers &) = delete;
    ~ThumbnailBuffers();

    // An image of `size` and `format` whose pixels come from a kept buffer when one of that byte
    // size is free, else from a new one; its buffer comes back here when the image goes. The
    // pixels are not cleared. A null image for an empty size or a format without whole bytes.
    QImage image(const QSize &size, QImage::Format format);

    // Frees the kept buffers.
    void release();

    qint64 freeBytes() const;
    qint64 reused() const;

private:
    explicit ThumbnailBuffers(qint64 maxBytes) : m_maxBytes(maxBytes) {}
    struct Buffer {
        uchar *data = nullptr;
        qsizetype bytes = 0;
    };
    struct Lease;
    static void giveBack(void *lease);
    void keep(Buffer buffer);

    const qint64 m_maxBytes;
    std::weak_ptr<ThumbnailBuffers> m_self;
    mutable QMutex m_mutex;
    std::vector<Buffer> m_free; // oldest first
    qint64 m_freeBytes = 0;
    qint64 m_reused = 0;
};
