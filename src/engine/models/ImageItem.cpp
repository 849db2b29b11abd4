#include "engine/models/ImageItem.h"

#include "engine/models/DateFormatters.h"

#include <cmath>
#include <limits>

namespace {

// A rounded value in decimal; one too large for a 64-bit integer still gets a text.
QString wholeNumberText(double whole)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (whole > -limit && whole < limit)
        return QString::number(qint64(whole));
    return QString::number(whole, 'f', 0);
}

bool startsWithNoDate(const QString &text)
{
    return text.startsWith(QLatin1String("0001"));
}

QString apertureNumber(double fnumber)
{
    return QString::asprintf("%.1f", fnumber);
}

QString focalText(double focalLength)
{
    return QString::asprintf("%.0fmm", focalLength);
}

} // namespace

QString ImageItem::shutterText() const
{
    if (!(exposureTime > 0))
        return {};
    if (exposureTime >= 1)
        return QString::asprintf("%.1fs", exposureTime);
    return QStringLiteral("1/") + wholeNumberText(std::round(1.0 / exposureTime)) + u's';
}

std::optional<QDateTime> ImageItem::captureDate() const
{
    if (datetimeOriginal.isEmpty() || startsWithNoDate(datetimeOriginal))
        return std::nullopt;
    return isoDateFormatter().date(datetimeOriginal);
}

QString ImageItem::aiStarsText() const
{
    if (std::isfinite(vlmRating) && std::trunc(vlmRating) == vlmRating)
        return wholeNumberText(vlmRating) + u'★';
    return QString::asprintf("%.1f", vlmRating) + u'★';
}

QList<std::pair<QString, QString>> ImageItem::exifRows() const
{
    QList<std::pair<QString, QString>> rows;
    if (!model.isEmpty())
        rows.append({QStringLiteral("Camera"), make.isEmpty() ? model : make + u' ' + model});
    if (iso > 0)
        rows.append({QStringLiteral("ISO"), QString::number(iso)});
    if (fnumber > 0)
        rows.append({QStringLiteral("Aperture"), QStringLiteral("ƒ/") + apertureNumber(fnumber)});
    if (const QString shutter = shutterText(); !shutter.isEmpty())
        rows.append({QStringLiteral("Shutter"), shutter});
    if (focalLength > 0)
        rows.append({QStringLiteral("Focal"), focalText(focalLength)});
    if (datetimeOriginal.size() >= 10 && !startsWithNoDate(datetimeOriginal))
        rows.append({QStringLiteral("Taken"), datetimeOriginal.left(19).replace(u'T', u' ')});
    return rows;
}

QString ImageItem::exifLine() const
{
    QStringList parts;
    if (iso > 0)
        parts.append(QStringLiteral("ISO ") + QString::number(iso));
    if (fnumber > 0)
        parts.append(QStringLiteral("ƒ") + apertureNumber(fnumber));
    if (const QString shutter = shutterText(); !shutter.isEmpty())
        parts.append(shutter);
    if (focalLength > 0)
        parts.append(focalText(focalLength));
    return parts.join(QStringLiteral("  "));
}

std::optional<QString> ImageItem::captureDateText() const
{
    const std::optional<QDateTime> date = captureDate();
    if (!date)
        return std::nullopt;
    return dayMonthYearFormatter().string(*date);
}
