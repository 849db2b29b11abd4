#include "disk/JpegPictureReader.h"

#include "disk/ExifInfo.h"
#include "disk/PicturePages.h"
#include "disk/RowShrinker.h"

#include <QIODevice>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs stdio's declarations first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int sourceChunk = 64 * 1024;
constexpr int exifAtMost = 0xFFFF;
// libjpeg's tables, its source buffer and the pieces of its state that do not grow with the picture.
constexpr qint64 jpegFixedBytes = qint64(512) * 1024;

} // namespace

// Everything libjpeg touches lives here, off the stack of the function that calls setjmp: a
// longjmp out of libjpeg then leaves nothing half-made behind it.
struct JpegPictureReader::Decompressor
{
    struct Source
    {
        jpeg_source_mgr manager;
        QIODevice *device = nullptr;
        bool ranOut = false; // the file ended before the decoder did
        JOCTET buffer[sourceChunk];
    };
    struct Errors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX] = {};
    };

    jpeg_decompress_struct info;
    Errors errors;
    Source source;
    bool created = false;
    // The first EXIF segment, as the header reading met it.
    unsigned char exif[exifAtMost];
    int exifLength = 0;
    std::vector<JOCTET> row; // one decoded row, for rows that are shrunk or converted

    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }

    static void fail(j_common_ptr info)
    {
        auto *errors = reinterpret_cast<Errors *>(info->err);
        (*info->err->format_message)(info, errors->message);
        std::longjmp(errors->jump, 1);
    }

    // Warnings (corrupt data, stray bytes) leave the picture as libjpeg makes it, as every viewer
    // shows it.
    static void warn(j_common_ptr info, int level)
    {
        if (level < 0)
            ++info->err->num_warnings;
    }

    static void silent(j_common_ptr) {}

    static void startSource(j_decompress_ptr) {}

    static boolean fill(j_decompress_ptr info)
    {
        auto *source = reinterpret_cast<Source *>(info->src);
        qint64 count = source->device->read(reinterpret_cast<char *>(source->buffer), sourceChunk);
        if (count <= 0) {
            // An end of image in place of what is missing: libjpeg then ends the picture in grey.
            const bool first = !source->ranOut;
            source->ranOut = true;
            if (first)
                WARNMS(info, JWRN_JPEG_EOF);
            source->buffer[0] = JOCTET(0xFF);
            source->buffer[1] = JOCTET(JPEG_EOI);
            count = 2;
        }
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = size_t(count);
        return TRUE;
    }

    static void skip(j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;
        auto *source = reinterpret_cast<Source *>(info->src);
        if (size_t(count) <= source->manager.bytes_in_buffer) {
            source->manager.next_input_byte += count;
            source->manager.bytes_in_buffer -= size_t(count);
            return;
        }
        const qint64 beyond = qint64(count) - qint64(source->manager.bytes_in_buffer);
        source->manager.bytes_in_buffer = 0;
        // Past the end, the next read finds nothing and the file counts as ended early.
        source->device->skip(beyond);
    }

    static void endSource(j_decompress_ptr) {}

    static int nextByte(j_decompress_ptr info)
    {
        jpeg_source_mgr *source = info->src;
        if (source->bytes_in_buffer == 0)
            (*source->fill_input_buffer)(info);
        --source->bytes_in_buffer;
        return GETJOCTET(*source->next_input_byte++);
    }

    // An APP1 segment: the first that holds EXIF is kept (at most one segment's worth), the others
    // are passed over.
    static boolean readApp1(j_decompress_ptr info)
    {
        auto *self = static_cast<Decompressor *>(info->client_data);
        const int high = nextByte(info);
        long remaining = long((high << 8) | nextByte(info)) - 2;
        const bool keep = self->exifLength == 0;
        int kept = 0;
        static const unsigned char signature[] = {'E', 'x', 'i', 'f', 0, 0};
        while (remaining > 0 && keep && kept < exifAtMost) {
            const int byte = nextByte(info);
            --remaining;
            self->exif[kept++] = static_cast<unsigned char>(byte);
            if (kept <= int(sizeof signature) && self->exif[kept - 1] != signature[kept - 1]) {
                kept = 0;
                break;
            }
        }
        if (keep && kept > int(sizeof signature))
            self->exifLength = kept;
        if (remaining > 0)
            (*info->src->skip_input_data)(info, remaining);
        return TRUE;
    }
};

