/*
 * Reads a fixed set of EXIF fields out of a file's bytes, with libexif doing the parsing. Each
 * field goes through entryFor(), which gives null for a missing entry, and then through a reader
 * that turns null or an unexpected format into an empty or zero value, so one missing tag leaves
 * the others intact. The numeric readers need the byte order of the data, which is fetched once
 * and handed down.
 */
#include "disk/ExifInfo.h"

#include <QDateTime>
#include <QTimeZone>

#include <libexif/exif-data.h>

#include <memory>

namespace {

// Lets unique_ptr drop the reference that read() holds on the parsed data, whichever return is
// taken.
struct ExifDataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

ExifEntry *entryFor(ExifData *data, ExifIfd ifd, ExifTag tag)
{
    return data->ifd[ifd] ? exif_content_get_entry(data->ifd[ifd], tag) : nullptr;
}

// The stored text may lack a closing NUL, so its length is bounded by the entry's size.
QString asciiValue(ExifEntry *entry)
{
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return {};
    const char *text = reinterpret_cast<const char *>(entry->data);
    return QString::fromUtf8(text, qstrnlen(text, entry->size)).trimmed();
}

// A rational is two 4-byte numbers, so the one at index 2 starts at byte 16. A zero denominator
// gives 0 instead of a division by zero.
double rationalAt(ExifEntry *entry, ExifByteOrder order, unsigned index)
{
    if (!entry || !entry->data || entry->components <= index)
        return 0;
    if (entry->format == EXIF_FORMAT_RATIONAL) {
        const ExifRational r = exif_get_rational(entry->data + 8 * index, order);
        return r.denominator ? double(r.numerator) / r.denominator : 0;
    }
    if (entry->format == EXIF_FORMAT_SRATIONAL) {
        const ExifSRational r = exif_get_srational(entry->data + 8 * index, order);
        return r.denominator ? double(r.numerator) / r.denominator : 0;
    }
    return 0;
}

// Zero stands both for a stored 0 and for a missing entry or another format; callers can't tell
// these apart.
long integerValue(ExifEntry *entry, ExifByteOrder order)
{
    if (!entry || !entry->data || entry->components < 1)
        return 0;
    switch (entry->format) {
    case EXIF_FORMAT_SHORT: return exif_get_short(entry->data, order);
    case EXIF_FORMAT_SSHORT: return exif_get_sshort(entry->data, order);
    case EXIF_FORMAT_LONG: return long(exif_get_long(entry->data, order));
    case EXIF_FORMAT_SLONG: return exif_get_slong(entry->data, order);
    default: return 0;
    }
}

// Degrees, minutes and seconds become one signed number: 48, 30, 36 is 48 + 0.5 + 0.01 = 48.51,
// and -48.51 with a reference of S or W. Without a reference the value stays positive.
std::optional<double> gpsCoordinate(ExifData *data, ExifByteOrder order, ExifTag valueTag, ExifTag refTag)
{
    ExifEntry *value = entryFor(data, EXIF_IFD_GPS, valueTag);
    if (!value || value->components < 3)
        return std::nullopt;
    double degrees = rationalAt(value, order, 0) + rationalAt(value, order, 1) / 60.0 + rationalAt(value, order, 2) / 3600.0;
    const QString ref = asciiValue(entryFor(data, EXIF_IFD_GPS, refTag));
    if (ref.startsWith(u'S') || ref.startsWith(u'W'))
        degrees = -degrees;
    return degrees;
}

} // namespace

ExifInfo ExifInfo::read(const QByteArray &fileBytes)
{
    ExifInfo info;
    std::unique_ptr<ExifData, ExifDataDeleter> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char *>(fileBytes.constData()), unsigned(fileBytes.size())));
    if (!data)
        return info;
    ExifData *d = data.get();
    const ExifByteOrder order = exif_data_get_byte_order(d);

    info.make = asciiValue(entryFor(d, EXIF_IFD_0, EXIF_TAG_MAKE));
    info.model = asciiValue(entryFor(d, EXIF_IFD_0, EXIF_TAG_MODEL));
    info.iso = int(integerValue(entryFor(d, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS), order));
    info.fnumber = rationalAt(entryFor(d, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER), order, 0);
    info.exposureTime = rationalAt(entryFor(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME), order, 0);
    info.focalLength = rationalAt(entryFor(d, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH), order, 0);
    // A value outside 1 to 8, including the 0 of a missing tag, leaves the default of 1.
    if (const long orientation = integerValue(entryFor(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION), order); orientation >= 1 && orientation <= 8)
        info.orientation = int(orientation);

    QString taken = asciiValue(entryFor(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
    if (taken.isEmpty())
        taken = asciiValue(entryFor(d, EXIF_IFD_0, EXIF_TAG_DATE_TIME));
    // Text that doesn't fit this pattern gives an invalid time, and both time fields then keep
    // their unknown values.
    QDateTime local = QDateTime::fromString(taken, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (local.isValid()) {
        // EXIF keeps local time; the offset tag says where, else the time is read as UTC.
        const QString offset = asciiValue(entryFor(d, EXIF_IFD_EXIF, static_cast<ExifTag>(0x9011)));
        int offsetSeconds = 0;
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, and "-05:30" the same negated. Text
        // of another shape leaves 0, which is then read as UTC.
        if (offset.size() == 6 && (offset[0] == u'+' || offset[0] == u'-') && offset[3] == u':') {
            offsetSeconds = (offset.mid(1, 2).toInt() * 3600 + offset.mid(4, 2).toInt() * 60) * (offset[0] == u'-' ? -1 : 1);
        }
        // Both calls keep the clock reading and change only the zone it is read in, so 12:00 at
        // +02:00 becomes the instant 10:00 UTC.
        if (offsetSeconds == 0)
            local.setTimeSpec(Qt::UTC);
        else
            local.setTimeZone(QTimeZone(offsetSeconds));
        info.takenAt = local.toSecsSinceEpoch();
        info.datetimeOriginal = local.toString(Qt::ISODate);
    }

    info.latitude = gpsCoordinate(d, order, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF));
    info.longitude = gpsCoordinate(d, order, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF));
    // A position needs both coordinates, so one found alone is dropped.
    if (!info.latitude || !info.longitude) {
        info.latitude.reset();
        info.longitude.reset();
    }
    return info;
}
