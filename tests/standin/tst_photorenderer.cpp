// JPEG renderings of JPEG originals, read back by a reader of their own (exiftool): the original's
// metadata carried once and unchanged but for what the new pixels make untrue (the orientation is
// upright everywhere it is written, pixel sizes are the new ones, a thumbnail of the unturned
// picture goes), exactly one ICC profile (the original's), and the picture turned once. The
// originals are what a photographer's disk holds: several makers and eras, phones and cameras
// (real files from Debian's opencv-doc among them), every orientation in both byte orders, XMP
// written three ways, fill bytes, thumbnails, Photoshop's resources, and damaged files, which are
// refused with a reason or rendered into a file no worse than they are.

#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "pictures/PhotoRenderer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace renderertest {

const QString opencvSamples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

// exiftool kept running between commands (-stay_open), so that each command costs no Perl start.
class ExifTool
{
public:
    ~ExifTool()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("-stay_open\nFalse\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(testing::hangGuardMs))
            m_process.kill();
    }

    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            return false;
        m_process.start(QStringLiteral("exiftool"), {"-stay_open", "True", "-@", "-"});
        return m_process.waitForStarted(testing::hangGuardMs);
    }

    // What one command writes on its standard output.
    QByteArray run(const QStringList &arguments)
    {
        QByteArray command;
        for (const QString &argument : arguments)
            command += argument.toUtf8() + '\n';
        command += "-execute\n";
        m_process.write(command);
        const QByteArray ready("{ready}\n");
        while (!m_output.contains(ready)) {
            if (!m_process.waitForReadyRead(testing::hangGuardMs))
                return "exiftool did not answer: " + m_process.readAllStandardError();
            m_output += m_process.readAllStandardOutput();
        }
        const qsizetype end = m_output.indexOf(ready);
        const QByteArray answer = m_output.left(end);
        m_output.remove(0, end + ready.size());
        m_process.readAllStandardError();
        return answer;
    }

    // Writes tags into the file in place; empty when done, else what exiftool said.
    QString write(const QString &file, const QStringList &tags)
    {
        const QByteArray answer = run(QStringList{"-overwrite_original", "-m"} + tags + QStringList{file});
        return answer.contains("1 image files updated") ? QString() : QString::fromUtf8(answer);
    }

    // "Group:Tag=value" lines, in file order, as -args prints them (-n: values as numbers).
    QStringList tags(const QString &file)
    {
        return QString::fromUtf8(run({"-args", "-a", "-G1", "-n", "-charset", "UTF8", file})).split(u'\n', Qt::SkipEmptyParts);
    }

    // What -validate finds to warn about. Some warnings come once a process (an XMP namespace it
    // has not seen yet): read the original before what is made of it. A value's offset outside
    // the EXIF is "bad" or "invalid" as it lies in the file or beyond it: one fault either way.
    QStringList warnings(const QString &file)
    {
        static const QRegularExpression offset(QStringLiteral("^-ExifTool:Warning=(?:Bad|Invalid) offset for (\\S+) (?:tag 0x[0-9a-f]+ )?(\\S+)$"));
        QStringList found;
        for (QString line : QString::fromUtf8(run({"-args", "-a", "-G1", "-validate", "-warning", "-error", file})).split(u'\n')) {
            if (!line.startsWith(u"-ExifTool:Warning=") && !line.startsWith(u"-ExifTool:Error="))
                continue;
            found << line.replace(offset, QStringLiteral("-ExifTool:Warning=Offset outside the EXIF for \\1 \\2"));
        }
        return found;
    }

    QByteArray iccProfile(const QString &file) { return run({"-b", "-ICC_Profile", file}); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The kinds of header segment a reader tells apart, in file order; fill bytes skipped.
QStringList segmentKinds(const QByteArray &jpeg)
{
    QStringList kinds;
    const auto at = [&](qsizetype i) { return uchar(jpeg.at(i)); };
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF) {
        while (i + 1 < jpeg.size() && at(i + 1) == 0xFF)
            ++i;
        const uchar marker = at(i + 1);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = (qsizetype(at(i + 2)) << 8) | at(i + 3);
        const QByteArray payload = jpeg.mid(i + 4, length - 2);
        QString kind = QStringLiteral("APP%1").arg(marker - 0xE0);
        if (marker == 0xE0 && payload.startsWith("JFIF"))
            kind = QStringLiteral("JFIF");
        else if (marker == 0xE1 && payload.startsWith(QByteArray("Exif\0\0", 6)))
            kind = QStringLiteral("EXIF");
        else if (marker == 0xE1 && payload.startsWith("http://ns.adobe.com/xap/1.0/"))
            kind = QStringLiteral("XMP");
        else if (marker == 0xE1 && payload.startsWith("http://ns.adobe.com/xmp/extension/"))
            kind = QStringLiteral("extended XMP");
        else if (marker == 0xE2 && payload.startsWith("ICC_PROFILE"))
            kind = QStringLiteral("ICC");
        else if (marker == 0xED && payload.startsWith("Photoshop 3.0"))
            kind = QStringLiteral("Photoshop");
        else if (marker == 0xEE && payload.startsWith("Adobe"))
            kind = QStringLiteral("Adobe");
        else if (marker == 0xFE)
            kind = QStringLiteral("COM");
        else if (marker < 0xE0 || marker > 0xEF)
            kind = QString();
        if (!kind.isEmpty())
            kinds << kind;
        i += 2 + length;
    }
    return kinds;
}

// One segment: marker, length, payload.
QByteArray segment(uchar marker, const QByteArray &payload)
{
    QByteArray bytes(2, char(0xFF));
    bytes[1] = char(marker);
    const int length = int(payload.size()) + 2;
    return bytes + char(length >> 8) + char(length & 0xFF) + payload;
}

// The header segments of a JPEG each whole (marker, length, payload), and the image data after them.
struct Parts
{
    QList<QByteArray> segments;
    QByteArray rest;
};

Parts parts(const QByteArray &jpeg)
{
    Parts result;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && uchar(jpeg.at(i + 1)) != 0xDA) {
        const qsizetype length = (qsizetype(uchar(jpeg.at(i + 2))) << 8) | uchar(jpeg.at(i + 3));
        result.segments << jpeg.mid(i, 2 + length);
        i += 2 + length;
    }
    result.rest = jpeg.mid(i);
    return result;
}

