/*
 * Works out a group's burst rate, label and representative from its members on each call, so
 * nothing needs refreshing when they change.
 */
#include "store/PhotoGroup.h"

#include <QSet>

#include <cmath>

std::optional<double> PhotoGroup::burstRate() const
{
    if (kind != GroupKind::burst)
        return std::nullopt;
    qsizetype dated = 0;
    QSet<qint64> seconds;
    for (const ImageItem &member : members) {
        const std::optional<QDateTime> date = member.captureDate();
        if (!date)
            continue;
        // Undated members count neither as frames nor as seconds, so they don't lower the rate.
        ++dated;
        // Whole seconds, the fraction dropped towards zero (integer division does that).
        seconds.insert(date->toMSecsSinceEpoch() / 1000);
    }
    if (dated == 0)
        return std::nullopt;
    // Five dated frames in two distinct seconds give 2.5, which countLabel rounds to 3. The early
    // return above keeps the divisor at one or more.
    return double(dated) / double(seconds.size());
}

QString PhotoGroup::countLabel() const
{
    const QString count = QString::number(members.size()) + QStringLiteral(" photos");
    const std::optional<double> rate = burstRate();
    if (!rate)
        return count;
    return count + QStringLiteral(" (") + QString::number(qint64(std::round(*rate))) + QStringLiteral("/s)");
}

std::optional<ImageItem> PhotoGroup::representativeItem() const
{
    // If several members are flagged, the first in order wins.
    for (const ImageItem &member : members) {
        if (member.representative)
            return member;
    }
    if (members.isEmpty())
        return std::nullopt;
    return members.first();
}
