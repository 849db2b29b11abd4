#pragma once

#include "store/LibraryStore.h"

#include <QDateTime>
#include <QString>

// The progress texts of background work, shared by the jobs panel and the sidebar. A value that is
// not finite, or too large for a 64-bit count, gives no text at all.
namespace JobProgressText {

// Between the parts of a detail line: two spaces, a middle dot, two spaces.
inline constexpr QStringView separator = u"  \u00B7  ";

// "~2m 5s left"; empty unless the estimate is above 0.
QString remainingTime(double seconds);
// "2 MB/s" in decimal units; empty unless the rate is above 0.
QString byteRate(double bytesPerSecond);
// "· 57/min"; empty without a usable rate.
QString itemRate(double itemsPerMinute);

// A running job's caption: "3/40" (with a total) and the remaining time, joined by the separator.
QString runningDetail(const Job &job);
// The bar of a running job: done of total, 0 without a total.
double runningFraction(const Job &job);

// A phase of an Apple Photos import as of `now`: "50/200" (or "Preparing…" without a total), the
// byte rate when `showsRate`, and the remaining time estimated from the time so far.
QString cloudPhaseDetail(const LibraryStore::CloudPhase &phase, bool showsRate, const QDateTime &now);
// done of total, at most 1; 0 without a total.
double cloudPhaseFraction(const LibraryStore::CloudPhase &phase);

} // namespace JobProgressText
