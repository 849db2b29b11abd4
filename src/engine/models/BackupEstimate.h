#pragma once

#include "engine/WireCoding.h"

// The size of a backup or export before it runs.
struct BackupEstimate {
    qint64 count = 0;
    qint64 originalBytes = 0;
    qint64 cacheBytes = 0;
    qint64 cloudCount = 0; // originals that must come down from iCloud again

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(BackupEstimate, count), WIRE_FIELD(BackupEstimate, originalBytes),
                          WIRE_FIELD(BackupEstimate, cacheBytes), WIRE_FIELD(BackupEstimate, cloudCount)};
    }
    WIRE_EQUALITY(BackupEstimate)
};
