#pragma once

#include "engine/WireCoding.h"

// The summary of the last duplicate scan.
struct DupReport {
    qint64 exactGroups = 0;
    qint64 opticalGroups = 0;
    qint64 duplicateFiles = 0;   // extra copies found
    qint64 reclaimableBytes = 0; // freed if every duplicate is deleted
    qint64 flaggedFiles = 0;
    qint64 flaggedBytes = 0;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(DupReport, exactGroups),      WIRE_FIELD(DupReport, opticalGroups),
                          WIRE_FIELD(DupReport, duplicateFiles),   WIRE_FIELD(DupReport, reclaimableBytes),
                          WIRE_FIELD(DupReport, flaggedFiles),     WIRE_FIELD(DupReport, flaggedBytes)};
    }
    WIRE_EQUALITY(DupReport)
};
