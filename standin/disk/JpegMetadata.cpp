#include "disk/JpegMetadata.h"

#include "disk/PictureReader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr uchar markerSoi = 0xD8, markerEoi = 0xD9, markerSos = 0xDA, markerCom = 0xFE;
constexpr uchar markerApp0 = 0xE0, markerApp1 = 0xE1, markerApp2 = 0xE2, markerApp13 = 0xED, markerApp14 = 0xEE, markerApp15 = 0xEF;
// What a segment's 16-bit length leaves for its payload.
constexpr qsizetype maxSegmentPayload = 0xFFFF - 2;

const QByteArrayView exifSignature("Exif\0\0", 6);
const QByteArrayView xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
// How Photoshop CS wrote it; readers look for the standard one.
const QByteArrayView oldXmpSignature("XMP\0://ns.adobe.com/xap/1.0/\0", 29);
const QByteArrayView extendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
const QByteArrayView iccSignature("ICC_PROFILE\0", 12);
const QByteArrayView photoshopSignature("Photoshop 3.0\0", 14);

const QString cutShortProblem = QStringLiteral("the file is cut short");

// One segment of a JPEG's header: its marker, and where its payload lies.
struct JpegSegment
{
    uchar marker = 0;
    qsizetype payload = 0;
    qsizetype end = 0;
};

// The header segments up to and with the start of the image data (SOS), in order; fill bytes
// before a marker are skipped. `problem` says why the walk did not reach the image data.
struct JpegHeader
{
    QList<JpegSegment> segments;
    qsizetype imageData = -1; // just after the SOS segment
    QString problem;
};

JpegHeader walkHeader(const QByteArray &jpeg)
{
    JpegHeader header;
    const auto byte = [&](qsizetype at) { return uchar(jpeg.at(at)); };
    qsizetype at = 2;
    for (;;) {
        if (at >= jpeg.size()) {
            header.problem = cutShortProblem;
            return header;
        }
        if (byte(at) != 0xFF) {
            header.problem = QStringLiteral("damaged (a header segment's length is wrong)");
            return header;
        }
        qsizetype markerAt = at + 1;
        while (markerAt < jpeg.size() && byte(markerAt) == 0xFF)
            ++markerAt;
        if (markerAt >= jpeg.size()) {
            header.problem = cutShortProblem;
            return header;
        }
        const uchar marker = byte(markerAt);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            at = markerAt + 1;
            continue;
        }
        if (marker == markerSoi || marker == markerEoi || marker == 0x00) {
            header.problem = QStringLiteral("damaged (no image data after its header)");
            return header;
        }
        if (markerAt + 3 > jpeg.size()) {
            header.problem = cutShortProblem;
            return header;
        }
        const qsizetype length = (qsizetype(byte(markerAt + 1)) << 8) | byte(markerAt + 2);
        const qsizetype end = markerAt + 1 + length;
        if (length < 2) {
            header.problem = QStringLiteral("damaged (a header segment's length is wrong)");
            return header;
        }
        if (end > jpeg.size()) {
            header.problem = cutShortProblem;
            return header;
        }
        header.segments.append({marker, markerAt + 3, end});
        if (marker == markerSos) {
            header.imageData = end;
            return header;
        }
        at = end;
    }
}

QByteArrayView payloadOf(const QByteArray &jpeg, const JpegSegment &segment)
{
    return QByteArrayView(jpeg).sliced(segment.payload, segment.end - segment.payload);
}

QByteArray segmentBytes(uchar marker, QByteArrayView payload)
{
    QByteArray bytes(4, char(0xFF));
    bytes[1] = char(marker);
    qToBigEndian(quint16(payload.size() + 2), bytes.data() + 2);
    return bytes + payload.toByteArray();
}

// The segments that hold `data` after the signature, each as full as it may be.
QByteArray segmentsOf(uchar marker, QByteArrayView signature, QByteArrayView data)
{
    QByteArray bytes;
    const qsizetype room = maxSegmentPayload - signature.size();
    for (qsizetype at = 0; at < data.size(); at += room)
        bytes += segmentBytes(marker, signature.toByteArray() + data.sliced(at, std::min(room, data.size() - at)).toByteArray());
    return bytes;
}

