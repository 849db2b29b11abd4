#include "JpegMetadata.h"

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace {

constexpr uchar app0 = 0xE0, app1 = 0xE1, app2 = 0xE2, app13 = 0xED;

// One segment of a JPEG's header: where it starts (at its 0xFF) and where its payload lies.
struct Segment
{
    uchar marker = 0;
    qsizetype start = 0;
    qsizetype payload = 0;
    qsizetype end = 0;
};

// The header segments up to the image data, in order; none when the bytes are no JPEG. A segment
// that runs past the end stops the walk.
QList<Segment> headerSegments(const QByteArray &jpeg)
{
    QList<Segment> segments;
    const auto byte = [&](qsizetype at) { return uchar(jpeg.at(at)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        qsizetype markerAt = at + 1;
        while (markerAt < jpeg.size() && byte(markerAt) == 0xFF) // fill bytes
            ++markerAt;
        if (markerAt + 3 > jpeg.size())
            break;
        const uchar marker = byte(markerAt);
        if (marker == 0xDA || marker == 0xD9) // the image data, or its end
            break;
        const qsizetype length = (qsizetype(byte(markerAt + 1)) << 8) | byte(markerAt + 2);
        const qsizetype end = markerAt + 1 + length;
        if (length < 2 || end > jpeg.size())
            break;
        segments.append({marker, at, markerAt + 3, end});
        at = end;
    }
    return segments;
}

bool startsWith(const QByteArray &jpeg, const Segment &segment, QByteArrayView signature)
{
    return segment.end - segment.payload >= signature.size()
           && QByteArrayView(jpeg).sliced(segment.payload, signature.size()) == signature;
}

// The TIFF block of an EXIF segment, read and written in place in its byte order; every access is
// bounded by the block.
class TiffBlock
{
public:
    TiffBlock(QByteArray &segment, qsizetype base) : m_bytes(segment), m_base(base)
    {
        m_valid = has(0, 8) && ((at(0) == 'I' && at(1) == 'I') || (at(0) == 'M' && at(1) == 'M'));
        m_little = m_valid && at(0) == 'I';
    }
    bool valid() const { return m_valid; }

    // Sets the orientation upright and the pixel size; whatever is not where it should be is left.
    void makeUpright(QSize pixels)
    {
        if (!m_valid)
            return;
        std::optional<quint32> exifIfd;
        forEachEntry(u32(4), [&](qsizetype entry, quint16 tag, quint16 type) {
            if (tag == 0x0112 && type == 3)
                put16(entry + 8, 1);
            else if (tag == 0x8769 && (type == 4 || type == 13))
                exifIfd = u32(entry + 8);
        });
        if (!exifIfd)
            return;
        forEachEntry(*exifIfd, [&](qsizetype entry, quint16 tag, quint16 type) {
            const int value = tag == 0xA002 ? pixels.width() : tag == 0xA003 ? pixels.height() : -1;
            if (value < 0)
                return;
            if (type == 3 && value <= 0xFFFF)
                put16(entry + 8, quint16(value));
            else if (type == 4)
                put32(entry + 8, quint32(value));
        });
    }

private:
    template <class Visit>
    void forEachEntry(quint32 ifd, Visit visit)
    {
        if (!has(ifd, 2))
            return;
        const quint16 count = u16(ifd);
        for (quint16 i = 0; i < count; ++i) {
            const qsizetype entry = qsizetype(ifd) + 2 + 12 * qsizetype(i);
            if (!has(entry, 12))
                return;
            visit(entry, u16(entry), u16(entry + 2));
        }
    }

    bool has(qsizetype offset, qsizetype size) const { return offset >= 0 && m_base + offset + size <= m_bytes.size(); }
    uchar at(qsizetype offset) const { return uchar(m_bytes.at(m_base + offset)); }
    quint16 u16(qsizetype o) const { return m_little ? quint16(at(o) | at(o + 1) << 8) : quint16(at(o) << 8 | at(o + 1)); }
    quint32 u32(qsizetype o) const
    {
        if (!has(o, 4))
            return 0xFFFFFFFF; // an offset nothing lies at
        return m_little ? quint32(at(o)) | quint32(at(o + 1)) << 8 | quint32(at(o + 2)) << 16 | quint32(at(o + 3)) << 24
                        : quint32(at(o)) << 24 | quint32(at(o + 1)) << 16 | quint32(at(o + 2)) << 8 | quint32(at(o + 3));
    }
    void put16(qsizetype o, quint16 v)
    {
        if (!has(o, 2))
            return;
        m_bytes[m_base + o + (m_little ? 0 : 1)] = char(v & 0xFF);
        m_bytes[m_base + o + (m_little ? 1 : 0)] = char(v >> 8);
    }
    void put32(qsizetype o, quint32 v)
    {
        if (!has(o, 4))
            return;
        for (int i = 0; i < 4; ++i)
            m_bytes[m_base + o + (m_little ? i : 3 - i)] = char((v >> (8 * i)) & 0xFF);
    }

    QByteArray &m_bytes;
    qsizetype m_base;
    bool m_valid = false;
    bool m_little = false;
};

const QByteArrayView exifSignature("Exif\0\0", 6);
const QByteArrayView xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArrayView extendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
const QByteArrayView iccSignature("ICC_PROFILE\0", 12);
const QByteArrayView photoshopSignature("Photoshop 3.0\0", 14);

// The XMP's orientation, as an attribute or an element, upright; the text keeps its length.
void uprightXmp(QByteArray &segment)
{
    static const QRegularExpression orientation(QStringLiteral("tiff:Orientation(=\"|>)\\s*([0-9])"));
    const QString text = QString::fromLatin1(segment);
    QRegularExpressionMatchIterator found = orientation.globalMatch(text);
    while (found.hasNext())
        segment[found.next().capturedStart(2)] = '1';
}

} // namespace

JpegMetadata JpegMetadata::read(const QByteArray &jpeg)
{
    JpegMetadata metadata;
    for (const Segment &segment : headerSegments(jpeg)) {
        const bool carried = (segment.marker == app1 && (startsWith(jpeg, segment, exifSignature) || startsWith(jpeg, segment, xmpSignature)
                                                         || startsWith(jpeg, segment, extendedXmpSignature)))
                             || (segment.marker == app2 && startsWith(jpeg, segment, iccSignature))
                             || (segment.marker == app13 && startsWith(jpeg, segment, photoshopSignature));
        if (carried)
            metadata.m_segments.append(jpeg.mid(segment.start, segment.end - segment.start));
    }
    return metadata;
}

QByteArray JpegMetadata::carriedInto(const QByteArray &encoded, QSize pixels) const
{
    if (m_segments.isEmpty())
        return encoded;
    const QList<Segment> own = headerSegments(encoded);
    if (encoded.size() < 4 || uchar(encoded.at(0)) != 0xFF || uchar(encoded.at(1)) != 0xD8)
        return encoded;
    // After the encoder's JFIF header, which readers look for first.
    qsizetype insertAt = 2;
    for (const Segment &segment : own) {
        if (segment.marker != app0)
            break;
        insertAt = segment.end;
    }
    QByteArray carried;
    for (QByteArray segment : m_segments) {
        // Offsets below count from the segment's start: marker (2), length (2), then the payload.
        if (QByteArrayView(segment).sliced(4).startsWith(exifSignature))
            TiffBlock(segment, 4 + exifSignature.size()).makeUpright(pixels);
        else if (QByteArrayView(segment).sliced(4).startsWith(xmpSignature))
            uprightXmp(segment);
        carried += segment;
    }
    QByteArray out = encoded;
    out.insert(insertAt, carried);
    return out;
}
