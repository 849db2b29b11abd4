#pragma once

// Photo files at the sizes cameras and editors make them, written row by row with the formats' own
// libraries (so a 100-megapixel picture is never held whole here): JPEGs baseline or progressive,
// 4:2:0 or 4:4:4, grey or CMYK, with an EXIF orientation or stray bytes before the frame; 8- and
// 16-bit TIFFs, LZW or uncompressed, RGB, CMYK or palette, in strips or tiles; PNGs of 8 or 16 bits,
// with alpha, interlaced. The picture is a smooth colour field with fine detail over it: each pixel's
// colour is known (colourAt) so a decode can be checked against it.

#include <QByteArray>
#include <QFile>
#include <QRgb>
#include <QSize>
#include <QString>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace cameraphotos {

// The colour of a pixel: a field that runs from one corner's colour to the other's, with a little
// detail that the compressors must keep.
inline QRgb colourAt(int x, int y, QSize size, quint32 seed)
{
    const int across = int(qint64(x) * 255 / std::max(1, size.width() - 1));
    const int down = int(qint64(y) * 255 / std::max(1, size.height() - 1));
    const int detail = int(((quint32(x) * 2654435761u) ^ (quint32(y) * 40503u) ^ seed) >> 29); // 0..7
    return qRgb(std::clamp(across + detail - 4, 0, 255), std::clamp(down + detail - 4, 0, 255),
                std::clamp(int(seed % 200) + 20 + detail - 4, 0, 255));
}

struct Jpeg
{
    bool progressive = false;
    bool subsampled = true; // 4:2:0; false: 4:4:4
    bool gray = false;
    bool cmyk = false;      // inverted CMYK with an Adobe marker, as Photoshop writes it
    int quality = 85;
    int orientation = 0;    // an EXIF orientation to write; 0: none
    int junkBeforeFrame = 0; // stray bytes before the frame header, which libjpeg reads past with a warning
};

namespace detail {

inline QByteArray exifWithOrientation(int orientation)
{
    // "Exif\0\0", a little-endian TIFF header and one directory with one entry.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif.append(char(orientation)).append('\0').append("\0\0\0\0\0\0", 6);
    return exif;
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

inline void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// Runs the encoder into `out`; false when libjpeg fails.
inline bool encodeJpeg(jpeg_compress_struct *info, JpegErrors *errors, QSize size, const Jpeg &style,
                       const std::function<QRgb(int, int)> &colour, std::vector<JSAMPLE> *row, unsigned char **out,
                       unsigned long *outSize)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, out, outSize);
    info->image_width = JDIMENSION(size.width());
    info->image_height = JDIMENSION(size.height());
    info->input_components = style.gray ? 1 : style.cmyk ? 4 : 3;
    info->in_color_space = style.gray ? JCS_GRAYSCALE : style.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, style.quality, TRUE);
    if (!style.gray && !style.cmyk) {
        info->comp_info[0].h_samp_factor = info->comp_info[0].v_samp_factor = style.subsampled ? 2 : 1;
        for (int c = 1; c < 3; ++c)
            info->comp_info[c].h_samp_factor = info->comp_info[c].v_samp_factor = 1;
    }
    if (style.progressive)
        jpeg_simple_progression(info);
    jpeg_start_compress(info, TRUE);
    if (style.orientation > 0) {
        const QByteArray exif = exifWithOrientation(style.orientation);
        jpeg_write_marker(info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()), unsigned(exif.size()));
    }
    row->assign(size_t(size.width()) * 4, 0);
    while (info->next_scanline < info->image_height) {
        const int y = int(info->next_scanline);
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = colour(x, y);
            JSAMPLE *p = row->data() + size_t(x) * size_t(info->input_components);
            if (style.gray) {
                p[0] = JSAMPLE(qGray(c));
            } else if (style.cmyk) {
                // Inverted inks with no black: the stored values are the colour itself.
                p[0] = JSAMPLE(qRed(c));
                p[1] = JSAMPLE(qGreen(c));
                p[2] = JSAMPLE(qBlue(c));
                p[3] = 255;
            } else {
                p[0] = JSAMPLE(qRed(c));
                p[1] = JSAMPLE(qGreen(c));
                p[2] = JSAMPLE(qBlue(c));
            }
        }
        JSAMPROW rows[] = {row->data()};
        jpeg_write_scanlines(info, rows, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace detail

// The JPEG's bytes, each pixel's colour asked of `colour`; empty when it could not be made.
inline QByteArray jpeg(QSize size, const Jpeg &style, const std::function<QRgb(int x, int y)> &colour)
{
    jpeg_compress_struct info{};
    detail::JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &detail::jpegFailed;
    std::vector<JSAMPLE> row;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool made = detail::encodeJpeg(&info, &errors, size, style, colour, &row, &out, &outSize);
    jpeg_destroy_compress(&info);
    QByteArray bytes = made ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize)) : QByteArray();
    std::free(out);
    if (style.junkBeforeFrame > 0 && !bytes.isEmpty()) {
        const QByteArray frame = style.progressive ? QByteArray("\xFF\xC2", 2) : QByteArray("\xFF\xC0", 2);
        const qsizetype at = bytes.indexOf(frame);
        if (at < 0)
            return {};
        bytes.insert(at, QByteArray(style.junkBeforeFrame, '\0'));
    }
    return bytes;
}

