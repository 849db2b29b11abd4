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

} // namespace

std::optional<QDateTime> IsoDateFormatter::date(QStringView text) const
{
    // yyyy-MM-ddTHH:mm:ss followed by "Z" or "+hh:mm" / "-hh:mm"
    constexpr qsizetype dateTimeLength = 19;
    const bool utc = text.size() == dateTimeLength + 1 && text.back() == u'Z';
    const bool offset = text.size() == dateTimeLength + 6 && (text[19] == u'+' || text[19] == u'-') && text[22] == u':';
    if (!utc && !offset)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const QDate day(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2));
    if (digitsAt(text, 0, 4) < 0 || !day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (offset) {
        const int hours = digitsAt(text, 20, 2);
        const int minutes = digitsAt(text, 23, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (text[19] == u'-' ? -1 : 1);
    }
    const QDateTime moment(day, time, QTimeZone(offsetSeconds));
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
    static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,\\x{060C}]*"));
    static const QRegularExpression trailing(QStringLiteral("[\\s,\\x{060C}]+$"));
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