// The TIFF block of an EXIF segment, read and written in place in its byte order; every access is
// bounded by the block.
class TiffBlock
{
public:
    explicit TiffBlock(QByteArray &bytes) : m_bytes(bytes)
    {
        const bool little = has(0, 4) && at(0) == 'I' && at(1) == 'I' && at(2) == 42 && at(3) == 0;
        const bool big = has(0, 4) && at(0) == 'M' && at(1) == 'M' && at(2) == 0 && at(3) == 42;
        m_little = little;
        m_valid = (little || big) && has(4, 4) && tableFits(u32(4));
    }

    // Whether the header and the first directory lie in the block: what a reader needs to read it.
    bool valid() const { return m_valid; }

    int orientation() const
    {
        int value = 1;
        forEachEntry(u32(4), [&](qsizetype entry, quint16 tag, quint16 type) {
            if (tag == 0x0112 && (type == 3 || type == 4) && u32(entry + 4) == 1)
                value = type == 3 ? u16(entry + 8) : int(std::min<quint32>(u32(entry + 8), 9));
        });
        return value;
    }

    // The orientation upright in both directories, the pixel sizes the new ones, and the thumbnail
    // directory dropped when the picture was turned.
    void makeUpright(QSize pixels, bool turned)
    {
        const quint32 ifd0 = u32(4);
        std::optional<quint32> exifIfd;
        forEachEntry(ifd0, [&](qsizetype entry, quint16 tag, quint16 type) {
            if (tag == 0x0112)
                putUpright(entry);
            else if (tag == 0x0100)
                putNumber(entry, type, quint32(pixels.width()));
            else if (tag == 0x0101)
                putNumber(entry, type, quint32(pixels.height()));
            else if (tag == 0x8769 && (type == 4 || type == 13))
                exifIfd = u32(entry + 8);
        });
        if (exifIfd && *exifIfd != ifd0) {
            forEachEntry(*exifIfd, [&](qsizetype entry, quint16 tag, quint16 type) {
                if (tag == 0xA002)
                    putNumber(entry, type, quint32(pixels.width()));
                else if (tag == 0xA003)
                    putNumber(entry, type, quint32(pixels.height()));
            });
        }
        const qsizetype link = nextLink(ifd0);
        const quint32 ifd1 = u32(link);
        if (ifd1 == 0 || ifd1 == ifd0 || !tableFits(ifd1))
            return;
        if (turned) {
            dropDirectory(link, ifd1);
            return;
        }
        forEachEntry(ifd1, [&](qsizetype entry, quint16 tag, quint16) {
            if (tag == 0x0112)
                putUpright(entry);
        });
    }

private:
    struct Span
    {
        qsizetype from;
        qsizetype to;
    };

