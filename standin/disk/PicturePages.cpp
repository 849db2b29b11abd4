#include "disk/PicturePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace PicturePages {
namespace {

constexpr qsizetype page = 4096;
constexpr qsizetype hugePage = qsizetype(2) << 20;
// Below this a picture comes from the heap, where freed buffers are used again.
constexpr qsizetype mappedFrom = qsizetype(1) << 20;

struct Mapping
{
    void *at = nullptr;
    size_t length = 0;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    munmap(mapping->at, mapping->length);
    delete mapping;
}

qsizetype roundedUp(qsizetype bytes, qsizetype to)
{
    return (bytes + to - 1) / to * to;
}

// Aligned to a huge page when it spans some: the system backs only whole aligned ones so.
void *mapped(size_t length)
{
    const bool huge = length >= size_t(2 * hugePage);
    const size_t asked = huge ? length + size_t(hugePage) : length;
    void *at = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    if (!huge)
        return at;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t aligned = (start + std::uintptr_t(hugePage) - 1) & ~(std::uintptr_t(hugePage) - 1);
    if (aligned > start)
        munmap(at, aligned - start);
    if (const std::uintptr_t end = aligned + length; end < start + asked)
        munmap(reinterpret_cast<void *>(end), start + asked - end);
    // Advice only: without it (or huge pages) the pages are mapped one by one.
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

} // namespace

QImage make(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = qsizetype((qint64(size.width()) * depth + 31) / 32 * 4);
    const qint64 bytes = qint64(bytesPerLine) * size.height();
    if (bytes < mappedFrom || bytes > qint64(PTRDIFF_MAX) / 2)
        return QImage(size, format);
    auto *mapping = new Mapping{nullptr, size_t(roundedUp(qsizetype(bytes), page))};
    mapping->at = mapped(mapping->length);
    if (!mapping->at) {
        delete mapping;
        return {};
    }
    // Faulted in by one call, not page by page; where the system cannot, the first touches do it.
    madvise(mapping->at, mapping->length, MADV_POPULATE_WRITE);
    return QImage(static_cast<uchar *>(mapping->at), size.width(), size.height(), bytesPerLine, format, &unmap, mapping);
}

} // namespace PicturePages
