/*
 * Decodes TIFFs along two paths, chosen by rowsWanted from what readHeader recorded. A reduced
 * picture in a supported layout is reopened with libtiff, turned scanline by scanline into
 * straight-alpha QRgb rows and fed to a RowShrinker; everything else goes to the QtPictureReader
 * on the same device. readHeader has to run first, since cost, madeFormat and decode rest on its
 * fields. Each libtiff handle lives in a File, which maps libtiff's offsets onto the device and
 * keeps its first error message.
 */
#include "disk/TiffPictureReader.h"

#include "disk/QtPictureReader.h"
#include "disk/RowShrinker.h"

#include <QIODevice>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace {

// libtiff's codec state and directory.
constexpr qint64 tiffFixedBytes = qint64(1) << 20;
// What reading the header may allocate at once: the tag arrays of a picture of many strips.
constexpr qint64 headerAllocationLimit = qint64(16) << 20;
// Past this many strips their sizes are not looked at one by one: the whole file counts.
constexpr uint32_t maxPiecesLooked = 4'000'000;

} // namespace

// An open libtiff handle reading the device from the picture's first byte, with its own limit on one
// allocation and its messages kept, not printed.
struct TiffPictureReader::File
{
    // Opening already reads the first directory, so the allocation limit and the handlers have to
    // be in the options beforehand. A failed seek or open leaves tiff null, which callers check
    // before use.
    File(QIODevice &device, qint64 start, qint64 allocationLimit) : device(device), start(start)
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(allocationLimit));
        TIFFOpenOptionsSetErrorHandlerExtR(options, &File::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &File::onWarning, this);
        if (device.seek(start))
            tiff = TIFFClientOpenExt("picture", "r", this, &File::read, &File::write, &File::seek, &File::close, &File::size,
                                     &File::map, &File::unmap, options);
        TIFFOpenOptionsFree(options);
    }
    ~File()
    {
        if (tiff)
            TIFFClose(tiff);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    QString why() const { return message[0] ? QString::fromLocal8Bit(message) : QStringLiteral("not a TIFF picture libtiff can read"); }

    QIODevice &device;
    const qint64 start;
    TIFF *tiff = nullptr;
    char message[512] = {};

private:
    // Keeps only the first message, as later ones tend to be consequences of it. Returning 1 tells
    // libtiff the error is dealt with, so its global handler is not called as well.
    static int onError(TIFF *, void *self, const char *module, const char *format, va_list arguments)
    {
        auto *file = static_cast<File *>(self);
        if (!file->message[0]) {
            char text[400];
            std::vsnprintf(text, sizeof text, format, arguments);
            std::snprintf(file->message, sizeof file->message, "%s: %s", module ? module : "libtiff", text);
        }
        return 1;
    }
    static int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    static tmsize_t read(thandle_t self, void *data, tmsize_t count)
    {
        return tmsize_t(static_cast<File *>(self)->device.read(static_cast<char *>(data), qint64(count)));
    }
    static tmsize_t write(thandle_t, void *, tmsize_t) { return 0; }
    // Offsets are relative to the picture's first byte: with start at 100, SEEK_SET to 8 moves the
    // device to 108 and returns 8. Positions before the start or past the end of the device are
    // refused.
    static toff_t seek(thandle_t self, toff_t offset, int whence)
    {
        auto *file = static_cast<File *>(self);
        qint64 to = qint64(offset);
        if (whence == SEEK_CUR)
            to += file->device.pos();
        else if (whence == SEEK_END)
            to += file->device.size();
        else
            to += file->start;
        if (to < file->start || to > file->device.size() || !file->device.seek(to))
            return toff_t(-1);
        return toff_t(to - file->start);
    }
    // The device belongs to the caller and stays open after TIFFClose.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t self)
    {
        auto *file = static_cast<File *>(self);
        return toff_t(std::max<qint64>(file->device.size() - file->start, 0));
    }
    // Zero means no memory mapping, so libtiff goes through read and seek instead.
    static int map(thandle_t, void **, toff_t *) { return 0; }
    static void unmap(thandle_t, void *, toff_t) {}
};

TiffPictureReader::TiffPictureReader(QIODevice &device) : PictureReader(device), m_whole(std::make_unique<QtPictureReader>(device))
{
}

TiffPictureReader::~TiffPictureReader() = default;