JpegPictureReader::JpegPictureReader(QIODevice &device) : PictureReader(device), m_jpeg(std::make_unique<Decompressor>())
{
}

JpegPictureReader::~JpegPictureReader() = default;

bool JpegPictureReader::readHeader(QString *why)
{
    Decompressor &d = *m_jpeg;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = &Decompressor::fail;
    d.errors.manager.emit_message = &Decompressor::warn;
    d.errors.manager.output_message = &Decompressor::silent;
    d.source.device = &m_device;
    d.source.manager.init_source = &Decompressor::startSource;
    d.source.manager.fill_input_buffer = &Decompressor::fill;
    d.source.manager.skip_input_data = &Decompressor::skip;
    d.source.manager.resync_to_restart = &jpeg_resync_to_restart;
    d.source.manager.term_source = &Decompressor::endSource;
    d.source.manager.bytes_in_buffer = 0;
    d.source.manager.next_input_byte = nullptr;
    if (setjmp(d.errors.jump)) {
        *why = QString::fromLocal8Bit(d.errors.message);
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.client_data = &d;
    d.info.src = &d.source.manager;
    jpeg_set_marker_processor(&d.info, JPEG_APP0 + 1, &Decompressor::readApp1);
    jpeg_read_header(&d.info, TRUE);

    const jpeg_decompress_struct &info = d.info;
    m_size = QSize(int(std::min<JDIMENSION>(info.image_width, JDIMENSION(INT_MAX))),
                   int(std::min<JDIMENSION>(info.image_height, JDIMENSION(INT_MAX))));
    m_components = info.num_components;
    m_gray = info.jpeg_color_space == JCS_GRAYSCALE;
    m_cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Progressive, or the colours in scans of their own: libjpeg keeps every coefficient of the
    // whole picture (64 of 2 bytes a block), whatever size it is asked to decode at.
    const bool wholeBuffer = info.progressive_mode || info.comps_in_scan < info.num_components;
    m_coefficientBytes = 0;
    m_maxRowsPerGroup = 1;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        const qint64 h = std::max(component.h_samp_factor, 1);
        const qint64 v = std::max(component.v_samp_factor, 1);
        m_maxRowsPerGroup = std::max(m_maxRowsPerGroup, int(v) * DCTSIZE);
        if (wholeBuffer) {
            const qint64 across = (qint64(component.width_in_blocks) + h - 1) / h * h;
            const qint64 down = (qint64(component.height_in_blocks) + v - 1) / v * v;
            m_coefficientBytes += across * down * qint64(sizeof(JBLOCK));
        }
    }
    // Huffman coding gives every block at least one code of at least one bit (its DC difference): a
    // file shorter than that cannot hold the picture it declares (a decompression bomb's few
    // kilobytes). Arithmetic coding has no such floor.
    const qint64 fileBytes = m_device.size() - m_start;
    qint64 blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += qint64(info.comp_info[c].width_in_blocks) * qint64(info.comp_info[c].height_in_blocks);
    if (!info.arith_code && fileBytes < blocks / 8) {
        m_damage = QStringLiteral("%1 KB of data cannot hold a picture of %2×%3 pixels")
                       .arg((fileBytes + 1023) / 1024)
                       .arg(m_size.width())
                       .arg(m_size.height());
    }
    if (d.exifLength > 0) {
        m_exif = QByteArray(reinterpret_cast<const char *>(d.exif), d.exifLength);
        m_transformation = transformationOf(ExifInfo::read(m_exif).orientation);
    }
    return true;
}

int JpegPictureReader::eighthsFor(QSize stored, QSize target)
{
    if (target.isEmpty() || target.width() >= stored.width() || target.height() >= stored.height())
        return 8;
    const double factor = std::min(double(stored.width()) / target.width(), double(stored.height()) / target.height());
    return std::clamp(int(std::ceil(8.0 / factor)), 1, 8);
}