QByteArray joined(const Parts &parts)
{
    QByteArray bytes("\xFF\xD8", 2);
    for (const QByteArray &segment : parts.segments)
        bytes += segment;
    return bytes + parts.rest;
}

bool payloadStarts(const QByteArray &segment, QByteArrayView signature)
{
    return QByteArrayView(segment).sliced(4).startsWith(signature);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Four quarters of distinct colours and a bar along the top: each of the eight orientations
// shows it differently.
QImage uprightPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(220, 40, 40));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 60));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 60, 220));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(230, 220, 50));
    return image;
}

// How a viewer turns the stored pixels for an EXIF orientation: mirrored (across, down), then a
// quarter turn clockwise.
struct Turn
{
    bool across;
    bool down;
    bool quarter;
};

Turn turnFor(int orientation)
{
    static const Turn turns[] = {{false, false, false}, {true, false, false}, {true, true, false}, {false, true, false},
                                 {false, true, true},   {false, false, true}, {true, false, true}, {true, true, true}};
    return turns[std::clamp(orientation, 1, 8) - 1];
}

// The pixels a camera stores so that a viewer showing them with the orientation shows `upright`.
QImage storedFor(const QImage &upright, int orientation)
{
    const Turn turn = turnFor(orientation);
    QImage image = turn.quarter ? upright.transformed(QTransform().rotate(-90)) : upright;
    return image.mirrored(turn.across, turn.down);
}

QByteArray jpegOf(const QImage &image, int quality = 92)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(quality);
    return writer.write(image) ? out.data() : QByteArray();
}

// The mean difference of two pictures of the same size, per channel (0 to 255), on a coarse grid.
double difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 24; ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (24 * 24 * 3);
}

QImage decoded(const QByteArray &bytes, bool autoTransform)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

// A minimal ICC profile (version 2) for another colour space than RGB: header, description,
// copyright, white point, and a grey one's tone curve.
QByteArray iccProfile(QByteArrayView colourSpace, QByteArrayView deviceClass, const QByteArray &description)
{
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    QByteArray desc = "desc" + be32(0) + be32(quint32(description.size() + 1)) + description + '\0';
    desc += be32(0) + be32(0) + QByteArray(2 + 1 + 67, '\0');
    const QByteArray cprt = "text" + be32(0) + "No copyright, made by a test" + '\0';
    const QByteArray wtpt = "XYZ " + be32(0) + be32(63190) + be32(65536) + be32(54061);
    QList<std::pair<QByteArray, QByteArray>> tags{{"desc", desc}, {"cprt", cprt}, {"wtpt", wtpt}};
    const bool grey = colourSpace == "GRAY";
    if (grey)
        tags.append({"kTRC", "curv" + be32(0) + be32(1) + QByteArray("\x02\x33", 2)}); // gamma 2.2
    QByteArray table = be32(quint32(tags.size()));
    QByteArray data;
    quint32 offset = 128 + 4 + 12 * quint32(tags.size());
    for (const auto &[signature, bytes] : tags) {
        table += signature + be32(offset + quint32(data.size())) + be32(quint32(bytes.size()));
        data += bytes;
        while (data.size() % 4)
            data += '\0';
    }
    QByteArray header = be32(0) + QByteArray(4, '\0') + be32(0x02100000) + deviceClass.toByteArray() + colourSpace.toByteArray() + (grey ? "XYZ " : "Lab ");
    header += QByteArray(12, '\0') + "acsp" + QByteArray(4 + 4 + 4 + 4 + 8 + 4, '\0');
    header += be32(63190) + be32(65536) + be32(54061); // D50
    header.resize(128, '\0');
    QByteArray profile = header + table + data;
    qToBigEndian(quint32(profile.size()), profile.data());
    return profile;
}

// An ICC profile too big for one segment: an RGB space whose tone curve is a long table.
QByteArray bigRgbProfile()
{
    QList<uint16_t> table;
    const int entries = 40000;
    for (int i = 0; i < entries; ++i)
        table.append(uint16_t(std::lround(65535.0 * std::pow(i / double(entries - 1), 1.8))));
    QColorSpace space(QColorSpace::Primaries::AdobeRgb, table);
    space.setDescription(QStringLiteral("Long tone curve"));
    return space.iccProfile();
}

// An XMP packet with the orientation written as an element, as a double- or single-quoted
// attribute, under the usual prefix or another one.
QByteArray xmpPacket(int orientation, const QString &form, QSize pixels)
{
    const QByteArray o = QByteArray::number(orientation);
    const QByteArray w = QByteArray::number(pixels.width());
    const QByteArray h = QByteArray::number(pixels.height());
    const QByteArray head = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
    const QByteArray tail = "</rdf:RDF>\n</x:xmpmeta>\n" + QByteArray(400, ' ') + "\n<?xpacket end='w'?>";
    const QByteArray subjects = "<dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>dawn</rdf:li></rdf:Bag></dc:subject>\n";
    if (form == u"element") {
        return head + " <rdf:Description rdf:about=''\n  xmlns:tiff='http://ns.adobe.com/tiff/1.0/'\n"
                      "  xmlns:exif='http://ns.adobe.com/exif/1.0/'\n  xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n"
                      "  xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
                      "  <tiff:Orientation>" + o + "</tiff:Orientation>\n  <exif:PixelXDimension>" + w
               + "</exif:PixelXDimension>\n  <exif:PixelYDimension>" + h + "</exif:PixelYDimension>\n"
               + "  <xmp:Rating>4</xmp:Rating>\n  " + subjects + " </rdf:Description>\n" + tail;
    }
    const char quote = form == u"single" ? '\'' : '"';
    const QByteArray prefix = form == u"prefix" ? "tf" : "tiff";
    const auto attribute = [&](const QByteArray &name, const QByteArray &value) { return " " + name + "=" + quote + value + quote; };
    return head + " <rdf:Description rdf:about=''" + attribute("xmlns:" + prefix, "http://ns.adobe.com/tiff/1.0/")
           + attribute("xmlns:xmp", "http://ns.adobe.com/xap/1.0/") + attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/")
           + "\n  " + attribute(prefix + ":Orientation", o) + attribute(prefix + ":ImageWidth", w)
           + attribute(prefix + ":ImageLength", h) + attribute("xmp:Rating", "3") + ">\n  " + subjects
           + " </rdf:Description>\n" + tail;
}