bool TiffPictureReader::readHeader(QString *why)
{
    {
        // The inner block closes this handle before Qt's reader starts moving the same device.
        File file(m_device, m_start, headerAllocationLimit);
        TIFF *tiff = file.tiff;
        uint32_t width = 0;
        uint32_t height = 0;
        // QSize holds ints, so larger dimensions are refused before the casts below.
        if (!tiff || !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
            || width == 0 || height == 0 || width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX)) {
            *why = file.why();
            return false;
        }
        m_size = QSize(int(width), int(height));
        uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, orientation = 1;
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        // Without the tag the sample count decides: three or more are taken as RGB, fewer as grey
        // with black at zero.
        if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        m_bitsPerSample = bits;
        m_samplesPerPixel = samples;
        m_transformation = transformationOf(orientation);
        int colourSamples = 0;
        switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
            m_colours = Colours::gray;
            colourSamples = 1;
            break;
        case PHOTOMETRIC_MINISWHITE:
            m_colours = Colours::grayInverted;
            colourSamples = 1;
            break;
        case PHOTOMETRIC_RGB:
            m_colours = Colours::rgb;
            colourSamples = 3;
            break;
        case PHOTOMETRIC_SEPARATED:
            m_colours = inks == INKSET_CMYK ? Colours::cmyk : Colours::unsupported;
            colourSamples = 4;
            break;
        case PHOTOMETRIC_PALETTE:
            // Eight bits give a colour map of 256 entries, so any byte is a valid index in
            // readRows.
            m_colours = bits == 8 ? Colours::palette : Colours::unsupported;
            colourSamples = 1;
            break;
        default:
            m_colours = Colours::unsupported;
        }
        uint16_t extras = 0;
        uint16_t *extraKinds = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds) && extras > 0 && extraKinds) {
            // Only the first extra sample counts, because readRows looks for alpha directly after
            // the colour samples.
            m_alpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA;
            m_premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
        }
        // readRows relies on these conditions: whole scanlines, interleaved samples, 8 or 16
        // unsigned bits, and enough samples for every index it reads. RGB with alpha, for example,
        // needs four. Anything else is left to Qt.
        if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT
            || samples < colourSamples + (m_alpha ? 1 : 0))
            m_colours = Colours::unsupported;
        // The largest strip or tile as stored: libtiff reads one whole before decoding it.
        const uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        const qint64 fileBytes = std::max<qint64>(m_device.size() - m_start, 0);
        // With too many pieces this starts at the file's size, and the loop below does not run at
        // all.
        m_largestStrip = pieces > maxPiecesLooked ? fileBytes : 0;
        for (uint32_t piece = 0; piece < pieces && m_largestStrip < fileBytes; ++piece)
            m_largestStrip = std::max<qint64>(m_largestStrip, qint64(TIFFGetStrileByteCount(tiff, piece)));
        // Byte counts come from the file and may claim more than it holds, so the file's size is
        // the ceiling.
        m_largestStrip = std::min(m_largestStrip, fileBytes);
        m_scanlineBytes = qint64(TIFFScanlineSize64(tiff));
    }
    // Qt failing on the header is no failure if rows can be read: 1x1 stands here for any reduced
    // size. Only reduced decodes work then.
    return m_whole->readHeader(why) || rowsWanted(QSize(1, 1));
}

bool TiffPictureReader::rowsWanted(QSize target) const
{
    return target != m_size && m_colours != Colours::unsupported;
}

qint64 TiffPictureReader::cost(QSize target) const
{
    const qint64 decoder = tiffFixedBytes + m_largestStrip + 2 * m_scanlineBytes;
    if (!rowsWanted(target)) {
        // Qt reads a layout it has no rows for through an RGBA raster of the whole picture.
        return decoder + m_whole->cost(target) + (m_colours == Colours::unsupported ? pictureBytes(m_size, QImage::Format_ARGB32) : 0);
    }
    // The four bytes a pixel are the QRgb row that readRows fills for the shrinker.
    return decoder + qint64(m_size.width()) * 4 + RowShrinker::bytesFor(m_size, target);
}

QImage::Format TiffPictureReader::madeFormat(QSize target) const
{
    return rowsWanted(target) ? RowShrinker::formatFor(m_alpha) : m_whole->madeFormat(target);
}

