#include "engine/models/DateFormatters.h"

#include <QRegularExpression>
#include <QTimeZone>

std::optional<QDateTime> IsoDateFormatter::date(QStringView text) const
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return m.capturedView(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (m.capturedView(7).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (m.capturedView(8) == u"-" ? -1 : 1);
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