    // Unlinks the directory, blanks it with its values and its picture, and cuts off the end of
    // the block when they are all that lies there. What the other directories point at is left as
    // it is, also where a damaged block has them overlap.
    void dropDirectory(qsizetype link, quint32 ifd)
    {
        QList<Span> spans = directorySpans(ifd);
        // Where its picture lies: one JPEG stream, or strips.
        QList<quint32> pictureAt, pictureLength;
        forEachEntry(ifd, [&](qsizetype entry, quint16 tag, quint16 type) {
            if (tag == 0x0201 || tag == 0x0111)
                pictureAt = numbers(entry, type);
            else if (tag == 0x0202 || tag == 0x0117)
                pictureLength = numbers(entry, type);
        });
        for (qsizetype i = 0; i < std::min(pictureAt.size(), pictureLength.size()); ++i)
            spans.append({qsizetype(pictureAt.at(i)), qsizetype(quint64(pictureAt.at(i)) + pictureLength.at(i))});
        put32(link, 0);

        QList<Span> others{{0, 8}};
        const quint32 ifd0 = u32(4);
        others += directorySpans(ifd0);
        forEachEntry(ifd0, [&](qsizetype entry, quint16 tag, quint16 type) {
            if ((tag == 0x8769 || tag == 0x8825) && (type == 4 || type == 13)) {
                const quint32 sub = u32(entry + 8);
                others += directorySpans(sub);
                forEachEntry(sub, [&](qsizetype inner, quint16 innerTag, quint16 innerType) {
                    if (innerTag == 0xA005 && (innerType == 4 || innerType == 13))
                        others += directorySpans(u32(inner + 8));
                });
            }
        });
        spans.removeIf([&](const Span &s) {
            const auto overlaps = [&](const Span &o) { return s.from < o.to && o.from < s.to; };
            return s.to > m_bytes.size() || s.to <= s.from || std::any_of(others.cbegin(), others.cend(), overlaps);
        });
        for (const Span &s : std::as_const(spans))
            std::fill(m_bytes.begin() + s.from, m_bytes.begin() + s.to, '\0');
        // Back from the end, across the spans and the few bytes that align them.
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.to > b.to; });
        qsizetype cut = m_bytes.size();
        for (const Span &s : std::as_const(spans)) {
            if (s.to + 3 < cut)
                break;
            cut = std::min(cut, s.from);
        }
        for (const Span &o : std::as_const(others))
            cut = std::max(cut, std::min(o.to, m_bytes.size()));
        if (cut < m_bytes.size())
            m_bytes.truncate(cut);
    }

    // A directory's table and the values it keeps outside it.
    QList<Span> directorySpans(quint32 ifd) const
    {
        if (!tableFits(ifd))
            return {};
        QList<Span> spans{{qsizetype(ifd), nextLink(ifd) + 4}};
        forEachEntry(ifd, [&](qsizetype entry, quint16, quint16 type) {
            const quint64 size = quint64(typeSize(type)) * u32(entry + 4);
            if (size > 4)
                spans.append({qsizetype(u32(entry + 8)), qsizetype(quint64(u32(entry + 8)) + size)});
        });
        return spans;
    }

    static int typeSize(quint16 type)
    {
        static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        return type < std::size(sizes) ? sizes[type] : 0;
    }

    QList<quint32> numbers(qsizetype entry, quint16 type) const
    {
        QList<quint32> values;
        const quint32 count = u32(entry + 4);
        const int size = typeSize(type);
        if ((type != 3 && type != 4) || count == 0 || count > 0xFFFF)
            return values;
        const qsizetype from = quint64(size) * count > 4 ? qsizetype(u32(entry + 8)) : entry + 8;
        if (!has(from, qsizetype(size) * count))
            return values;
        for (quint32 i = 0; i < count; ++i)
            values.append(type == 3 ? u16(from + 2 * i) : u32(from + 4 * i));
        return values;
    }

    // Where the directory's link to the next one lies.
    qsizetype nextLink(quint32 ifd) const { return qsizetype(ifd) + 2 + 12 * qsizetype(u16(ifd)); }

    bool tableFits(quint32 ifd) const { return has(ifd, 2) && has(ifd, 2 + 12 * qsizetype(u16(ifd)) + 4); }

    template <class Visit>
    void forEachEntry(quint32 ifd, Visit visit) const
    {
        if (!tableFits(ifd))
            return;
        const quint16 count = u16(ifd);
        for (quint16 i = 0; i < count; ++i) {
            const qsizetype entry = qsizetype(ifd) + 2 + 12 * qsizetype(i);
            visit(entry, u16(entry), u16(entry + 2));
        }
    }

    // The orientation entry as it should be, one SHORT of 1, whatever a damaged one held.
    void putUpright(qsizetype entry)
    {
        put16(entry + 2, 3);
        put32(entry + 4, 1);
        put16(entry + 8, 1);
        put16(entry + 10, 0);
    }

    // A single SHORT or LONG value, set where it fits.
    void putNumber(qsizetype entry, quint16 type, quint32 value)
    {
        if (u32(entry + 4) != 1)
            return;
        if (type == 3 && value <= 0xFFFF)
            put16(entry + 8, quint16(value));
        else if (type == 4)
            put32(entry + 8, value);
    }

    bool has(qsizetype offset, qsizetype size) const { return offset >= 0 && size >= 0 && offset + size <= m_bytes.size(); }
    uchar at(qsizetype offset) const { return uchar(m_bytes.at(offset)); }
    quint16 u16(qsizetype o) const
    {
        if (!has(o, 2))
            return 0;
        return m_little ? qFromLittleEndian<quint16>(m_bytes.constData() + o) : qFromBigEndian<quint16>(m_bytes.constData() + o);
    }
    quint32 u32(qsizetype o) const
    {
        if (!has(o, 4))
            return 0xFFFFFFFF; // an offset nothing lies at
        return m_little ? qFromLittleEndian<quint32>(m_bytes.constData() + o) : qFromBigEndian<quint32>(m_bytes.constData() + o);
    }
    void put16(qsizetype o, quint16 v)
    {
        if (!has(o, 2))
            return;
        m_little ? qToLittleEndian(v, m_bytes.data() + o) : qToBigEndian(v, m_bytes.data() + o);
    }
    void put32(qsizetype o, quint32 v)
    {
        if (!has(o, 4))
            return;
        m_little ? qToLittleEndian(v, m_bytes.data() + o) : qToBigEndian(v, m_bytes.data() + o);
    }

    QByteArray &m_bytes;
    bool m_valid = false;
    bool m_little = false;
};

