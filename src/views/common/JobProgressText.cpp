/*
 * Builds the captions and bar fractions of background work from counts, rates and estimates. The
 * detail functions collect their parts in a list and skip empty ones, so that a value without a
 * text leaves no stray separator behind.
 */
#include "views/common/JobProgressText.h"

#include "views/common/Formatters.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace JobProgressText {

namespace {

// Below 2^63: converting such a value to a 64-bit integer is defined.
constexpr double largestCount = 9.2e18;

// isfinite() comes first, so NaN and infinity are refused as well as 0 and negative values.
bool usable(double value)
{
    return std::isfinite(value) && value > 0 && value < largestCount;
}

} // namespace

QString remainingTime(double seconds)
{
    if (!usable(seconds))
        return {};
    return u'~' + formatDuration(seconds) + QStringLiteral(" left");
}

QString byteRate(double bytesPerSecond)
{
    if (!usable(bytesPerSecond))
        return {};
    const qint64 whole = qint64(bytesPerSecond); // truncated to whole bytes
    // A rate below one byte, such as 0.4, truncates to 0 and gives no text.
    if (whole <= 0)
        return {};
    return byteSizeText(whole) + QStringLiteral("/s");
}

QString itemRate(double itemsPerMinute)
{
    // Unlike the other rates, 0 is accepted here and reads "0/min".
    if (!std::isfinite(itemsPerMinute) || std::fabs(itemsPerMinute) >= largestCount)
        return {};
    return QStringLiteral("\u00B7 ") + QString::number(qint64(std::round(itemsPerMinute))) + QStringLiteral("/min");
}

QString runningDetail(const Job &job)
{
    QStringList parts;
    if (job.total >= 1)
        parts.append(QString::number(job.done) + u'/' + QString::number(job.total));
    const QString remaining = remainingTime(job.etaSeconds);
    if (!remaining.isEmpty())
        parts.append(remaining);
    return parts.join(separator);
}

double runningFraction(const Job &job)
{
    return job.total >= 1 ? double(job.done) / double(job.total) : 0.0;
}

QString cloudPhaseDetail(const LibraryStore::CloudPhase &phase, bool showsRate, const QDateTime &now)
{
    QStringList parts;
    parts.append(phase.total >= 1 ? QString::number(phase.done) + u'/' + QString::number(phase.total)
                                  : QStringLiteral("Preparing\u2026"));
    // Without a valid start the elapsed time is 0, which drops both the rate and the estimate
    // below.
    const double elapsed = phase.startedAt.isValid() ? double(phase.startedAt.msecsTo(now)) / 1000.0 : 0.0;
    if (showsRate && elapsed > 0) {
        const QString rate = byteRate(double(phase.bytes) / elapsed);
        if (!rate.isEmpty())
            parts.append(rate);
    }
    if (phase.done > 0 && phase.done < phase.total && elapsed > 0) {
        // The average time per item so far, times the items left: 50 of 200 done in 10 s is 0.2 s
        // each, so 150 more take 30 s.
        const QString remaining = remainingTime(double(phase.total - phase.done) * (elapsed / double(phase.done)));
        if (!remaining.isEmpty())
            parts.append(remaining);
    }
    return parts.join(separator);
}

double cloudPhaseFraction(const LibraryStore::CloudPhase &phase)
{
    if (phase.total < 1)
        return 0.0;
    return std::min(1.0, double(phase.done) / double(phase.total));
}

} // namespace JobProgressText
