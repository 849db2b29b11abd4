/*
 * Pairs the job list with two optional queue settings, which stay empty, rather than false or 0,
 * until set.
 */
#pragma once

#include "engine/models/Job.h"

// The engine's queue.
struct JobsResponse {
    QList<Job> jobs; // in queue order
    std::optional<bool> paused;
    std::optional<qint64> maxConcurrent;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(JobsResponse, jobs), WIRE_FIELD(JobsResponse, paused),
                          WIRE_FIELD(JobsResponse, maxConcurrent)};
    }
};