// Where the image data starts (the first SOS marker), or the end.
qsizetype headerEnd(const QByteArray &jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArrayView("\xFF\xDA", 2));
    return at < 0 ? jpeg.size() : at;
}

// A damaged form of a JPEG, one to four stacked harms, mostly in its header, where the metadata's
// lengths and offsets lie: bytes set to edge values, cuts, fill bytes, a segment repeated or lost.
QByteArray damaged(QByteArray jpeg, QRandomGenerator &random)
{
    const int harms = 1 + int(random.bounded(4));
    for (int i = 0; i < harms && jpeg.size() > 4; ++i) {
        const qsizetype end = std::max<qsizetype>(headerEnd(jpeg), 4);
        const qsizetype at = 2 + qsizetype(random.bounded(quint32(end - 2)));
        switch (random.bounded(7)) {
        case 0:
            jpeg[at] = char(random.bounded(256));
            break;
        case 1: { // a 16- or 32-bit number at an edge: an offset or a length gone wrong
            static const quint32 edges[] = {0, 1, 2, 0x7F, 0xFF, 0x100, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
            const quint32 value = random.bounded(3) == 0 ? quint32(jpeg.size() - random.bounded(16)) : edges[random.bounded(quint32(std::size(edges)))];
            const qsizetype width = random.bounded(2) == 0 ? 2 : 4;
            for (qsizetype b = 0; b < width && at + b < jpeg.size(); ++b)
                jpeg[at + b] = char(value >> (8 * (random.bounded(2) == 0 ? b : width - 1 - b)));
            break;
        }
        case 2:
            jpeg.truncate(qsizetype(random.bounded(quint32(jpeg.size()))));
            break;
        case 3:
            jpeg.insert(at, QByteArray(1 + int(random.bounded(3)), char(0xFF)));
            break;
        case 4:
            jpeg.remove(at, 1 + qsizetype(random.bounded(12)));
            break;
        case 5:
        case 6: { // a whole segment repeated, or lost
            Parts split = parts(jpeg);
            if (split.segments.size() < 2)
                break;
            const qsizetype which = qsizetype(random.bounded(quint32(split.segments.size() - 1)));
            if (random.bounded(2) == 0)
                split.segments.insert(which, split.segments.at(which));
            else
                split.segments.removeAt(which);
            jpeg = joined(split);
            break;
        }
        }
    }
    return jpeg;
}

// A file as a test found it: where it lies and what the test knows of it.
struct Original
{
    QString path;
    int rotation = 0;     // the user's turn, in degrees
    QImage upright;       // as a viewer shows it; null: as Qt's reader shows it
    bool clean = true;    // exiftool finds nothing to warn about in it
    bool cmyk = false;    // a four-colour original, whose profile fits no rendering
    bool qtTurnsIt = true; // Qt's reader finds its orientation
};

// The tags two readings must share: all but the file's own, the encoder's, where in the file a
// thumbnail lies, and those the new pixels change (orientation, pixel sizes, the thumbnail of a
// turned picture).
QStringList comparable(const QStringList &tags, bool turned)
{
    static const QStringList groups{"-ExifTool:", "-System:", "-JFIF:", "-Adobe:", "-Composite:"};
    static const QStringList changing{"-File:ImageWidth=", "-File:ImageHeight=", "-File:EncodingProcess=",
                                      "-File:YCbCrSubSampling=", "-IFD1:ThumbnailOffset=", "-IFD0:Orientation=", "-IFD1:Orientation=",
                                      "-XMP-tiff:Orientation=", "-IFD0:ImageWidth=", "-IFD0:ImageHeight=",
                                      "-ExifIFD:ExifImageWidth=", "-ExifIFD:ExifImageHeight=", "-XMP-tiff:ImageWidth=",
                                      "-XMP-tiff:ImageHeight=", "-XMP-exif:ExifImageWidth=", "-XMP-exif:ExifImageHeight="};
    QStringList kept;
    for (const QString &tag : tags) {
        const auto starts = [&](const QString &prefix) { return tag.startsWith(prefix); };
        if (std::any_of(groups.begin(), groups.end(), starts) || std::any_of(changing.begin(), changing.end(), starts))
            continue;
        if (turned && (starts(QStringLiteral("-IFD1:")) || starts(QStringLiteral("-Photoshop:PhotoshopThumbnail="))))
            continue;
        kept << tag;
    }
    return kept;
}

// The value of the first "Group:Tag" line, if any.
std::optional<QString> valueOf(const QStringList &tags, const QString &key)
{
    const QString prefix = u'-' + key + u'=';
    for (const QString &tag : tags) {
        if (tag.startsWith(prefix))
            return tag.mid(prefix.size());
    }
    return std::nullopt;
}

// The originals a test renders, made once: files built with Qt and exiftool, and real ones.
class Shelf
{
public:
    QString place(const QString &name) const { return m_dir.filePath(name); }

    void add(const QString &row, const Original &original)
    {
        m_originals.insert(row, original);
        m_order << row;
    }

    // A camera's file: the stored pixels, EXIF written by exiftool in the byte order, then the rest.
    QString cameraFile(const QString &name, const QImage &upright, int orientation, const QString &byteOrder, const QStringList &tags)
    {
        const QString path = place(name);
        const QImage stored = storedFor(upright, orientation);
        if (!writeAll(path, jpegOf(stored)))
            return QStringLiteral("cannot write ") + path;
        QStringList all{"-ExifByteOrder=" + byteOrder, QStringLiteral("-IFD0:Orientation#=%1").arg(orientation),
                        QStringLiteral("-ExifImageWidth=%1").arg(stored.width()), QStringLiteral("-ExifImageHeight=%1").arg(stored.height())};
        all += tags;
        const QString problem = m_exiftool.write(path, all);
        return problem.isEmpty() ? QString() : name + QStringLiteral(": ") + problem;
    }

    QString build()
    {
        const QImage upright = uprightPicture(96, 64);
        QDir().mkpath(place(QStringLiteral("parts")));
        const QString thumbnail = place(QStringLiteral("parts/thumbnail.jpg"));
        const QString srgb = place(QStringLiteral("parts/srgb.icc"));
        const QString p3 = place(QStringLiteral("parts/p3.icc"));
        const QString big = place(QStringLiteral("parts/big.icc"));
        const QString cmykProfile = place(QStringLiteral("parts/cmyk.icc"));
        const QString greyProfile = place(QStringLiteral("parts/grey.icc"));
        const QString longText = place(QStringLiteral("parts/long.txt"));
        if (!writeAll(srgb, QColorSpace(QColorSpace::SRgb).iccProfile()) || !writeAll(p3, QColorSpace(QColorSpace::DisplayP3).iccProfile())
            || !writeAll(big, bigRgbProfile()) || !writeAll(cmykProfile, iccProfile("CMYK", "prtr", "Press stock"))
            || !writeAll(greyProfile, iccProfile("GRAY", "mntr", "Grey gamma 2.2"))
            || !writeAll(longText, QByteArray(70000, 'w')))
            return QStringLiteral("cannot write the parts");

        // Cameras and phones of several makers and eras.
        struct Maker
        {
            const char *make;
            const char *model;
            const char *date;
        };
        const Maker makers[] = {{"Nordlicht", "DC-200", "2003:07:14 09:12:33"}, {"Hakobe Optical", "FinePoint Z5", "2008:11:02 16:40:05"},
                                {"Ostra", "EOS-like 40", "2014:03:30 11:02:59"},  {"Pelikan Mobile", "P7 Pro", "2021:08:21 19:55:10"}};
        const QStringList forms{"element", "double", "single", "prefix"};

        // Every orientation in both byte orders; an EXIF thumbnail of the stored pixels, as
        // cameras make it, on every other; XMP in one of its forms on every other.
        for (int orientation = 1; orientation <= 8; ++orientation) {
            for (const QString &order : {QStringLiteral("II"), QStringLiteral("MM")}) {
                const int index = orientation * 2 + (order == u"MM");
                const Maker &maker = makers[index % 4];
                const QString name = QStringLiteral("o%1-%2.jpg").arg(orientation).arg(order);
                QStringList tags{QStringLiteral("-Make=%1").arg(maker.make), QStringLiteral("-Model=%1").arg(maker.model),
                                 QStringLiteral("-DateTimeOriginal=%1").arg(maker.date), "-ExposureTime=1/250", "-FNumber=4",
                                 "-ISO=200", "-GPSLatitude=48.8584", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E"};
                if (index % 2 == 0) {
                    if (!writeAll(thumbnail, jpegOf(storedFor(upright, orientation).scaled(24, 16, Qt::KeepAspectRatio), 80)))
                        return QStringLiteral("cannot write the thumbnail");
                    tags << "-ThumbnailImage<=" + thumbnail;
                }
                if (const QString problem = cameraFile(name, upright, orientation, order, tags); !problem.isEmpty())
                    return problem;
                if (index % 2 == 1) {
                    const QString form = forms.at((index / 2) % forms.size());
                    const QString packet = place(QStringLiteral("parts/%1.xmp").arg(name));
                    if (!writeAll(packet, xmpPacket(orientation, form, storedFor(upright, orientation).size())))
                        return QStringLiteral("cannot write ") + packet;
                    if (const QString problem = m_exiftool.write(place(name), {"-xmp<=" + packet}); !problem.isEmpty())
                        return name + QStringLiteral(": ") + problem;
                }
                add(QStringLiteral("orientation %1, %2, %3 %4").arg(orientation).arg(order, maker.make, maker.model),
                    {place(name), 0, upright});
            }
        }

        // An unturned photo with a profile Qt reads, and so embeds in what it writes: no EXIF.
        {
            const QString path = place(QStringLiteral("srgb.jpg"));
            if (!writeAll(path, jpegOf(upright)))
                return QStringLiteral("cannot write srgb.jpg");
            if (const QString problem = m_exiftool.write(path, {"-ICC_Profile<=" + srgb}); !problem.isEmpty())
                return problem;
            add(QStringLiteral("sRGB profile, unturned, no EXIF"), {path, 0, upright});
        }
        if (const QString problem = cameraFile(QStringLiteral("p3.jpg"), upright, 1, QStringLiteral("MM"),
                                               {"-Make=Pelikan Mobile", "-Model=P9", "-ICC_Profile<=" + p3, "-Comment=Quay at dawn"});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("Display P3 profile and a comment, upright"), {place(QStringLiteral("p3.jpg")), 0, upright});
        if (const QString problem = cameraFile(QStringLiteral("big-1.jpg"), upright, 1, QStringLiteral("II"),
                                               {"-Make=Ostra", "-Model=R8", "-ICC_Profile<=" + big});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("profile in two segments, upright"), {place(QStringLiteral("big-1.jpg")), 0, upright});
        if (const QString problem = cameraFile(QStringLiteral("big-8.jpg"), upright, 8, QStringLiteral("MM"),
                                               {"-Make=Ostra", "-Model=R8", "-ICC_Profile<=" + big});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("profile in two segments, orientation 8"), {place(QStringLiteral("big-8.jpg")), 0, upright});

        // Photoshop's resources: IPTC keywords and a thumbnail of their own.
        for (int orientation : {1, 6}) {
            const QString name = QStringLiteral("photoshop-%1.jpg").arg(orientation);
            if (!writeAll(thumbnail, jpegOf(storedFor(upright, orientation).scaled(24, 16, Qt::KeepAspectRatio), 80)))
                return QStringLiteral("cannot write the thumbnail");
            if (const QString problem = cameraFile(name, upright, orientation, QStringLiteral("MM"),
                                                   {"-Make=Hakobe Optical", "-Software=Photo Editor 7", "-IPTC:Keywords=harbour",
                                                    "-IPTC:Keywords=dawn", "-IPTC:By-line=A. Photographer", "-PhotoshopThumbnail<=" + thumbnail,
                                                    "-ThumbnailImage<=" + thumbnail, "-ICC_Profile<=" + srgb});
                !problem.isEmpty())
                return problem;
            add(QStringLiteral("Photoshop resources with a thumbnail, orientation %1").arg(orientation), {place(name), 0, upright});
        }

        // XMP too big for one segment: the rest in extended XMP.
        if (const QString problem = cameraFile(QStringLiteral("extended.jpg"), upright, 6, QStringLiteral("II"),
                                               {"-Make=Pelikan Mobile", "-XMP-tiff:Orientation#=6", "-XMP-dc:Description<=" + longText,
                                                "-XMP-xmp:Rating=5"});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("extended XMP, orientation 6"), {place(QStringLiteral("extended.jpg")), 0, upright});

        // Segments written in surprising ways, from one turned phone photo.
        if (const QString problem = cameraFile(QStringLiteral("phone-6.jpg"), upright, 6, QStringLiteral("II"),
                                               {"-Make=Pelikan Mobile", "-Model=P7 Pro", "-XMP-tiff:Orientation#=6", "-XMP-xmp:Rating=2"});
            !problem.isEmpty())
            return problem;
        const Parts phone = parts(readAll(place(QStringLiteral("phone-6.jpg"))));
        {
            // Fill bytes (0xFF) before the markers of the EXIF, the XMP and the tables.
            Parts filled = phone;
            for (QByteArray &segment : filled.segments) {
                if (payloadStarts(segment, QByteArrayView("Exif\0\0", 6)) || payloadStarts(segment, "http://ns.adobe.com/xap/1.0/")
                    || uchar(segment.at(1)) == 0xDB)
                    segment.prepend(QByteArray(3, char(0xFF)));
            }
            if (!writeAll(place(QStringLiteral("fill.jpg")), joined(filled)))
                return QStringLiteral("cannot write fill.jpg");
            // exiftool finds them worth a minor warning.
            add(QStringLiteral("fill bytes before markers, orientation 6"), {place(QStringLiteral("fill.jpg")), 0, upright, false});
        }
        {
            // The XMP before the EXIF.
            Parts reordered = phone;
            const auto xmp = std::find_if(reordered.segments.begin(), reordered.segments.end(),
                                          [](const QByteArray &s) { return payloadStarts(s, "http://ns.adobe.com/xap/1.0/"); });
            if (xmp == reordered.segments.end())
                return QStringLiteral("the phone photo has no XMP");
            const QByteArray moved = *xmp;
            reordered.segments.erase(xmp);
            reordered.segments.insert(1, moved);
            if (!writeAll(place(QStringLiteral("xmp-first.jpg")), joined(reordered)))
                return QStringLiteral("cannot write xmp-first.jpg");
            Original original{place(QStringLiteral("xmp-first.jpg")), 0, upright};
            original.qtTurnsIt = false;
            add(QStringLiteral("XMP before EXIF, orientation 6"), original);
        }
        {
            // Photoshop's Adobe segment in an RGB file, and a profile.
            Parts adobe = phone;
            adobe.segments.insert(1, segment(0xEE, QByteArray("Adobe\0\x64\0\0\0\0\x01", 12)));
            if (!writeAll(place(QStringLiteral("adobe.jpg")), joined(adobe)))
                return QStringLiteral("cannot write adobe.jpg");
            if (const QString problem = m_exiftool.write(place(QStringLiteral("adobe.jpg")), {"-ICC_Profile<=" + srgb}); !problem.isEmpty())
                return problem;
            add(QStringLiteral("Adobe segment and a profile, orientation 6"), {place(QStringLiteral("adobe.jpg")), 0, upright});
        }

        // A four-colour print file: Adobe segment, a CMYK profile that fits no RGB rendering.
        {
            const QString png = place(QStringLiteral("parts/cmyk-source.png"));
            const QString path = place(QStringLiteral("cmyk.jpg"));
            if (!upright.save(png))
                return QStringLiteral("cannot write ") + png;
            QProcess convert;
            convert.start(QStringLiteral("convert"), {png, "-colorspace", "CMYK", "-quality", "95", path});
            if (!convert.waitForFinished(testing::hangGuardMs) || convert.exitCode() != 0)
                return QStringLiteral("convert (ImageMagick) failed: ") + QString::fromUtf8(convert.readAllStandardError());
            if (const QString problem = m_exiftool.write(path, {"-Make=Prepress", "-ICC_Profile<=" + cmykProfile}); !problem.isEmpty())
                return problem;
            Original original{path, 0, upright};
            original.cmyk = true;
            add(QStringLiteral("CMYK with an Adobe segment and a CMYK profile"), original);
        }

        // One thing at a time: a comment; Photoshop's thumbnail of a turned picture; XMP under the
        // header Photoshop CS gave it; a grey picture with a grey profile, upright and turned.
        if (const QString problem = cameraFile(QStringLiteral("comment.jpg"), upright, 1, QStringLiteral("II"),
                                               {"-Make=Nordlicht", "-Comment=Quay at dawn, 6:10"});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("a comment, upright"), {place(QStringLiteral("comment.jpg")), 0, upright});
        if (!writeAll(thumbnail, jpegOf(storedFor(upright, 6).scaled(16, 24, Qt::KeepAspectRatio), 80)))
            return QStringLiteral("cannot write the thumbnail");
        if (const QString problem = cameraFile(QStringLiteral("photoshop-thumbnail.jpg"), upright, 6, QStringLiteral("MM"),
                                               {"-IPTC:Keywords=quay", "-PhotoshopThumbnail<=" + thumbnail});
            !problem.isEmpty())
            return problem;
        add(QStringLiteral("Photoshop's thumbnail alone, orientation 6"), {place(QStringLiteral("photoshop-thumbnail.jpg")), 0, upright});
        {
            const QString name = QStringLiteral("old-xmp-header.jpg");
            if (const QString problem = cameraFile(name, upright, 3, QStringLiteral("II"), {"-XMP-tiff:Orientation#=3", "-XMP-xmp:Rating=1"});
                !problem.isEmpty())
                return problem;
            Parts old = parts(readAll(place(name)));
            for (QByteArray &segment : old.segments) {
                if (payloadStarts(segment, "http://ns.adobe.com/xap/1.0/"))
                    segment.replace(4, 29, QByteArray("XMP\0://ns.adobe.com/xap/1.0/\0", 29));
            }
            if (!writeAll(place(name), joined(old)))
                return QStringLiteral("cannot write ") + name;
            // exiftool warns of the header, and reads the packet.
            add(QStringLiteral("XMP under Photoshop CS's header, orientation 3"), {place(name), 0, upright, false});
        }
        const QImage grey = upright.convertToFormat(QImage::Format_Grayscale8);
        for (int orientation : {1, 8}) {
            const QString name = QStringLiteral("grey-%1.jpg").arg(orientation);
            if (const QString problem = cameraFile(name, grey, orientation, QStringLiteral("MM"), {"-Make=Nordlicht", "-ICC_Profile<=" + greyProfile});
                !problem.isEmpty())
                return problem;
            add(QStringLiteral("grey with a grey profile, orientation %1").arg(orientation), {place(name), 0, grey});
        }

        // Plain files: no EXIF, and nothing at all.
        if (!writeAll(place(QStringLiteral("plain.jpg")), jpegOf(upright)))
            return QStringLiteral("cannot write plain.jpg");
        add(QStringLiteral("no EXIF"), {place(QStringLiteral("plain.jpg")), 0, upright});
        if (!writeAll(place(QStringLiteral("bare.jpg")), jpegOf(upright)))
            return QStringLiteral("cannot write bare.jpg");
        if (const QString problem = m_exiftool.write(place(QStringLiteral("bare.jpg")), {"-all="}); !problem.isEmpty())
            return problem;
        add(QStringLiteral("no metadata at all"), {place(QStringLiteral("bare.jpg")), 0, upright});

        // The user's own turn on top of the orientation.
        add(QStringLiteral("orientation 1 with a thumbnail, turned a quarter by the user"),
            {place(QStringLiteral("o1-II.jpg")), 90, upright.transformed(QTransform().rotate(90))});
        add(QStringLiteral("orientation 6, turned back by the user"),
            {place(QStringLiteral("o6-II.jpg")), 270, upright.transformed(QTransform().rotate(270))});

        // Real files: a compact camera of 2000 through Photoshop 7, a bridge camera through
        // Photoshop CS4, a phone of 2014, a phone edited in GIMP, a compact of 2010, Photoshop CS
        // and CS6 (grey, with a grey profile), a desktop organiser. Some turned, as a camera would.
        const QStringList real{"board.jpg", "licenseplate_motion.jpg", "leuvenA.jpg", "ela_original.jpg", "text_defocus.jpg",
                               "starry_night.jpg", "ellipses.jpg", "squirrel_cls.jpg"};
        for (const QString &name : real)
            add(QStringLiteral("opencv-doc %1").arg(name), {opencvSamples + name, 0, {}, false});
        const QList<std::pair<QString, int>> turned{{"leuvenA.jpg", 6}, {"text_defocus.jpg", 3}, {"ellipses.jpg", 8}, {"ela_original.jpg", 5}};
        for (const auto &[name, orientation] : turned) {
            const QString path = place(QStringLiteral("turned-%1-%2").arg(orientation).arg(name));
            if (!QFile::exists(opencvSamples + name))
                continue;
            if (!QFile::copy(opencvSamples + name, path))
                return QStringLiteral("cannot copy ") + name;
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            if (const QString problem = m_exiftool.write(path, {QStringLiteral("-IFD0:Orientation#=%1").arg(orientation)}); !problem.isEmpty())
                return problem;
            add(QStringLiteral("opencv-doc %1 with orientation %2").arg(name).arg(orientation), {path, 0, {}, false});
        }
        return buildDamaged(phone);
    }

    // Damaged files, each made from the turned phone photo.
    QString buildDamaged(const Parts &phone)
    {
        const QByteArray whole = joined(phone);
        const auto save = [&](const QString &row, const QString &name, const QByteArray &bytes, const QString &reason) {
            m_damaged.insert(row, {place(name), reason});
            return writeAll(place(name), bytes);
        };
        const qsizetype headerEnd = whole.size() - phone.rest.size();
        bool ok = save(QStringLiteral("cut in the picture"), QStringLiteral("cut.jpg"), whole.left(headerEnd + phone.rest.size() * 2 / 3),
                       QStringLiteral("cut short"));
        ok = ok && save(QStringLiteral("cut in the EXIF"), QStringLiteral("cut-header.jpg"), whole.left(2 + phone.segments.at(0).size() + 40),
                        QStringLiteral("cut short"));
        ok = ok && save(QStringLiteral("empty"), QStringLiteral("empty.jpg"), QByteArray(), QStringLiteral("not a picture"));
        ok = ok && save(QStringLiteral("no picture at all"), QStringLiteral("text.jpg"), QByteArray("a shopping list, not a photo\n"),
                        QStringLiteral("not a picture"));
        ok = ok && save(QStringLiteral("no image data after the header"), QStringLiteral("header-only.jpg"), whole.left(headerEnd) + "\xFF\xD9",
                        QStringLiteral("damaged"));

        // A segment whose length runs past the next one, and one that stops short of its end.
        for (const auto &[row, delta] : {std::pair<QString, int>{"EXIF length too long", 300}, {"EXIF length too short", -120}}) {
            Parts bad = phone;
            for (QByteArray &segment : bad.segments) {
                if (!payloadStarts(segment, QByteArrayView("Exif\0\0", 6)))
                    continue;
                const int length = ((uchar(segment.at(2)) << 8) | uchar(segment.at(3))) + delta;
                segment[2] = char(length >> 8);
                segment[3] = char(length & 0xFF);
            }
            ok = ok && save(row, QStringLiteral("bad-length-%1.jpg").arg(delta), joined(bad), QStringLiteral("damaged"));
        }
        // EXIF whose first directory lies outside it.
        {
            Parts bad = phone;
            for (QByteArray &segment : bad.segments) {
                if (payloadStarts(segment, QByteArrayView("Exif\0\0", 6)))
                    qToLittleEndian(quint32(0x00FFFFF0), segment.data() + 4 + 6 + 4);
            }
            ok = ok && save(QStringLiteral("EXIF directory outside the EXIF"), QStringLiteral("bad-ifd.jpg"), joined(bad),
                            QStringLiteral("EXIF"));
        }
        // A profile whose second chunk is missing: no reader can use it, so it goes.
        {
            const Parts twoChunks = parts(readAll(place(QStringLiteral("big-1.jpg"))));
            Parts bad = twoChunks;
            bool dropped = false;
            bad.segments.removeIf([&](const QByteArray &s) {
                const bool second = payloadStarts(s, "ICC_PROFILE") && s.at(4 + 12) == 2;
                dropped = dropped || second;
                return second;
            });
            ok = ok && dropped && save(QStringLiteral("profile missing a chunk"), QStringLiteral("icc-missing.jpg"), joined(bad), QString());
        }
        return ok ? QString() : QStringLiteral("cannot write the damaged files");
    }

    // The checks every rendering passes: exiftool finds nothing new to warn about, and nothing twice.
    void verifyValid(const QString &original, const QString &exported, bool cleanOriginal)
    {
        const QStringList before = m_exiftool.warnings(original);
        const QStringList after = m_exiftool.warnings(exported);
        if (cleanOriginal)
            QVERIFY2(before.isEmpty(), qPrintable(QStringLiteral("the original itself: ") + before.join(u'\n')));
        QStringList added = after;
        for (const QString &warning : before)
            added.removeOne(warning);
        QVERIFY2(added.isEmpty(), qPrintable(added.join(u'\n')));
        const QStringList kinds = segmentKinds(readAll(exported));
        for (const QString &once : {QStringLiteral("EXIF"), QStringLiteral("XMP"), QStringLiteral("JFIF")})
            QVERIFY2(kinds.count(once) <= 1, qPrintable(once + QStringLiteral(" twice: ") + kinds.join(QStringLiteral(", "))));
    }

    ExifTool m_exiftool;
    QTemporaryDir m_dir;
    QMap<QString, Original> m_originals; // by row name
    QStringList m_order;
    QMap<QString, std::pair<QString, QString>> m_damaged; // by row name: file, the reason expected (empty: rendered)
};

} // namespace renderertest

class PhotoRendererTest : public QObject
{
    Q_OBJECT

    renderertest::Shelf m_shelf;

private slots:
    void initTestCase()
    {
        // Damaged originals are read on purpose: what Qt's readers say of them is expected.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false\nqt.gui.icc.warning=false"));
        if (!m_shelf.m_exiftool.start())
            QSKIP("exiftool (libimage-exiftool-perl, installed by scripts/setup) is not installed");
        QVERIFY(m_shelf.m_dir.isValid());
        const QString problem = m_shelf.build();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void jpegRenderingValidates_data()
    {
        QTest::addColumn<QString>("row");
        for (const QString &row : std::as_const(m_shelf.m_order))
            QTest::newRow(qPrintable(row)) << row;
    }

    void jpegRenderingValidates()
    {
        using namespace renderertest;
        QFETCH(QString, row);
        const Original original = m_shelf.m_originals.value(row);
        if (!QFile::exists(original.path))
            QSKIP(qPrintable(original.path + QStringLiteral(" is not installed (opencv-doc)")));
        ExifTool &exiftool = m_shelf.m_exiftool;
        const QByteArray bytes = readAll(original.path);
        if (!original.upright.isNull() && original.qtTurnsIt && original.rotation == 0) {
            const double apart = difference(decoded(bytes, true), original.upright);
            QVERIFY2(apart < 12, qPrintable(QStringLiteral("Qt's reader shows the original %1 off upright").arg(apart)));
        }
        const PhotoRenderer::Rendered rendered = PhotoRenderer::render(bytes, original.rotation, QStringLiteral("jpeg"), 90);
        QVERIFY2(rendered.problem.isEmpty(), qPrintable(rendered.problem));
        const QString exported = m_shelf.place(QStringLiteral("out/") + QFileInfo(original.path).fileName());
        QDir().mkpath(QFileInfo(exported).path());
        QVERIFY(writeAll(exported, rendered.bytes));

        m_shelf.verifyValid(original.path, exported, original.clean);
        if (QTest::currentTestFailed())
            return;

        const QStringList before = exiftool.tags(original.path);
        const QStringList after = exiftool.tags(exported);
        const int orientation = valueOf(before, QStringLiteral("IFD0:Orientation")).value_or(QStringLiteral("1")).toInt();
        const bool turned = (orientation >= 2 && orientation <= 8) || original.rotation != 0;

        // The picture, turned once: as the test made it, or else as Qt's reader shows the original.
        const QImage picture = decoded(rendered.bytes, false);
        QImage expected = original.upright.isNull() ? decoded(bytes, true) : original.upright;
        if (original.upright.isNull() && original.rotation != 0)
            expected = expected.transformed(QTransform().rotate(original.rotation));
        QCOMPARE(picture.size(), expected.size());
        const double apart = difference(picture, expected);
        QVERIFY2(apart < (original.cmyk ? 30 : 12), qPrintable(QStringLiteral("the picture differs by %1").arg(apart)));

        // Upright wherever an orientation is written; the pixel sizes are the new ones.
        for (const QString &key : {QStringLiteral("IFD0:Orientation"), QStringLiteral("IFD1:Orientation"), QStringLiteral("XMP-tiff:Orientation")}) {
            if (const std::optional<QString> value = valueOf(after, key))
                QCOMPARE(key + u'=' + *value, key + QStringLiteral("=1"));
        }
        for (const auto &[width, height] : {std::pair<QString, QString>{"ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"},
                                            {"IFD0:ImageWidth", "IFD0:ImageHeight"},
                                            {"XMP-tiff:ImageWidth", "XMP-tiff:ImageHeight"},
                                            {"XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight"}}) {
            QCOMPARE(valueOf(after, width).has_value(), valueOf(before, width).has_value());
            if (valueOf(after, width)) {
                QCOMPARE(valueOf(after, width)->toInt(), picture.width());
                QCOMPARE(valueOf(after, height)->toInt(), picture.height());
            }
        }
        if (turned) {
            QVERIFY2(!valueOf(after, QStringLiteral("IFD1:ThumbnailImage")), "a thumbnail of the unturned picture stays");
            QVERIFY2(!valueOf(after, QStringLiteral("Photoshop:PhotoshopThumbnail")), "a thumbnail of the unturned picture stays");
        }

        // Everything else as it was; the original's profile, byte for byte, unless it is a
        // four-colour one, which fits no RGB picture.
        QStringList expectedTags = comparable(before, turned);
        QStringList actualTags = comparable(after, turned);
        if (original.cmyk) {
            expectedTags.removeIf([](const QString &t) { return t.startsWith(u"-ICC") || t.startsWith(u"-File:ColorComponents="); });
            actualTags.removeIf([](const QString &t) { return t.startsWith(u"-File:ColorComponents="); });
            QCOMPARE(exiftool.iccProfile(exported), QByteArray());
        } else {
            QCOMPARE(exiftool.iccProfile(exported), exiftool.iccProfile(original.path));
        }
        for (const QString &tag : std::as_const(expectedTags))
            QVERIFY2(actualTags.removeOne(tag), qPrintable(QStringLiteral("lost or changed: ") + tag.left(200)));
        QVERIFY2(actualTags.isEmpty(), qPrintable(QStringLiteral("added: ") + actualTags.join(u'\n').left(600)));
    }

    void damagedOriginalIsRefusedOrRenderedValid_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        for (auto it = m_shelf.m_damaged.cbegin(); it != m_shelf.m_damaged.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.value().first << it.value().second;
    }

    void damagedOriginalIsRefusedOrRenderedValid()
    {
        using namespace renderertest;
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const PhotoRenderer::Rendered rendered = PhotoRenderer::render(readAll(file), 0, QStringLiteral("jpeg"), 90);
        if (!reason.isEmpty()) {
            QVERIFY2(rendered.bytes.isEmpty(), "a damaged original was rendered");
            QVERIFY2(rendered.problem.contains(reason), qPrintable(rendered.problem));
            return;
        }
        QVERIFY2(rendered.problem.isEmpty(), qPrintable(rendered.problem));
        const QString exported = m_shelf.place(QStringLiteral("out/damaged-") + QFileInfo(file).fileName());
        QDir().mkpath(QFileInfo(exported).path());
        QVERIFY(writeAll(exported, rendered.bytes));
        const QStringList warnings = m_shelf.m_exiftool.warnings(exported);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // Damaged forms of every original, each made from a seed of its own: refused with a reason, or
    // rendered into a JPEG that reads back sound and upright, with nothing for exiftool to warn
    // about that the damaged file did not have. A failure names its seed, which replays it alone:
    // KORIMBEL_RENDER_SEED=<seed> KORIMBEL_RENDER_DAMAGES=1 (scripts/render-damages runs many).
    void damagedFormsAreRefusedOrRenderedSound()
    {
        using namespace renderertest;
        const quint32 first = quint32(qEnvironmentVariableIntValue("KORIMBEL_RENDER_SEED"));
        const int count = qEnvironmentVariableIsSet("KORIMBEL_RENDER_DAMAGES") ? qEnvironmentVariableIntValue("KORIMBEL_RENDER_DAMAGES") : 200;
        QList<Original> originals;
        for (const QString &row : std::as_const(m_shelf.m_order)) {
            if (QFile::exists(m_shelf.m_originals.value(row).path))
                originals.append(m_shelf.m_originals.value(row));
        }
        const QString input = m_shelf.place(QStringLiteral("out/damaged-input.jpg"));
        const QString output = m_shelf.place(QStringLiteral("out/damaged-output.jpg"));
        QDir().mkpath(QFileInfo(input).path());
        int rendered = 0;
        for (quint32 seed = first; seed < first + quint32(count); ++seed) {
            QRandomGenerator random(seed);
            const Original &original = originals.at(qsizetype(random.bounded(quint32(originals.size()))));
            const QByteArray bytes = damaged(readAll(original.path), random);
            const QString where = QStringLiteral("seed %1 (from %2)").arg(seed).arg(QFileInfo(original.path).fileName());
            const PhotoRenderer::Rendered result = PhotoRenderer::render(bytes, int(random.bounded(4)) * 90, QStringLiteral("jpeg"), 90);
            if (!result.problem.isEmpty()) {
                QVERIFY2(result.bytes.isEmpty(), qPrintable(where));
                continue;
            }
            ++rendered;
            const QImage picture = decoded(result.bytes, true);
            QVERIFY2(!picture.isNull(), qPrintable(where + QStringLiteral(": Qt cannot read the rendering")));
            QVERIFY2(picture.size() == decoded(result.bytes, false).size(), qPrintable(where + QStringLiteral(": not upright")));
            const QStringList kinds = segmentKinds(result.bytes);
            QVERIFY2(kinds.count(QStringLiteral("EXIF")) <= 1 && kinds.count(QStringLiteral("XMP")) <= 1,
                     qPrintable(where + QStringLiteral(": ") + kinds.join(QStringLiteral(", "))));
            QVERIFY(writeAll(output, result.bytes));

            // exiftool finds nothing to warn about that it did not find in the damaged file, unless
            // what it finds there is no measure: of a segment repeated, the first is carried while
            // exiftool reads them all; how it reads a value outside the EXIF depends on the bytes
            // around the segment, which the rendering changes. It reads a packet under Photoshop
            // CS's XMP header without checking it, as it does once the rendering gives the packet
            // the standard header: the damaged file is compared with that header.
            const QStringList inputKinds = segmentKinds(bytes);
            QByteArray standardised = bytes;
            standardised.replace(QByteArray("XMP\0://ns.adobe.com/xap/1.0/\0", 29), QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
            QVERIFY(writeAll(input, standardised));
            const QStringList before = m_shelf.m_exiftool.warnings(input);
            const bool measure = inputKinds.count(QStringLiteral("EXIF")) <= 1 && inputKinds.count(QStringLiteral("XMP")) <= 1
                                 && before.filter(QStringLiteral("Offset outside the EXIF")).isEmpty();
            QStringList added = m_shelf.m_exiftool.warnings(output);
            for (const QString &warning : before)
                added.removeOne(warning);
            QVERIFY2(!measure || added.isEmpty(), qPrintable(where + QStringLiteral(": ") + added.join(u'\n')));

            const std::optional<QString> orientation = valueOf(m_shelf.m_exiftool.tags(output), QStringLiteral("IFD0:Orientation"));
            QVERIFY2(orientation.value_or(QStringLiteral("1")) == u"1", qPrintable(where + QStringLiteral(": orientation ") + orientation.value_or(QString())));
        }
        qInfo("%d of %d damaged forms rendered, the rest refused", rendered, count);
    }

    // Other formats carry no metadata of the original's, and show the picture turned once.
    void otherFormatsAreTurnedOnce_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("tiff") << "tiff";
    }

    void otherFormatsAreTurnedOnce()
    {
        using namespace renderertest;
        QFETCH(QString, format);
        if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
            QSKIP(qPrintable(QStringLiteral("Qt has no writer for %1 here (qt6-image-formats-plugins)").arg(format)));
        const Original original = m_shelf.m_originals.value(QStringLiteral("XMP before EXIF, orientation 6"));
        const PhotoRenderer::Rendered rendered = PhotoRenderer::render(readAll(original.path), 0, format, 90);
        QVERIFY2(rendered.problem.isEmpty(), qPrintable(rendered.problem));
        const QImage picture = decoded(rendered.bytes, true);
        QCOMPARE(picture.size(), original.upright.size());
        QVERIFY(difference(picture, original.upright) < 12);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PhotoRendererTest)
#include "tst_photorenderer.moc"
