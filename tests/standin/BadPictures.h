#pragma once

// Small files that declare far more picture than they hold (decompression bombs), and JPEGs that
// end before their picture, for the tests and benchmarks of what an import does with bad files.

#include "PhotoFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <array>

namespace badpictures {

inline QByteArray jpegOf(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A few kilobytes of JPEG whose frame declares `width`×`height`.
inline QByteArray jpegDeclaring(int width, int height, bool progressive)
{
    QByteArray bytes = jpegOf(fixtures::pattern(64, 64, 7), progressive);
    const QByteArray frame = progressive ? QByteArray("\xFF\xC2", 2) : QByteArray("\xFF\xC0", 2);
    const qsizetype at = bytes.indexOf(frame);
    if (at < 0)
        return {};
    bytes[at + 5] = char(height >> 8);
    bytes[at + 6] = char(height & 0xFF);
    bytes[at + 7] = char(width >> 8);
    bytes[at + 8] = char(width & 0xFF);
    return bytes;
}

inline quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A small PNG whose header declares `width`×`height`.
inline QByteArray pngDeclaring(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fixtures::pattern(16, 16, 9).save(&buffer, "PNG");
    // The header chunk's data starts after the signature, its length and its type.
    constexpr int data = 8 + 4 + 4;
    for (int i = 0; i < 4; ++i) {
        bytes[data + i] = char(quint32(width) >> (24 - 8 * i));
        bytes[data + 4 + i] = char(quint32(height) >> (24 - 8 * i));
    }
    const quint32 crc = crc32(bytes.mid(data - 4, 4 + 13));
    for (int i = 0; i < 4; ++i)
        bytes[data + 13 + i] = char(crc >> (24 - 8 * i));
    return bytes;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file of `size` bytes that takes no room on the disk.
inline bool writeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace badpictures
