/*
 * Draws a picture from a seed, encodes it and, for JPEG, splices a hand-made EXIF segment into the
 * encoded bytes before they reach the disk. The segment is built bottom-up: small helpers turn
 * each field into an Entry of little-endian bytes, ifdSize() foretells how long a table of entries
 * will be, and ifd() lays it out. Offsets between the tables are fixed before any table is
 * written, so ifdSize() and ifd() must change together.
 */
#pragma once

// Small photo files made by the tests: noisy patterns (so every photo differs), written
// as JPEG, PNG or TIFF, optionally with a hand-built EXIF block.

#include <QBuffer>
#include <cmath>
#include <optional>
#include <utility>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

namespace fixtures {

// A field left at zero or empty gets no entry. The numerator counts only when the denominator is
// set, and a position is written only when both coordinates are there.
struct Exif
{
    QString make;
    QString model;
    QString dateTimeOriginal; // "YYYY:MM:DD HH:MM:SS"
    quint16 iso = 0;
    quint32 fnumberTimes10 = 0;   // 28 for f/2.8
    quint32 exposureDenominator = 0; // 250 for 1/250 s
    quint32 exposureNumerator = 1;   // 7 with a denominator of 10 for 0.7 s
    quint32 focalLengthTimes10 = 0;  // 350 for 35 mm
    QString offsetTimeOriginal;      // "+02:00"
    quint16 orientation = 0;         // 0: none written; 6 for pixels to be turned a quarter clockwise
    // A GPS position, written as degrees, minutes and seconds to 1/100000 of a second.
    std::optional<double> latitude;
    std::optional<double> longitude;
};

namespace detail {

// Low byte first, as the "II" at the head of the TIFF block announces.
inline void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}
inline void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// `count` is the number of values, not of bytes: three rationals have count 3 and 24 bytes of
// data.
struct Entry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray data;
};

// The closing NUL belongs to the value and to its count, so "N" has count 2.
inline Entry ascii(quint16 tag, const QString &text)
{
    QByteArray data = text.toLatin1();
    data.append('\0');
    return {tag, 2, quint32(data.size()), data};
}
inline Entry shortValue(quint16 tag, quint16 v)
{
    QByteArray data;
    put16(data, v);
    return {tag, 3, 1, data};
}
inline Entry longValue(quint16 tag, quint32 v)
{
    QByteArray data;
    put32(data, v);
    return {tag, 4, 1, data};
}
inline Entry rational(quint16 tag, quint32 num, quint32 den)
{
    QByteArray data;
    put32(data, num);
    put32(data, den);
    return {tag, 5, 1, data};
}

// Degrees as three rationals: whole degrees, whole minutes and seconds to 1/100000.
inline Entry degrees(quint16 tag, double value)
{
    // The sign is dropped here; exifSegment() carries it in the N/S and E/W letters.
    value = std::abs(value);
    const quint32 whole = quint32(value);
    const double minutesLeft = (value - whole) * 60;
    const quint32 minutes = quint32(minutesLeft);
    // For 2.2525 the parts are 2 degrees, 15 minutes and 900000/100000, that is 9 seconds.
    const quint32 seconds = quint32(std::llround((minutesLeft - minutes) * 60 * 100000));
    QByteArray data;
    for (const auto &[num, den] : {std::pair<quint32, quint32>{whole, 1}, {minutes, 1}, {seconds, 100000}}) {
        put32(data, num);
        put32(data, den);
    }
    return {tag, 5, 3, data};
}

// Two bytes for the entry count, 12 for each entry, four for the link to the next IFD, then the
// values too long for an entry, each padded to even length. Two entries, one with a five-byte
// text, take 2 + 24 + 4 + 6 = 36 bytes.
inline quint32 ifdSize(const QList<Entry> &entries)
{
    quint32 size = 2 + 12 * quint32(entries.size()) + 4;
    for (const Entry &e : entries)
        if (e.data.size() > 4)
            size += quint32(e.data.size() + (e.data.size() & 1));
    return size;
}

// One IFD at offset `start` of the TIFF block, its long values right after it.
inline QByteArray ifd(const QList<Entry> &entries, quint32 start)
{
    QByteArray table;
    QByteArray extra;
    put16(table, quint16(entries.size()));
    // Offsets count from the start of the TIFF block, hence `start`; the first long value lies
    // just behind the link that ends the table.
    quint32 dataOffset = start + 2 + 12 * quint32(entries.size()) + 4;
    for (const Entry &e : entries) {
        put16(table, e.tag);
        put16(table, e.type);
        put32(table, e.count);
        // A value of up to four bytes sits in the entry itself, at the left and filled up with
        // zeros, in place of an offset.
        if (e.data.size() <= 4) {
            QByteArray inline4 = e.data;
            inline4.resize(4, '\0');
            table.append(inline4);
        } else {
            put32(table, dataOffset + quint32(extra.size()));
            extra.append(e.data);
            // Keeps the next value at an even offset; ifdSize() counts this byte too.
            if (e.data.size() & 1)
                extra.append('\0');
        }
    }
    // No further IFD is chained; the EXIF and GPS tables are reached through pointer entries
    // instead.
    put32(table, 0);
    return table + extra;
}

} // namespace detail