// The XMP packet with its orientation upright and its pixel sizes the new ones, as attributes in
// either quote or as elements, under whatever prefixes the packet gives the namespaces.
QByteArray uprightXmp(const QByteArray &packet, QSize pixels, bool withSizes)
{
    // Latin-1 keeps every byte as it is; the patterns are plain ASCII.
    QString text = QString::fromLatin1(packet);
    const auto prefixes = [&](const QString &uri) {
        QStringList found;
        const QRegularExpression declaration(QStringLiteral("xmlns:([A-Za-z_][\\w.-]*)\\s*=\\s*([\"'])%1\\2").arg(QRegularExpression::escape(uri)));
        for (QRegularExpressionMatchIterator it = declaration.globalMatch(text); it.hasNext();)
            found.append(it.next().captured(1));
        found.removeDuplicates();
        return found;
    };
    // Every number a pattern's "value" group spans, replaced.
    const auto replaceValues = [&](const QRegularExpression &pattern, const QString &value) {
        QString result;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            result += QStringView(text).sliced(from, match.capturedStart(u"value") - from);
            result += value;
            from = match.capturedEnd(u"value");
        }
        result += QStringView(text).sliced(from);
        text = result;
    };
    const auto set = [&](const QStringList &names, const QString &property, int value) {
        for (const QString &prefix : names) {
            const QString name = QRegularExpression::escape(prefix + u':' + property);
            const QString number = QString::number(value);
            replaceValues(QRegularExpression(QStringLiteral("\\s%1\\s*=\\s*([\"'])(?<value>\\s*[0-9]+\\s*)\\1").arg(name)), number);
            replaceValues(QRegularExpression(QStringLiteral("<%1(?:\\s[^>]*)?>(?<value>\\s*[0-9]+\\s*)</%1\\s*>").arg(name)), number);
        }
    };
    const QStringList tiff = prefixes(QStringLiteral("http://ns.adobe.com/tiff/1.0/"));
    set(tiff, QStringLiteral("Orientation"), 1);
    if (withSizes) {
        set(tiff, QStringLiteral("ImageWidth"), pixels.width());
        set(tiff, QStringLiteral("ImageLength"), pixels.height());
        const QStringList exif = prefixes(QStringLiteral("http://ns.adobe.com/exif/1.0/"));
        set(exif, QStringLiteral("PixelXDimension"), pixels.width());
        set(exif, QStringLiteral("PixelYDimension"), pixels.height());
    }
    return text.toLatin1();
}

