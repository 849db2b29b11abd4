#include "disk/PngPictureReader.h"

#include "disk/QtPictureReader.h"
#include "disk/RowShrinker.h"

#include <QIODevice>

#include <algorithm>
#include <vector>

#include <png.h>

namespace {

// zlib's window and state, and libpng's own small buffers.
constexpr qint64 pngFixedBytes = qint64(512) * 1024;

} // namespace

// libpng's state, off the stack of the functions that call setjmp.
struct PngPictureReader::Decompressor
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice *device = nullptr;
    char message[256] = {};
    std::vector<png_byte> row;

    ~Decompressor()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }

    static void fail(png_structp png, png_const_charp message)
    {
        auto *self = static_cast<Decompressor *>(png_get_error_ptr(png));
        qstrncpy(self->message, message ? message : "unknown error", sizeof self->message);
        png_longjmp(png, 1);
    }

    static void warn(png_structp, png_const_charp) {}

    static void read(png_structp png, png_bytep data, png_size_t length)
    {
        auto *self = static_cast<Decompressor *>(png_get_io_ptr(png));
        if (self->device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
            png_error(png, "the file ends before its picture does");
    }
};

PngPictureReader::PngPictureReader(QIODevice &device)
    : PictureReader(device), m_png(std::make_unique<Decompressor>()), m_whole(std::make_unique<QtPictureReader>(device))
{
}

PngPictureReader::~PngPictureReader() = default;

bool PngPictureReader::readHeader(QString *why)
{
    Decompressor &d = *m_png;
    d.device = &m_device;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, &Decompressor::fail, &Decompressor::warn);
    if (d.png)
        d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        *why = QStringLiteral("no memory for the PNG decoder");
        return false;
    }
    png_set_read_fn(d.png, &d, &Decompressor::read);
    if (setjmp(png_jmpbuf(d.png))) {
        *why = QString::fromLocal8Bit(d.message);
        return false;
    }
    png_read_info(d.png, d.info);
    m_size = QSize(int(std::min<png_uint_32>(png_get_image_width(d.png, d.info), PNG_UINT_31_MAX)),
                   int(std::min<png_uint_32>(png_get_image_height(d.png, d.info), PNG_UINT_31_MAX)));
    m_interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    m_alpha = (png_get_color_type(d.png, d.info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    m_storedRowBytes = qint64(png_get_rowbytes(d.png, d.info));
    m_resumeAt = m_device.pos();
    // Qt's reading of the same header, for the whole decode.
    if (!m_whole->readHeader(why))
        return false;
    return m_device.seek(m_resumeAt);
}

bool PngPictureReader::rowsWanted(QSize target) const
{
    return target != m_size && !m_interlaced;
}

qint64 PngPictureReader::cost(QSize target) const
{
    if (!rowsWanted(target))
        return pngFixedBytes + m_whole->cost(target);
    // The row read and the one before it (the filters look back), the row made of them.
    return pngFixedBytes + 2 * m_storedRowBytes + qint64(m_size.width()) * 4 + RowShrinker::bytesFor(m_size, target);
}

QImage::Format PngPictureReader::madeFormat(QSize target) const
{
    return rowsWanted(target) ? RowShrinker::formatFor(m_alpha) : m_whole->madeFormat(target);
}

QImage PngPictureReader::decode(QSize target, qint64 limit, QString *why)
{
    if (!rowsWanted(target))
        return m_whole->decode(target, limit, why);
    Decompressor &d = *m_png;
    if (!d.png || !m_device.seek(m_resumeAt)) {
        *why = QStringLiteral("the header was not read");
        return {};
    }
    d.row.assign(size_t(m_size.width()) * 4 + 16, 0);
    RowShrinker shrinker(m_size, target, m_alpha);
    if (!readRows(shrinker)) {
        *why = QString::fromLocal8Bit(d.message);
        return {};
    }
    return shrinker.take();
}

// Only libpng's calls and plain members here, between the setjmp and any longjmp.
bool PngPictureReader::readRows(RowShrinker &shrinker)
{
    Decompressor &d = *m_png;
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    // Every kind of pixel as 8-bit BGRA: palettes and low depths expanded, 16 bits scaled down,
    // grey spread to the colours, a filler where there is no alpha.
    png_set_expand(d.png);
    png_set_scale_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_bgr(d.png);
    if (!m_alpha)
        png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d.png, d.info);
    if (png_get_rowbytes(d.png, d.info) != size_t(m_size.width()) * 4)
        png_error(d.png, "unexpected row layout");
    const auto *row = reinterpret_cast<const QRgb *>(d.row.data());
    for (int y = 0; y < m_size.height(); ++y) {
        png_read_row(d.png, d.row.data(), nullptr);
        shrinker.addRow(row);
    }
    return true;
}