// The APP1 segment of a JPEG carrying the fields.
inline QByteArray exifSegment(const Exif &exif)
{
    using namespace detail;
    // TIFF wants the entries of an IFD in ascending tag order, so a new field must go in at its
    // place by tag.
    QList<Entry> exifIfd;
    if (exif.exposureDenominator)
        exifIfd << rational(0x829A, exif.exposureNumerator, exif.exposureDenominator);
    if (exif.fnumberTimes10)
        exifIfd << rational(0x829D, exif.fnumberTimes10, 10);
    if (exif.iso)
        exifIfd << shortValue(0x8827, exif.iso);
    if (!exif.dateTimeOriginal.isEmpty())
        exifIfd << ascii(0x9003, exif.dateTimeOriginal);
    if (!exif.offsetTimeOriginal.isEmpty())
        exifIfd << ascii(0x9011, exif.offsetTimeOriginal);
    if (exif.focalLengthTimes10)
        exifIfd << rational(0x920A, exif.focalLengthTimes10, 10);
    QList<Entry> gps;
    if (exif.latitude && exif.longitude) {
        gps << ascii(0x0001, *exif.latitude < 0 ? QStringLiteral("S") : QStringLiteral("N")) << degrees(0x0002, *exif.latitude)
            << ascii(0x0003, *exif.longitude < 0 ? QStringLiteral("W") : QStringLiteral("E")) << degrees(0x0004, *exif.longitude);
    }
    QList<Entry> ifd0;
    if (!exif.make.isEmpty())
        ifd0 << ascii(0x010F, exif.make);
    if (!exif.model.isEmpty())
        ifd0 << ascii(0x0110, exif.model);
    if (exif.orientation)
        ifd0 << shortValue(0x0112, exif.orientation);
    // Placeholders: a pointer's value fits in its entry, so ifd0 already has its final size and
    // the real offsets can be worked out from it.
    ifd0 << longValue(0x8769, 0);
    if (!gps.isEmpty())
        ifd0 << longValue(0x8825, 0);
    const quint32 exifStart = 8 + ifdSize(ifd0);
    const quint32 gpsStart = exifStart + ifdSize(exifIfd);
    // The EXIF pointer is the last entry, or the last but one when a GPS pointer follows it.
    ifd0[ifd0.size() - (gps.isEmpty() ? 1 : 2)] = longValue(0x8769, exifStart);
    if (!gps.isEmpty())
        ifd0.last() = longValue(0x8825, gpsStart);

    // The explicit length keeps the NUL in the header; the 8 after it is the offset of ifd0, right
    // behind these eight bytes.
    QByteArray tiff("II*\0", 4);
    put32(tiff, 8);
    tiff += ifd(ifd0, 8);
    tiff += ifd(exifIfd, exifStart);
    if (!gps.isEmpty())
        tiff += ifd(gps, gpsStart);

    QByteArray segment("\xFF\xE1", 2);
    // Counts its own two bytes and the six of the "Exif" mark, but not the FF E1 marker. It is
    // written high byte first, unlike the TIFF block: 50 bytes of TIFF give 58, written 00 3A.
    // With 16 bits, the fields must stay below 64 KB in all.
    const quint16 length = quint16(2 + 6 + tiff.size());
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment.append(QByteArray("Exif\0\0", 6));
    return segment + tiff;
}

// The seed sets both the background hue and the rectangles. Seed 100 gives hue 3700 % 360 = 100;
// hues repeat after 360 seeds, while the rectangles still come from the full seed.
inline QImage pattern(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    image.fill(QColor::fromHsv(int(seed * 37 % 360), 120, 160));
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i) {
        painter.fillRect(random.bounded(width), random.bounded(height), random.bounded(width / 3 + 1) + 4,
                         random.bounded(height / 3 + 1) + 4, QColor::fromRgb(random.generate()));
    }
    return image;
}

// Gives a file a modification time of its own, `seconds` apart from the one it had.
inline bool moveTime(const QString &path, int seconds)
{
    QFile file(path);
    // The file's own time, not the clock's, so repeated calls add up; negative seconds move it
    // back.
    const QDateTime now = QFileInfo(path).lastModified();
    return file.open(QIODevice::ReadWrite) && file.setFileTime(now.addSecs(seconds), QFileDevice::FileModificationTime);
}

// Writes a photo file; the format follows the suffix. Returns false on failure.
inline bool writePhoto(const QString &path, quint32 seed, int width = 320, int height = 240, const Exif *exif = nullptr)
{
    QDir().mkpath(QFileInfo(path).path());
    const QImage image = pattern(width, height, seed);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"jpg" && suffix != u"jpeg")
        return image.save(path);
    // Encoded in memory first, so that the segment can be put in before the file is written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90))
        return false;
    // Offset 2 is right behind the two-byte marker that opens a JPEG, so the EXIF segment comes
    // before all the encoder wrote after it.
    if (exif)
        bytes.insert(2, exifSegment(*exif));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace fixtures