QImage TiffPictureReader::decode(QSize target, qint64 limit, QString *why)
{
    if (!rowsWanted(target)) {
        // An invalid size means that Qt failed on the header and readHeader succeeded through the
        // rows path alone.
        if (!m_whole->size().isValid()) {
            *why = QStringLiteral("Qt cannot read this TIFF's layout");
            return {};
        }
        return m_whole->decode(target, limit, why);
    }
    // Opening reads the directory again, so the limit never drops below what readHeader was given
    // for its tag arrays.
    File file(m_device, m_start, std::max(limit, headerAllocationLimit));
    if (!file.tiff) {
        *why = file.why();
        return {};
    }
    RowShrinker shrinker(m_size, target, m_alpha);
    if (!readRows(file, shrinker, why))
        return {};
    return shrinker.take();
}

bool TiffPictureReader::readRows(File &file, RowShrinker &shrinker, QString *why) const
{
    TIFF *tiff = file.tiff;
    // The line buffer is sized from the header pass, while libtiff writes as much as this handle's
    // layout says. A longer scanline would overrun the buffer.
    if (qint64(TIFFScanlineSize64(tiff)) != m_scanlineBytes) {
        *why = QStringLiteral("the TIFF's layout changed while it was read");
        return false;
    }
    std::vector<unsigned char> line(size_t(m_scanlineBytes) + 8, 0);
    std::vector<QRgb> row(size_t(m_size.width()), 0);
    uint16_t *reds = nullptr;
    uint16_t *greens = nullptr;
    uint16_t *blues = nullptr;
    // The three tables belong to libtiff and stay valid while the file is open.
    if (m_colours == Colours::palette && !TIFFGetField(tiff, TIFFTAG_COLORMAP, &reds, &greens, &blues)) {
        *why = QStringLiteral("a palette TIFF without its palette");
        return false;
    }
    const int samples = m_samplesPerPixel;
    const bool wide = m_bitsPerSample == 16;
    // Alpha follows the colour samples: index 3 after RGB, 4 after CMYK, 1 after a single grey or
    // palette sample.
    const int alphaAt = m_colours == Colours::rgb ? 3 : m_colours == Colours::cmyk ? 4 : 1;
    for (int y = 0; y < m_size.height(); ++y) {
        // Rows are taken strictly top to bottom, as the shrinker expects and as compressed strips
        // are decoded.
        if (TIFFReadScanline(tiff, line.data(), uint32_t(y), 0) < 0) {
            *why = file.why();
            return false;
        }
        const unsigned char *bytes = line.data();
        const auto *words = reinterpret_cast<const uint16_t *>(line.data());
        // A sample as 8 bits.
        const auto at = [&](int x, int s) -> int {
            const qint64 i = qint64(x) * samples + s;
            // The high byte is kept, so 65535 becomes 255 and 32768 becomes 128. libtiff has
            // already put the words in the machine's byte order.
            return wide ? words[i] >> 8 : bytes[i];
        };
        for (int x = 0; x < m_size.width(); ++x) {
            int r = 0, g = 0, b = 0;
            switch (m_colours) {
            case Colours::gray:
                r = g = b = at(x, 0);
                break;
            case Colours::grayInverted:
                r = g = b = 255 - at(x, 0);
                break;
            case Colours::rgb:
                r = at(x, 0);
                g = at(x, 1);
                b = at(x, 2);
                break;
            case Colours::cmyk: {
                // Ink amounts: none is white.
                const int white = 255 - at(x, 3);
                // Black ink dims what the colour ink leaves: cyan 100 and black 55 give 155 * 200
                // / 255 = 121.
                r = (255 - at(x, 0)) * white / 255;
                g = (255 - at(x, 1)) * white / 255;
                b = (255 - at(x, 2)) * white / 255;
                break;
            }
            case Colours::palette: {
                const int index = bytes[qint64(x) * samples];
                // Colour map entries are 16 bits wide, so their high byte is used.
                r = reds[index] >> 8;
                g = greens[index] >> 8;
                b = blues[index] >> 8;
                break;
            }
            case Colours::unsupported:
                break;
            }
            int a = m_alpha ? at(x, alphaAt) : 255;
            // RowShrinker expects straight alpha and multiplies by it itself, so the stored
            // multiplication is undone here: red 64 at alpha 128 becomes 127. Alpha 0 would divide
            // by zero and 255 changes nothing. The cap at 255 handles colours stored larger than
            // their alpha.
            if (m_premultiplied && a > 0 && a < 255) {
                r = std::min(255, r * 255 / a);
                g = std::min(255, g * 255 / a);
                b = std::min(255, b * 255 / a);
            }
            row[size_t(x)] = qRgba(r, g, b, a);
        }
        shrinker.addRow(row.data());
    }
    return true;
}
