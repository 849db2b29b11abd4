/*
 * Lends malloc'ed pixel memory to QImages and takes it back through QImage's cleanup function. A
 * lease goes with each picture until its last copy is gone; the buffer then joins the free list,
 * which is trimmed to the byte cap. The mutex guards that list and its counters, while malloc and
 * free run outside it.
 */
#include "views/browse/ThumbnailBuffers.h"

#include <QMutexLocker>

#include <cstdlib>

// The strong reference keeps the pool from being destroyed while a picture still uses its memory.
struct ThumbnailBuffers::Lease {
    std::shared_ptr<ThumbnailBuffers> owner;
    Buffer buffer;
};

std::shared_ptr<ThumbnailBuffers> ThumbnailBuffers::create(qint64 maxBytes)
{
    std::shared_ptr<ThumbnailBuffers> buffers(new ThumbnailBuffers(maxBytes));
    // Held weakly, since a shared pointer to itself would keep the pool alive forever.
    buffers->m_self = buffers;
    return buffers;
}

ThumbnailBuffers::~ThumbnailBuffers()
{
    release();
}

QImage ThumbnailBuffers::image(const QSize &size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || format == QImage::Format_Invalid || depth % 8 != 0)
        return {};
    // Rows aligned to 4 bytes, as QImage's own.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * (depth / 8) + 3) & ~qsizetype(3);
    // A row of 101 pixels at 3 bytes takes 303 bytes, padded to 304; ten rows need 3040.
    const qsizetype bytes = bytesPerLine * size.height();
    Buffer buffer;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_free.rbegin(); it != m_free.rend(); ++it) {
            if (it->bytes == bytes) {
                buffer = *it;
                // A reverse iterator's base() is one element further on, hence the step before
                // erasing.
                m_free.erase(std::next(it).base());
                m_freeBytes -= bytes;
                ++m_reused;
                break;
            }
        }
    }
    if (!buffer.data) {
        buffer.data = static_cast<uchar *>(std::malloc(size_t(bytes)));
        buffer.bytes = bytes;
        if (!buffer.data)
            return {};
    }
    auto *lease = new Lease{m_self.lock(), buffer};
    return QImage(buffer.data, size.width(), size.height(), bytesPerLine, format, &ThumbnailBuffers::giveBack, lease);
}

void ThumbnailBuffers::giveBack(void *info)
{
    std::unique_ptr<Lease> lease(static_cast<Lease *>(info));
    // If the lease holds the last reference, the pool goes only after keep() returns, and its
    // destructor frees this buffer.
    lease->owner->keep(lease->buffer);
}

void ThumbnailBuffers::keep(Buffer buffer)
{
    std::vector<Buffer> dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_free.push_back(buffer);
        m_freeBytes += buffer.bytes;
        while (m_freeBytes > m_maxBytes && !m_free.empty()) {
            dropped.push_back(m_free.front());
            m_freeBytes -= m_free.front().bytes;
            m_free.erase(m_free.begin());
        }
    }
    for (const Buffer &gone : dropped)
        std::free(gone.data);
}

void ThumbnailBuffers::release()
{
    std::vector<Buffer> kept;
    {
        QMutexLocker lock(&m_mutex);
        kept.swap(m_free);
        m_freeBytes = 0;
    }
    for (const Buffer &gone : kept)
        std::free(gone.data);
}

qint64 ThumbnailBuffers::freeBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_freeBytes;
}

qint64 ThumbnailBuffers::reused() const
{
    QMutexLocker lock(&m_mutex);
    return m_reused;
}
