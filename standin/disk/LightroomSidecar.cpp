/*
 * Finds the XMP file beside a photo, gathers its rating, label and develop settings, and lists or
 * roughly renders them. Reading runs from find() through parse() to take(), which alone turns
 * names and text into fields. Tone values are stored under their XMP names; the table of settings
 * decides which are kept, and adjustments() takes its order and labels from it. Rendering uses
 * just the straightening, crop, exposure and contrast, so the other tone settings are listed but
 * leave the pixels alone.
 */
#include "disk/LightroomSidecar.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPainter>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Names are matched by namespace URI, so the prefix a file binds to it does not matter.
const QString cameraRawNamespace = QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/");
const QString xmpNamespace = QStringLiteral("http://ns.adobe.com/xap/1.0/");

struct ToneSetting
{
    const char *name;
    const char *label;
};
// The tone settings shown and (roughly) rendered, in the order they are listed.
constexpr std::array<ToneSetting, 11> toneSettings{{
    {"Exposure2012", "Exposure"},
    {"Contrast2012", "Contrast"},
    {"Highlights2012", "Highlights"},
    {"Shadows2012", "Shadows"},
    {"Whites2012", "Whites"},
    {"Blacks2012", "Blacks"},
    {"Clarity2012", "Clarity"},
    {"Vibrance", "Vibrance"},
    {"Saturation", "Saturation"},
    {"Temperature", "Temperature"},
    {"Tint", "Tint"},
}};

std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Stores one property, whether it came as an attribute or an element. Unknown names and unreadable
// numbers leave the field as it was; when a name repeats, the last good value stands.
void take(LightroomSidecar &sidecar, const QString &ns, QStringView name, QStringView value)
{
    if (ns == xmpNamespace) {
        if (name == u"Rating") {
            if (const auto v = number(value))
                sidecar.rating = qint64(std::lround(*v));
        } else if (name == u"Label") {
            sidecar.label = value.toString();
        }
        return;
    }
    if (ns != cameraRawNamespace)
        return;
    // The one textual setting becomes 1 or 0 so that it passes the same check as the numbers; any
    // text but "True", in whatever case, counts as false.
    const std::optional<double> v = name == u"HasCrop" ? std::optional<double>(value.trimmed().compare(u"True", Qt::CaseInsensitive) == 0)
                                                       : number(value);
    if (!v)
        return;
    if (name == u"HasCrop")
        sidecar.hasCrop = *v != 0;
    else if (name == u"CropTop")
        sidecar.cropTop = std::clamp(*v, 0.0, 1.0);
    else if (name == u"CropLeft")
        sidecar.cropLeft = std::clamp(*v, 0.0, 1.0);
    else if (name == u"CropBottom")
        sidecar.cropBottom = std::clamp(*v, 0.0, 1.0);
    else if (name == u"CropRight")
        sidecar.cropRight = std::clamp(*v, 0.0, 1.0);
    else if (name == u"CropAngle")
        sidecar.cropAngle = std::clamp(*v, -45.0, 45.0);
    else {
        for (const ToneSetting &setting : toneSettings) {
            if (name == QLatin1String(setting.name)) {
                // A repeated setting replaces its value in place: a second entry would give
                // adjustments() two rows for it.
                for (auto &[known, old] : sidecar.tone) {
                    if (known == name) {
                        old = *v;
                        return;
                    }
                }
                sidecar.tone.append({name.toString(), *v});
                return;
            }
        }
    }
}

// Only positive values need a sign added: 0.5 with two decimals gives "+0.50", -12 with none gives
// "-12".
QString signedText(double value, int decimals)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', decimals);
}

} // namespace

std::optional<QString> LightroomSidecar::find(const QString &photoPath)
{
    const QFileInfo photo(photoPath);
    const QString dir = photo.path() + u'/';
    // The first match wins, with the extension replaced before it is appended: for "a.b.jpg" that
    // is "a.b.xmp", then "a.b.jpg.xmp".
    for (const QString &candidate : {photo.completeBaseName() + QStringLiteral(".xmp"), photo.completeBaseName() + QStringLiteral(".XMP"),
                                     photo.fileName() + QStringLiteral(".xmp"), photo.fileName() + QStringLiteral(".XMP")}) {
        if (QFileInfo(dir + candidate).isFile())
            return dir + candidate;
    }
    return std::nullopt;
}

std::optional<LightroomSidecar> LightroomSidecar::read(const QString &photoPath)
{
    const std::optional<QString> path = find(photoPath);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // A sidecar that is too large or won't open still returns an object with its path, which
    // callers can tell from the empty result for no sidecar.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) {
        LightroomSidecar unreadable;
        unreadable.path = *path;
        return unreadable;
    }
    // The read is capped as well, since the file may grow after its size was checked.
    return parse(file.read(maxBytes), *path);
}

LightroomSidecar LightroomSidecar::parse(const QByteArray &xml, const QString &path)
{
    LightroomSidecar sidecar;
    sidecar.path = path;
    QXmlStreamReader reader(xml);
    // Entity expansion is not needed for a sidecar and is how hostile XML grows.
    reader.setEntityExpansionLimit(0);
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and what was taken
    // before it stays.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // Settings may be attributes of an enclosing element or elements of their own. Attributes
        // are taken first because readElementText() below moves the reader on.
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            take(sidecar, attribute.namespaceUri().toString(), attribute.name(), attribute.value());
        const QString ns = reader.namespaceUri().toString();
        if (ns == xmpNamespace || ns == cameraRawNamespace) {
            const QString name = reader.name().toString();
            // This consumes the element up to its end tag; nested elements are skipped and add
            // nothing to the text.
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            take(sidecar, ns, name, text);
        }
    }
    return sidecar;
}

