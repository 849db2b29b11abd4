#include "views/common/Formatters.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

QString formatDuration(double seconds)
{
    // A value that is not a number reads as nothing left; one beyond any real estimate is capped so
    // the conversion below stays defined.
    double rounded = std::isnan(seconds) ? 0.0 : std::round(seconds);
    constexpr double cap = 1e15;
    rounded = std::clamp(rounded, -cap, cap);
    const qint64 s = qint64(rounded);
    if (s < 60)
        return QString::number(s) + u's';
    if (s < 3600)
        return QString::number(s / 60) + QStringLiteral("m ") + QString::number(s % 60) + u's';
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) + u'm';
}

QString byteSizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
