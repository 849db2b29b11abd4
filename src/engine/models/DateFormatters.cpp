/*
 * Turns internet date-times into numbers or UTC date-times, and moments into display text. Reading
 * goes through InternetDateTime::read, which checks each part; secondsSinceEpoch then works by
 * plain arithmetic, while IsoDateFormatter builds a QDateTime from the same parts. Writing goes
 * through LocaleDateFormatter, whose shared instances are function-local statics that keep the
 * locale of their first call.
 */
#include "engine/models/DateFormatters.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// The number of `count` ASCII digits at `at`, or -1 when any of them is not one.
int digitsAt(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years are counted from March, so a leap day falls at the end of its year: January and
    // February belong to the year before. For 2024-05-17 era is 5, yearOfEra 24, dayOfYear 77 and
    // dayOfEra 8843, which gives day 19860.
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month)
{
    // month must be 1 to 12, since it indexes the table.
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::optional<InternetDateTime> InternetDateTime::read(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss followed by "Z" or "+hh:mm" / "-hh:mm"
    constexpr qsizetype dateTimeLength = 19;
    // The exact length is tested first, so every fixed position read below lies inside the text.
    const bool utc = text.size() == dateTimeLength + 1 && text.back() == u'Z';
    const bool offset = text.size() == dateTimeLength + 6 && (text[19] == u'+' || text[19] == u'-') && text[22] == u':';
    if (!utc && !offset)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    InternetDateTime parts;
    parts.year = digitsAt(text, 0, 4);
    parts.month = digitsAt(text, 5, 2);
    parts.day = digitsAt(text, 8, 2);
    parts.hour = digitsAt(text, 11, 2);
    parts.minute = digitsAt(text, 14, 2);
    parts.second = digitsAt(text, 17, 2);
    // A -1 from digitsAt fails these range checks too. The month is checked before daysInMonth
    // uses it as an index.
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > daysInMonth(parts.year, parts.month) || parts.hour < 0 || parts.hour > 23 || parts.minute < 0 ||
        parts.minute > 59 || parts.second < 0 || parts.second > 59)
        return std::nullopt;
    if (offset) {
        const int hours = digitsAt(text, 20, 2);
        const int minutes = digitsAt(text, 23, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return std::nullopt;
        // The sign comes from the character, not from the hours, so "-00:30" gives -1800.
        parts.offsetSeconds = (hours * 60 + minutes) * 60 * (text[19] == u'-' ? -1 : 1);
        if (parts.offsetSeconds < -maxOffsetSeconds || parts.offsetSeconds > maxOffsetSeconds)
            return std::nullopt; // no time zone is that far from UTC
    }
    return parts;
}

qint64 InternetDateTime::secondsSinceEpoch() const
{
    // The offset is subtracted because it counts east of UTC: 2024-05-17T14:03:22+02:00 gives
    // 1715954602 - 7200 = 1715947402.
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
}

std::optional<QDateTime> IsoDateFormatter::date(QStringView text) const
{
    const std::optional<InternetDateTime> parts = InternetDateTime::read(text);
    if (!parts)
        return std::nullopt;
    const QDateTime moment(QDate(parts->year, parts->month, parts->day), QTime(parts->hour, parts->minute, parts->second),
                           QTimeZone(parts->offsetSeconds));
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

LocaleDateFormatter::LocaleDateFormatter(QLocale locale, QString pattern)
    : m_locale(std::move(locale)), m_pattern(std::move(pattern))
{
}

QString LocaleDateFormatter::string(const QDateTime &moment) const
{
    return m_locale.toString(moment.toLocalTime(), m_pattern);
}

QString mediumDatePattern(const QLocale &locale)
{
    // The weekday goes together with the blanks and commas after it, U+060C being the Arabic
    // comma. Where the weekday stands last, the separators before it remain for `trailing` to
    // remove.
    static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,\\x{060C}]*"));
    static const QRegularExpression trailing(QStringLiteral("[\\s,\\x{060C}]+$"));
    // The lookarounds match a run of exactly four M, so other month forms stay as they are.
    static const QRegularExpression fullMonth(QStringLiteral("(?<!M)MMMM(?!M)"));
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    pattern.remove(weekday);
    pattern.remove(trailing);
    pattern.replace(fullMonth, QStringLiteral("MMM"));
    return pattern;
}

const IsoDateFormatter &isoDateFormatter()
{
    static const IsoDateFormatter formatter;
    return formatter;
}

const LocaleDateFormatter &dayMonthYearFormatter()
{
    static const LocaleDateFormatter formatter(QLocale(), QStringLiteral("d MMM yyyy"));
    return formatter;
}

const LocaleDateFormatter &mediumDateTimeFormatter()
{
    static const LocaleDateFormatter formatter = [] {
        const QLocale locale;
        return LocaleDateFormatter(locale, mediumDatePattern(locale) + u' ' + locale.timeFormat(QLocale::ShortFormat));
    }();
    return formatter;
}
