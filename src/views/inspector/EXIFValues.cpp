/*
 * Translates between a photo record and the text of an edit form, without keeping any state.
 * prefill() makes the text, valuesToSave() turns the edited text back into values or a message for
 * the user, and holds() tells whether a record already carries such values. The same prefilled
 * text must be handed to valuesToSave(), because equality with it marks a field as untouched. Zero
 * stands for "not set" in the numeric fields, and dates travel as wall-clock time plus a separate
 * offset.
 */
#include "views/inspector/EXIFValues.h"

#include "engine/models/DateFormatters.h"

#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace EXIFEditing {

namespace {

QString shortest(double value)
{
    // The fewest digits that read back as the same double, so 2.8 shows as "2.8" and not as a long
    // binary expansion.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Strips spaces and tabs from both ends and leaves other white space alone. For " Sony" plus a
// tab, first stops at 1 and last at 5, giving four characters. A text of blanks alone ends with
// first equal to last and comes back empty.
QString trimmedBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text.at(first) == u' ' || text.at(first) == u'\t'))
        ++first;
    while (last > first && (text.at(last - 1) == u' ' || text.at(last - 1) == u'\t'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

EXIFFields prefill(const ImageItem &item, const QDateTime &now)
{
    EXIFFields f;
    f.make = item.make;
    f.model = item.model;
    f.iso = item.iso >= 1 ? QString::number(item.iso) : QString();
    f.aperture = item.fnumber > 0 ? shortest(item.fnumber) : QString();
    // The seconds mark is taken out, so the field holds just the number or fraction.
    f.shutter = item.shutterText().remove(u's');
    f.focal = item.focalLength > 0 ? shortest(item.focalLength) : QString();
    // Two conditions must be met: the photo has a capture date and its stored text can be read.
    // Otherwise the form proposes the current time with the box unticked.
    const std::optional<InternetDateTime> taken =
        item.captureDate() ? InternetDateTime::read(item.datetimeOriginal) : std::nullopt;
    if (taken) {
        f.hasDate = true;
        // The clock reading is labelled UTC without converting it: 14:30 at +02:00 becomes 14:30
        // here, with 7200 in offsetSeconds.
        f.date = QDateTime(QDate(taken->year, taken->month, taken->day), QTime(taken->hour, taken->minute, taken->second),
                           Qt::UTC);
        f.offsetSeconds = taken->offsetSeconds;
    } else {
        const QDateTime local = now.toLocalTime();
        f.hasDate = false;
        f.date = QDateTime(local.date(), local.time(), Qt::UTC);
        f.offsetSeconds = local.offsetFromUtc();
    }
    // A coordinate of 0 shows as empty, like a missing one. Leaving it empty still keeps the
    // photo's own value, since the text then equals the prefilled text.
    f.latitude = item.latitude && *item.latitude != 0 ? shortest(*item.latitude) : QString();
    f.longitude = item.longitude && *item.longitude != 0 ? shortest(*item.longitude) : QString();
    return f;
}

std::optional<double> parseNumber(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    // Characters outside Latin-1 do not survive the round trip, so such text is refused here
    // instead of being parsed in altered form.
    if (bytes.isEmpty() || text != QString::fromLatin1(bytes))
        return std::nullopt;
    double value = 0;
    const char *end = bytes.constData() + bytes.size();
    // from_chars ignores the locale and must use up the whole text: "2.8" reads, while "2,8" stops
    // at the comma and is refused. "1e999" fails as out of range, and "inf" is caught by
    // isfinite().
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text != QString::fromLatin1(bytes))
        return std::nullopt;
    // from_chars takes no leading plus, so one is removed: "+400" reads as 400. A lone "+" or
    // "++4" is refused below, and "3.5" fails because parsing stops at the point.
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    if (bytes.isEmpty() || bytes.startsWith('+') || (bytes.startsWith('-') && bytes.size() == 1))
        return std::nullopt;
    qint64 value = 0;
    const char *end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Reads a time in seconds, as a fraction or a plain number: "1/250" and "1/250s" both give 0.004.
// Blank text gives 0, which clears the value, whereas nullopt means the text does not read.
std::optional<double> parseShutter(const QString &text)
{
    QString rest = trimmedBlanks(text);
    rest.remove(u's');
    if (rest.isEmpty())
        return 0.0;
    if (rest.contains(u'/')) {
        // Empty pieces are skipped before counting, so "/250" leaves one piece and is refused, as
        // is "1/2/3" with three.
        const QStringList pieces = rest.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            return std::nullopt;
        const std::optional<double> top = parseNumber(pieces.at(0));
        const std::optional<double> bottom = parseNumber(pieces.at(1));
        if (!top || !bottom || *bottom == 0)
            return std::nullopt;
        const double seconds = *top / *bottom;
        // Two finite numbers can still overflow when divided, as in 1e300/1e-300.
        if (!std::isfinite(seconds))
            return std::nullopt;
        return seconds;
    }
    return parseNumber(rest);
}

// Writes the clock reading unchanged and appends the offset; nothing is converted to UTC.
QString internetDateTime(const QDateTime &wallClock, int offsetSeconds)
{
    QString text = wallClock.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offsetSeconds == 0)
        return text + u'Z';
    // The sign is taken off before dividing, so hours and minutes both come out positive: -19800
    // seconds is 330 minutes, written "-05:30". Seconds beyond a whole minute are dropped.
    const int minutes = std::abs(offsetSeconds) / 60;
    return text + (offsetSeconds < 0 ? u'-' : u'+')
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

// Returns the values, or the message for the first field that does not read. A ticked date that
// was not changed goes back as its stored text; a changed or newly ticked one is written anew with
// the form's offset.
std::variant<EXIFValues, QString> valuesToSave(const ImageItem &item, const EXIFFields &prefilled,
                                               const EXIFFields &current)
{
    EXIFValues v;
    // Trimming applies to edited text alone, so blanks in a stored name survive a save that did
    // not touch it.
    v.make = current.make == prefilled.make ? item.make : trimmedBlanks(current.make);
    v.model = current.model == prefilled.model ? item.model : trimmedBlanks(current.model);

    auto notANumber = [](const QString &label) { return QStringLiteral("“%1” is not a number").arg(label); };
    // A field as prefilled keeps the photo's value; an emptied one clears; any other text must read.
    auto number = [&](const QString &now, const QString &before, double own, const QString &label,
                      double *out) -> std::optional<QString> {
        if (now == before) {
            *out = own;
            return std::nullopt;
        }
        if (now.isEmpty()) {
            *out = 0;
            return std::nullopt;
        }
        const std::optional<double> read = parseNumber(now);
        if (!read)
            return notANumber(label);
        *out = *read;
        return std::nullopt;
    };

    // An emptied ISO enters neither branch and leaves v.iso as EXIFValues initialises it.
    if (current.iso == prefilled.iso) {
        v.iso = item.iso;
    } else if (!current.iso.isEmpty()) {
        const std::optional<qint64> read = parseInteger(current.iso);
        if (!read)
            return notANumber(QStringLiteral("ISO"));
        v.iso = *read;
    }
    // The lambda returns the message on failure and nothing on success, so a true result here
    // means the field is wrong.
    if (auto bad = number(current.aperture, prefilled.aperture, item.fnumber, QStringLiteral("Aperture ƒ"), &v.fnumber))
        return *bad;
    // Unchanged text takes the stored exposure time itself, so any rounding in the displayed
    // shutter text does not reach the saved value.
    if (current.shutter == prefilled.shutter) {
        v.exposureTime = item.exposureTime;
    } else {
        const std::optional<double> read = parseShutter(current.shutter);
        if (!read)
            return QStringLiteral("“Shutter” is not a time such as 1/250 or 0.004");
        v.exposureTime = *read;
    }
    if (auto bad = number(current.focal, prefilled.focal, item.focalLength, QStringLiteral("Focal (mm)"), &v.focalLength))
        return *bad;
    if (auto bad = number(current.latitude, prefilled.latitude, item.latitude.value_or(0), QStringLiteral("Latitude"),
                          &v.latitude))
        return *bad;
    if (auto bad = number(current.longitude, prefilled.longitude, item.longitude.value_or(0),
                          QStringLiteral("Longitude"), &v.longitude))
        return *bad;

    // Unticked: a date the form showed is cleared; a stored text it could not show is kept only
    // when it reads as a date (one from year 1, say), since the engine refuses any other.
    if (!current.hasDate)
        v.datetimeOriginal = prefilled.hasDate || !InternetDateTime::read(item.datetimeOriginal) ? QString()
                                                                                                 : item.datetimeOriginal;
    else if (prefilled.hasDate && current.date == prefilled.date)
        v.datetimeOriginal = item.datetimeOriginal;
    else
        v.datetimeOriginal = internetDateTime(current.date, current.offsetSeconds);
    return v;
}

namespace {

// Equal as numbers that went through JSON and a catalog: to within rounding.
bool sameNumber(double a, double b)
{
    // The tolerance grows with the numbers: around 50 it is 5e-8. The plain equality covers two
    // zeros, and 0 matches nothing but 0.
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Reduces a stored text to epoch seconds, so two spellings that give the same second compare as
// equal. Text that does not read gives nullopt.
std::optional<qint64> capturedAt(const QString &text)
{
    const std::optional<InternetDateTime> read = InternetDateTime::read(text);
    return read ? std::optional<qint64>(read->secondsSinceEpoch()) : std::nullopt;
}

} // namespace

bool holds(const EXIFValues &values, const ImageItem &record)
{
    // Two zeros mean no position, which a record meets by lacking either coordinate or by holding
    // 0 for both. Latitude 0 with longitude 10 is a real position, and both numbers must then
    // match.
    const bool position = values.latitude != 0 || values.longitude != 0;
    const bool positionHeld = position ? record.latitude && record.longitude && sameNumber(*record.latitude, values.latitude)
                                             && sameNumber(*record.longitude, values.longitude)
                                       : !record.latitude || !record.longitude
                                             || (*record.latitude == 0 && *record.longitude == 0);
    // An empty date is met by any record whose text does not read as a date, not just by an empty
    // one.
    const bool dateHeld = values.datetimeOriginal.isEmpty() ? !capturedAt(record.datetimeOriginal)
                                                            : capturedAt(record.datetimeOriginal)
                                                                  == capturedAt(values.datetimeOriginal);
    // Make, model and ISO must match exactly; the tolerance is for the floating-point fields.
    return record.make == values.make && record.model == values.model && record.iso == values.iso
           && sameNumber(record.fnumber, values.fnumber) && sameNumber(record.exposureTime, values.exposureTime)
           && sameNumber(record.focalLength, values.focalLength) && positionHeld && dateHeld;
}

} // namespace EXIFEditing