bool LightroomSidecar::hasDevelopEdits() const
{
    // A crop that is switched on but spans the full frame changes nothing, so it does not count.
    const bool cropped = hasCrop && (cropLeft > 0 || cropTop > 0 || cropRight < 1 || cropBottom < 1);
    // Only these two are tested because apply() renders no other tone setting.
    const bool toned = std::any_of(tone.cbegin(), tone.cend(), [](const auto &setting) {
        return (setting.first == u"Exposure2012" || setting.first == u"Contrast2012") && setting.second != 0;
    });
    return cropped || cropAngle != 0 || toned;
}

QList<QPair<QString, QString>> LightroomSidecar::adjustments() const
{
    QList<QPair<QString, QString>> rows;
    // Looping over the table outside and the stored values inside gives the table's order,
    // whatever order the file used.
    for (const ToneSetting &setting : toneSettings) {
        for (const auto &[name, value] : tone) {
            if (name != QLatin1String(setting.name))
                continue;
            // Temperature is an absolute value, so it is shown unsigned and even at zero; the
            // others are offsets, where zero means unchanged.
            if (name == u"Temperature")
                rows.append({QStringLiteral("Temperature"), QStringLiteral("%1 K").arg(std::lround(value))});
            else if (value != 0)
                rows.append({QLatin1String(setting.label), signedText(value, name == u"Exposure2012" ? 2 : 0)});
        }
    }
    // Edges of 0.1 and 0.9 give 80 %; an inverted pair gives 0 instead of a negative size.
    if (hasCrop && (cropLeft > 0 || cropTop > 0 || cropRight < 1 || cropBottom < 1))
        rows.append({QStringLiteral("Crop"), QStringLiteral("%1 × %2 %")
                                                 .arg(std::lround(std::max(0.0, cropRight - cropLeft) * 100))
                                                 .arg(std::lround(std::max(0.0, cropBottom - cropTop) * 100))});
    if (cropAngle != 0)
        rows.append({QStringLiteral("Straighten"), signedText(cropAngle, 1) + QStringLiteral("°")});
    return rows;
}

QJsonObject LightroomSidecar::info() const
{
    QJsonObject object{{QStringLiteral("present"), true}, {QStringLiteral("sidecar_path"), path}};
    if (rating)
        object.insert(QStringLiteral("rating"), *rating);
    if (label)
        object.insert(QStringLiteral("label"), *label);
    QJsonArray rows;
    for (const auto &[label, value] : adjustments())
        rows.append(QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    // Inserted even when empty, unlike the rating and label, whose keys are absent when unset.
    object.insert(QStringLiteral("adjustments"), rows);
    return object;
}

QImage LightroomSidecar::apply(const QImage &image) const
{
    if (image.isNull())
        return image;
    // Four bytes a pixel, which the QRgb access in the tone loop relies on; alpha is dropped.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    if (cropAngle != 0) {
        // Turned about the centre on a canvas of the same size; the crop below takes the part
        // the photographer framed.
        QImage turned(out.size(), QImage::Format_RGB32);
        turned.fill(Qt::black);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Painter transforms reach the points in reverse order: the centre goes to the origin, the
        // picture turns, and the centre goes back. Corners left bare stay black, and parts turned
        // outside the canvas are lost.
        painter.translate(out.width() / 2.0, out.height() / 2.0);
        painter.rotate(cropAngle);
        painter.translate(-out.width() / 2.0, -out.height() / 2.0);
        painter.drawImage(0, 0, out);
        painter.end();
        out = turned;
    }
    if (hasCrop) {
        // Each edge is rounded by itself, using the size after straightening: at width 1000, 0.1
        // and 0.9 give pixels 100 to 900. An empty or inverted rectangle leaves the picture whole.
        const int left = int(std::lround(cropLeft * out.width()));
        const int top = int(std::lround(cropTop * out.height()));
        const int right = int(std::lround(cropRight * out.width()));
        const int bottom = int(std::lround(cropBottom * out.height()));
        if (right > left && bottom > top)
            out = out.copy(left, top, right - left, bottom - top);
    }
    double exposure = 0;
    double contrast = 0;
    for (const auto &[name, value] : tone) {
        if (name == u"Exposure2012")
            exposure = std::clamp(value, -5.0, 5.0);
        else if (name == u"Contrast2012")
            contrast = std::clamp(value, -100.0, 100.0);
    }
    if (exposure != 0 || contrast != 0) {
        // A rough tone curve: exposure as a gain in stops, contrast about the middle grey.
        std::array<uchar, 256> curve{};
        const double gain = std::pow(2.0, exposure);
        const double slope = 1.0 + contrast / 100.0;
        for (int i = 0; i < 256; ++i) {
            // With exposure 1 and contrast 50, the gain is 2 and the slope 1.5: level 64 becomes
            // 128, while 200 comes to 536 and is held at 255. Without the clamp the narrowing to
            // uchar would wrap.
            const double v = ((i / 255.0) * gain - 0.5) * slope + 0.5;
            curve[size_t(i)] = uchar(std::clamp(std::lround(v * 255.0), 0L, 255L));
        }
        for (int y = 0; y < out.height(); ++y) {
            // scanLine() detaches shared pixels, so the caller's image is not altered.
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = line[x];
                line[x] = qRgb(curve[size_t(qRed(p))], curve[size_t(qGreen(p))], curve[size_t(qBlue(p))]);
            }
        }
    }
    return out;
}
