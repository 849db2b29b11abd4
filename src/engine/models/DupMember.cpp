#include "engine/models/DupMember.h"

#include "engine/models/DateFormatters.h"

#include <QDateTime>
#include <QTimeZone>

QString DupMember::dateText() const
{
    QDateTime moment;
    if (captureAt && *captureAt >= 1)
        moment = QDateTime::fromSecsSinceEpoch(*captureAt, QTimeZone::utc());
    else if (modTime && *modTime >= 1)
        // Whole milliseconds: the text shows minutes, so the dropped nanoseconds never change it.
        moment = QDateTime::fromMSecsSinceEpoch(*modTime / 1000000, QTimeZone::utc());
    else
        return QStringLiteral("—");
    return mediumDateTimeFormatter().string(moment);
}