// Photoshop's resources without its thumbnails; unchanged when they cannot be read.
QByteArray withoutPhotoshopThumbnails(const QByteArray &resources)
{
    QByteArray kept;
    qsizetype at = 0;
    while (at < resources.size()) {
        const QByteArrayView signature = QByteArrayView(resources).sliced(at, std::min<qsizetype>(4, resources.size() - at));
        if (signature != "8BIM" && signature != "PHUT" && signature != "AgHg" && signature != "DCSR" && signature != "MeSa")
            return resources;
        if (at + 7 > resources.size())
            return resources;
        const quint16 id = qFromBigEndian<quint16>(resources.constData() + at + 4);
        const qsizetype nameLength = uchar(resources.at(at + 6));
        const qsizetype sizeAt = at + 6 + ((1 + nameLength + 1) & ~qsizetype(1));
        if (sizeAt + 4 > resources.size())
            return resources;
        const qsizetype size = qFromBigEndian<quint32>(resources.constData() + sizeAt);
        const qsizetype end = sizeAt + 4 + ((size + 1) & ~qsizetype(1));
        if (size > resources.size() || end > resources.size() + 1) // the last one's pad byte may be missing
            return resources;
        if (id != 0x0409 && id != 0x040C)
            kept += resources.mid(at, end - at);
        at = end;
    }
    return kept;
}

// The profile joined from its chunks: every chunk of the same count, each number once. Empty when
// they do not make one whole profile, which no reader can use.
QByteArray joinedProfile(const QList<QByteArrayView> &chunks)
{
    if (chunks.isEmpty())
        return {};
    const int count = uchar(chunks.first().at(13));
    if (count == 0 || chunks.size() != count)
        return {};
    QList<QByteArrayView> ordered(count);
    for (const QByteArrayView chunk : chunks) {
        const int number = uchar(chunk.at(12));
        if (uchar(chunk.at(13)) != count || number < 1 || number > count || !ordered[number - 1].isNull())
            return {};
        ordered[number - 1] = chunk.sliced(iccSignature.size() + 2);
    }
    QByteArray profile;
    for (const QByteArrayView data : std::as_const(ordered))
        profile += data.toByteArray();
    if (profile.size() < 128 || QByteArrayView(profile).sliced(36, 4) != "acsp")
        return {};
    return profile;
}

// The colour components an encoded JPEG's frame holds; 0 when it has no frame.
int componentsOf(const QByteArray &jpeg, const JpegHeader &header)
{
    for (const JpegSegment &segment : header.segments) {
        const bool frame = segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4 && segment.marker != 0xC8
                           && segment.marker != 0xCC;
        if (frame && segment.end - segment.payload >= 6)
            return uchar(jpeg.at(segment.payload + 5));
    }
    return 0;
}

bool profileFits(const QByteArray &profile, int components)
{
    const QByteArrayView space = QByteArrayView(profile).sliced(16, 4);
    return (components == 3 && space == "RGB ") || (components == 1 && space == "GRAY") || (components == 4 && space == "CMYK");
}

} // namespace

JpegMetadata JpegMetadata::read(const QByteArray &jpeg)
{
    JpegMetadata metadata;
    metadata.m_jpeg = jpeg.size() >= 2 && uchar(jpeg.at(0)) == 0xFF && uchar(jpeg.at(1)) == markerSoi;
    if (!metadata.m_jpeg)
        return metadata;
    const JpegHeader header = walkHeader(jpeg);
    if (!header.problem.isEmpty()) {
        metadata.m_problem = header.problem;
        return metadata;
    }
    // Entropy-coded data holds no 0xFF 0xD9 but the end of the image.
    if (jpeg.indexOf(QByteArrayView("\xFF\xD9", 2), header.imageData) < 0) {
        metadata.m_problem = cutShortProblem;
        return metadata;
    }
    bool exifSeen = false;
    bool xmpSeen = false;
    QList<QByteArrayView> iccChunks;
    for (const JpegSegment &segment : header.segments) {
        const QByteArrayView payload = payloadOf(jpeg, segment);
        if (segment.marker == markerApp1 && payload.startsWith(exifSignature) && !exifSeen) {
            exifSeen = true;
            metadata.m_exif = payload.sliced(exifSignature.size()).toByteArray();
            TiffBlock tiff(metadata.m_exif);
            if (!tiff.valid()) {
                metadata.m_problem = QStringLiteral("damaged (its EXIF data cannot be read)");
                return metadata;
            }
            metadata.m_orientation = tiff.orientation();
        } else if (segment.marker == markerApp1 && (payload.startsWith(xmpSignature) || payload.startsWith(oldXmpSignature)) && !xmpSeen) {
            xmpSeen = true;
            metadata.m_xmp = payload.sliced(xmpSignature.size()).toByteArray();
        } else if (segment.marker == markerApp1 && payload.startsWith(extendedXmpSignature)) {
            metadata.m_extendedXmp.append(payload.sliced(extendedXmpSignature.size()).toByteArray());
        } else if (segment.marker == markerApp2 && payload.startsWith(iccSignature) && payload.size() > iccSignature.size() + 2) {
            iccChunks.append(payload);
        } else if (segment.marker == markerApp13 && payload.startsWith(photoshopSignature)) {
            metadata.m_photoshop += payload.sliced(photoshopSignature.size()).toByteArray();
        } else if (segment.marker == markerCom) {
            metadata.m_comments.append(payload.toByteArray());
        }
    }
    if (!xmpSeen)
        metadata.m_extendedXmp.clear();
    metadata.m_iccProfile = joinedProfile(iccChunks);
    return metadata;
}

