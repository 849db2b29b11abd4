#include "disk/DecodeBounds.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>

namespace DecodeBounds {
namespace {

// What a JPEG's frame header declares, and whether its decoder keeps the whole picture's
// coefficients (progressive, or colours in separate scans).
struct JpegFrame
{
    QSize size;
    qint64 coefficientBytes = 0;
    bool wholeBuffer = false;
};

bool readExactly(QIODevice &device, char *data, qint64 count)
{
    return device.read(data, count) == count;
}

int be16(const unsigned char *data)
{
    return (int(data[0]) << 8) | data[1];
}

bool isFrameStart(unsigned char code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks the segments up to the first scan; none when the bytes are no JPEG or end before it.
std::optional<JpegFrame> jpegFrame(QIODevice &device)
{
    unsigned char head[2];
    if (!readExactly(device, reinterpret_cast<char *>(head), 2) || head[0] != 0xFF || head[1] != 0xD8)
        return std::nullopt;
    std::optional<JpegFrame> frame;
    int components = 0;
    for (int segments = 0; segments < 4096; ++segments) {
        unsigned char marker[4];
        if (!readExactly(device, reinterpret_cast<char *>(marker), 2) || marker[0] != 0xFF)
            return frame;
        while (marker[1] == 0xFF) { // fill bytes
            if (!readExactly(device, reinterpret_cast<char *>(marker + 1), 1))
                return frame;
        }
        const unsigned char code = marker[1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (code == 0xD9 || !readExactly(device, reinterpret_cast<char *>(marker + 2), 2))
            return frame;
        const int length = be16(marker + 2);
        if (length < 2)
            return frame;
        if (isFrameStart(code) || code == 0xDA) {
            QByteArray body(length - 2, Qt::Uninitialized);
            if (!readExactly(device, body.data(), body.size()))
                return frame;
            const auto *data = reinterpret_cast<const unsigned char *>(body.constData());
            if (code == 0xDA) {
                // A first scan with fewer colours than the frame: more scans follow.
                if (frame && !body.isEmpty() && data[0] < components)
                    frame->wholeBuffer = true;
                return frame;
            }
            if (body.size() < 6)
                return frame;
            JpegFrame found;
            const int height = be16(data + 1);
            const int width = be16(data + 3);
            components = data[5];
            found.size = QSize(width, height);
            // Progressive and lossless frames (and the arithmetic ones of each) keep every coefficient.
            found.wholeBuffer = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
            int maxH = 1;
            int maxV = 1;
            for (int c = 0; c < components && 6 + c * 3 + 2 < body.size(); ++c) {
                maxH = std::max(maxH, data[6 + c * 3 + 1] >> 4);
                maxV = std::max(maxV, data[6 + c * 3 + 1] & 0x0F);
            }
            for (int c = 0; c < components && 6 + c * 3 + 2 < body.size(); ++c) {
                const int h = std::max(1, data[6 + c * 3 + 1] >> 4);
                const int v = std::max(1, data[6 + c * 3 + 1] & 0x0F);
                // Blocks of the component, padded to whole units, 64 coefficients of 2 bytes each.
                const qint64 across = (qint64(std::ceil(double(width) * h / maxH)) + 8 * maxH - 1) / 8;
                const qint64 down = (qint64(std::ceil(double(height) * v / maxV)) + 8 * maxV - 1) / 8;
                found.coefficientBytes += across * down * 128;
            }
            frame = found;
            continue;
        }
        if (!device.skip(length - 2))
            return frame;
    }
    return frame;
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

QString refusal(QIODevice &device, qint64 fileBytes, int target, qint64 budget)
{
    const qint64 start = device.pos();
    std::optional<JpegFrame> jpeg = jpegFrame(device);
    device.seek(start);
    QSize size;
    qint64 bytesPerPixel = 4;
    if (jpeg) {
        size = jpeg->size;
    } else {
        QImageReader reader(&device);
        size = reader.size();
        // Asked only of a picture whose header was read: a reader that failed may answer anything.
        const QImage::Format format = size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
        if (format > QImage::Format_Invalid && format < QImage::NImageFormats)
            bytesPerPixel = std::max<qint64>(4, QImage::toPixelFormat(format).bitsPerPixel() / 8);
        device.seek(start);
    }
    // Left to the decoder, which says what is wrong.
    if (!size.isValid() || size.isEmpty())
        return {};
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPixels) {
        return QStringLiteral("too large to decode (%1×%2 pixels, at most %3 million)")
            .arg(size.width()).arg(size.height()).arg(maxPixels / 1000000);
    }
    const int longSide = std::max(size.width(), size.height());
    const bool scaled = target > 0 && longSide > target;
    qint64 decoded = 0;
    if (jpeg && scaled) {
        // Qt asks libjpeg for the smallest eighth that still covers the size asked for.
        const double factor = double(longSide) / target;
        const double eighths = std::clamp(std::ceil(8.0 / factor), 1.0, 8.0) / 8.0;
        decoded = qint64(std::ceil(size.width() * eighths)) * qint64(std::ceil(size.height() * eighths)) * 4;
    } else {
        decoded = pixels * bytesPerPixel;
    }
    // The picture made of it: the reduced one, or at full size a turned copy and the file written.
    const qint64 made = scaled ? qint64(target) * target * 4 : 2 * pixels * 4;
    const qint64 needed = fileBytes + (jpeg && jpeg->wholeBuffer ? jpeg->coefficientBytes : 0) + decoded + made;
    if (needed > budget) {
        return QStringLiteral("too large to decode (%1×%2 pixels would take about %3, at most %4)")
            .arg(size.width()).arg(size.height()).arg(megabytes(needed), megabytes(budget));
    }
    return {};
}

void limitAnalysis(QImageReader &reader)
{
    reader.setAllocationLimit(int(analysisBudget >> 20));
}

} // namespace DecodeBounds
