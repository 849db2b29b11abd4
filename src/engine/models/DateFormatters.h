#pragma once

// The process-wide date formatters of the wire models' display helpers. Each is made on first use
// (thread-safe) and then only used; the locale ones take the locale current at that moment.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

// The parts of an RFC 3339 internet date-time, "2024-05-17T14:03:22Z" or "2024-05-17T14:03:22+02:00",
// read without building a date-time: a calendar day from year 1, a time of day and an offset no
// further from UTC than any time zone is. A time without a zone designator, or with fractional
// seconds, does not read.
struct InternetDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetSeconds = 0; // east of UTC

    static std::optional<InternetDateTime> read(QStringView text);
    // Seconds since 1970-01-01T00:00:00Z.
    qint64 secondsSinceEpoch() const;

    static constexpr int maxOffsetSeconds = 14 * 3600;
};

// Reads RFC 3339 internet date-times as InternetDateTime does, as a date-time in UTC.
class IsoDateFormatter {
public:
    std::optional<QDateTime> date(QStringView text) const;
};

// Writes a point in time, in the local time zone, with a pattern of QLocale's.
class LocaleDateFormatter {
public:
    LocaleDateFormatter(QLocale locale, QString pattern);
    QString string(const QDateTime &moment) const;
    const QString &pattern() const { return m_pattern; }

private:
    QLocale m_locale;
    QString m_pattern;
};

const IsoDateFormatter &isoDateFormatter();
// "d MMM yyyy" in the current locale: "17 May 2024".
const LocaleDateFormatter &dayMonthYearFormatter();
// The locale's medium date and short time: "May 17, 2024 2:03 PM".
const LocaleDateFormatter &mediumDateTimeFormatter();

// Qt has no medium date style: the long one without the weekday and with abbreviated month names
// comes closest ("dddd, MMMM d, yyyy" -> "MMM d, yyyy").
QString mediumDatePattern(const QLocale &locale);