QSize JpegPictureReader::scaledSize(int eighths) const
{
    return {int((qint64(m_size.width()) * eighths + 7) / 8), int((qint64(m_size.height()) * eighths + 7) / 8)};
}

qint64 JpegPictureReader::cost(QSize target) const
{
    const QSize decoded = scaledSize(eighthsFor(m_size, target));
    // A few groups of rows of every component for the upsampling and the colour conversion, and the
    // row handed over.
    const qint64 rows = qint64(decoded.width() + 2 * DCTSIZE) * std::max(m_components, 4) * m_maxRowsPerGroup * 4;
    const qint64 decoder = jpegFixedBytes + m_coefficientBytes + rows + qint64(decoded.width()) * 4;
    if (target == m_size)
        return decoder + pictureBytes(m_size, m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    return decoder + RowShrinker::bytesFor(decoded, target);
}

QImage::Format JpegPictureReader::madeFormat(QSize target) const
{
    return target == m_size && m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
}

bool JpegPictureReader::cutShort() const
{
    return m_jpeg->source.ranOut;
}

QImage JpegPictureReader::decode(QSize target, qint64 limit, QString *why)
{
    Decompressor &d = *m_jpeg;
    if (!d.created) {
        *why = QStringLiteral("the header was not read");
        return {};
    }
    const bool whole = target == m_size;
    const int eighths = whole ? 8 : eighthsFor(m_size, target);
    const QSize decoded = scaledSize(eighths);
    d.info.scale_num = unsigned(eighths);
    d.info.scale_denom = 8;
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    // A full-size grey picture stays grey; everything else comes as 32-bit pixels, CMYK converted.
    d.info.out_color_space = m_gray ? JCS_GRAYSCALE : m_cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    d.info.mem->max_memory_to_use = long(std::min<qint64>(limit, qint64(LONG_MAX)));
    QImage picture;
    std::unique_ptr<RowShrinker> shrinker;
    if (whole)
        picture = PicturePages::make(decoded, m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    else
        shrinker = std::make_unique<RowShrinker>(decoded, target, false);
    if (whole && picture.isNull()) {
        *why = QStringLiteral("no memory for a picture of %1×%2 pixels").arg(decoded.width()).arg(decoded.height());
        return {};
    }
    d.row.assign(size_t(decoded.width()) * 4 + 16, 0);
    if (!readRows(whole ? &picture : nullptr, shrinker.get())) {
        *why = QString::fromLocal8Bit(d.errors.message);
        return {};
    }
    return whole ? picture : shrinker->take();
}

// Only libjpeg's calls and plain members here, between the setjmp and any longjmp.
bool JpegPictureReader::readRows(QImage *whole, RowShrinker *shrinker)
{
    Decompressor &d = *m_jpeg;
    if (setjmp(d.errors.jump))
        return false;
    jpeg_start_decompress(&d.info);
    const JDIMENSION width = d.info.output_width;
    JOCTET *row = d.row.data();
    auto *rgb = reinterpret_cast<QRgb *>(row);
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        const bool direct = whole && !m_cmyk;
        JSAMPROW target = direct ? whole->scanLine(y) : row;
        if (jpeg_read_scanlines(&d.info, &target, 1) != 1)
            break;
        if (direct)
            continue;
        if (m_cmyk) {
            // Adobe's inverted CMYK, as Qt reads it: every colour scaled by the black.
            QRgb *out = whole ? reinterpret_cast<QRgb *>(whole->scanLine(y)) : rgb;
            for (JDIMENSION x = 0; x < width; ++x) {
                const JOCTET *in = row + 4 * x;
                const int k = in[3];
                out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
            }
        } else if (m_gray) {
            for (JDIMENSION x = width; x-- > 0;)
                rgb[x] = qRgb(row[x], row[x], row[x]);
        }
        if (shrinker)
            shrinker->addRow(rgb);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}