QImageIOHandler::Transformations JpegMetadata::transformation() const
{
    return PictureReader::transformationOf(m_orientation);
}

QByteArray JpegMetadata::carriedInto(const QByteArray &encoded, QSize pixels, bool turned) const
{
    const JpegHeader own = walkHeader(encoded);
    if (encoded.size() < 4 || uchar(encoded.at(0)) != 0xFF || uchar(encoded.at(1)) != markerSoi || !own.problem.isEmpty())
        return encoded;
    const auto whole = [&](const JpegSegment &segment) { return segmentBytes(segment.marker, payloadOf(encoded, segment)); };

    QByteArray out("\xFF\xD8", 2);
    // The encoder's JFIF header first, where readers look for it.
    for (const JpegSegment &segment : own.segments) {
        if (segment.marker == markerApp0)
            out += whole(segment);
    }
    if (!m_exif.isEmpty()) {
        QByteArray tiff = m_exif;
        TiffBlock(tiff).makeUpright(pixels, turned);
        out += segmentBytes(markerApp1, exifSignature.toByteArray() + tiff);
    }
    if (!m_xmp.isEmpty()) {
        QByteArray packet = uprightXmp(m_xmp, pixels, true);
        if (packet.size() + xmpSignature.size() > maxSegmentPayload)
            packet = uprightXmp(m_xmp, pixels, false); // never longer than it was
        out += segmentBytes(markerApp1, xmpSignature.toByteArray() + packet);
        for (const QByteArray &extended : m_extendedXmp)
            out += segmentBytes(markerApp1, extendedXmpSignature.toByteArray() + extended);
    }
    if (!m_iccProfile.isEmpty() && profileFits(m_iccProfile, componentsOf(encoded, own))) {
        const qsizetype room = maxSegmentPayload - iccSignature.size() - 2;
        const int count = int((m_iccProfile.size() + room - 1) / room);
        for (int i = 0; i < count && count <= 255; ++i) {
            const QByteArray head = iccSignature.toByteArray() + char(i + 1) + char(count);
            const QByteArrayView chunk = QByteArrayView(m_iccProfile).sliced(i * room, std::min(room, m_iccProfile.size() - i * room));
            out += segmentBytes(markerApp2, head + chunk.toByteArray());
        }
    }
    if (!m_photoshop.isEmpty())
        out += segmentsOf(markerApp13, photoshopSignature, turned ? withoutPhotoshopThumbnails(m_photoshop) : m_photoshop);
    for (const QByteArray &comment : m_comments)
        out += segmentBytes(markerCom, comment);
    // The rest of the encoder's header but its own metadata (a profile of its own, a comment made
    // from the original's): what that says, the original's says. Its Adobe segment describes its
    // encoding, as its JFIF header does, and stays.
    for (const JpegSegment &segment : own.segments) {
        const bool metadata = segment.marker == markerCom
                              || (segment.marker > markerApp0 && segment.marker <= markerApp15 && segment.marker != markerApp14);
        if (segment.marker != markerApp0 && !metadata)
            out += whole(segment);
    }
    return out + encoded.mid(own.imageData);
}
