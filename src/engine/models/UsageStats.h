/*
 * Gathers the byte sizes and counts of the library's storage in one value that can be compared for
 * equality.
 */
#pragma once

#include "engine/WireCoding.h"

// The storage that the open library takes.
struct UsageStats {
    qint64 dbBytes = 0;
    qint64 cacheBytes = 0;
    qint64 originalsBytes = 0;
    qint64 originalsCount = 0;
    // Empty is distinct from 0 bytes, so a total over the sizes needs value_or(0) here.
    std::optional<qint64> vectorBytes; // the semantic-search index
    std::optional<qint64> vectorCount;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(UsageStats, dbBytes),        WIRE_FIELD(UsageStats, cacheBytes),
                          WIRE_FIELD(UsageStats, originalsBytes), WIRE_FIELD(UsageStats, originalsCount),
                          WIRE_FIELD(UsageStats, vectorBytes),    WIRE_FIELD(UsageStats, vectorCount)};
    }
    WIRE_EQUALITY(UsageStats)
};