// The JPEG's bytes of the colour field made from `seed`.
inline QByteArray jpeg(QSize size, const Jpeg &style, quint32 seed = 1)
{
    return jpeg(size, style, [size, seed](int x, int y) { return colourAt(x, y, size, seed); });
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool writeJpeg(const QString &path, QSize size, const Jpeg &style, quint32 seed = 1)
{
    return writeBytes(path, jpeg(size, style, seed));
}

struct Tiff
{
    int bits = 8;       // 8 or 16
    bool lzw = true;    // else uncompressed
    bool cmyk = false;
    bool palette = false; // 8-bit indices into a palette of greys
    bool alpha = false;
    int tile = 0;       // tiles of this side; 0: strips
    int orientation = 1;
};

inline bool writeTiff(const QString &path, QSize size, const Tiff &style, quint32 seed = 1)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    const int colours = style.palette ? 1 : style.cmyk ? 4 : 3;
    const int samples = colours + (style.alpha ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(style.palette ? 8 : style.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, style.palette ? PHOTOMETRIC_PALETTE : style.cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, style.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(style.orientation));
    if (style.alpha) {
        const uint16_t kinds[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), kinds);
    }
    std::vector<uint16_t> greys(256);
    if (style.palette) {
        for (int i = 0; i < 256; ++i)
            greys[size_t(i)] = uint16_t(i * 257);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, greys.data(), greys.data(), greys.data());
    }
    const int bytesPerSample = style.palette ? 1 : style.bits / 8;
    // One row of samples at x, as the style stores them.
    const auto fill = [&](unsigned char *out, int y, int fromX, int count) {
        for (int i = 0; i < count; ++i) {
            const int x = fromX + i;
            const QRgb c = x < size.width() && y < size.height() ? colourAt(x, y, size, seed) : 0;
            int values[5] = {qRed(c), qGreen(c), qBlue(c), 0, 255};
            if (style.palette)
                values[0] = qGray(c);
            else if (style.cmyk)
                values[0] = 255 - qRed(c), values[1] = 255 - qGreen(c), values[2] = 255 - qBlue(c), values[3] = 0;
            for (int s = 0; s < samples; ++s) {
                const int v = s == colours ? 255 : values[s];
                unsigned char *at = out + (size_t(i) * size_t(samples) + size_t(s)) * size_t(bytesPerSample);
                if (bytesPerSample == 2)
                    *reinterpret_cast<uint16_t *>(at) = uint16_t(v * 257);
                else
                    *at = static_cast<unsigned char>(v);
            }
        }
    };
    bool ok = true;
    if (style.tile > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(style.tile));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(style.tile));
        std::vector<unsigned char> tile(size_t(TIFFTileSize(tiff)));
        for (int ty = 0; ok && ty < size.height(); ty += style.tile) {
            for (int tx = 0; ok && tx < size.width(); tx += style.tile) {
                for (int r = 0; r < style.tile; ++r)
                    fill(tile.data() + size_t(r) * size_t(style.tile) * size_t(samples) * size_t(bytesPerSample), ty + r, tx, style.tile);
                ok = TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<unsigned char> line(size_t(TIFFScanlineSize(tiff)));
        for (int y = 0; ok && y < size.height(); ++y) {
            fill(line.data(), y, 0, size.width());
            ok = TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tiff);
    return ok;
}

struct Png
{
    int bits = 8; // 8 or 16
    bool alpha = false;
    bool interlaced = false;
};

namespace detail {

inline void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

inline bool encodePng(png_structp png, png_infop info, std::FILE *out, QSize size, const Png &style, quint32 seed,
                      std::vector<unsigned char> *row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), style.bits,
                 style.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 style.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (style.bits == 16)
        png_set_swap(png);
    const int samples = style.alpha ? 4 : 3;
    const int bytes = style.bits / 8;
    row->assign(size_t(size.width()) * size_t(samples * bytes), 0);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb c = colourAt(x, y, size, seed);
                const int values[4] = {qRed(c), qGreen(c), qBlue(c), 255};
                for (int s = 0; s < samples; ++s) {
                    unsigned char *at = row->data() + (size_t(x) * size_t(samples) + size_t(s)) * size_t(bytes);
                    if (bytes == 2)
                        *reinterpret_cast<uint16_t *>(at) = uint16_t(values[s] * 257);
                    else
                        *at = static_cast<unsigned char>(values[s]);
                }
            }
            png_write_row(png, row->data());
        }
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace detail

inline bool writePng(const QString &path, QSize size, const Png &style, quint32 seed = 1)
{
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &detail::pngFailed, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<unsigned char> row;
    const bool made = png && info && detail::encodePng(png, info, out, size, style, seed, &row);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 && made;
}

} // namespace cameraphotos
