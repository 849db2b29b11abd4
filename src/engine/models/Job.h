#pragma once

#include "engine/WireCoding.h"
#include "engine/models/NotWrittenPhoto.h"

// One job of the engine's queue; identified by id.
struct Job {
    qint64 id = 0;
    QString kind;  // "pull", "dedup", "export", "faces", "describe", ...
    QString label; // the title in the jobs panel
    QString state; // "queued", "running", "held", "done", "failed" or "cancelled"
    qint64 done = 0;
    qint64 total = 0;
    double etaSeconds = 0;
    std::optional<QString> error; // for a failed job
    std::optional<QString> result;
    // Every photo an export or a backup did not write, with why; none for other jobs. A job that is
    // done lists only photos missing from disk.
    std::optional<QList<NotWrittenPhoto>> notWritten;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(Job, id),    WIRE_FIELD(Job, kind),       WIRE_FIELD(Job, label),
                          WIRE_FIELD(Job, state), WIRE_FIELD(Job, done),       WIRE_FIELD(Job, total),
                          WIRE_FIELD(Job, etaSeconds), WIRE_FIELD(Job, error), WIRE_FIELD(Job, result),
                          WIRE_FIELD(Job, notWritten)};
    }
    WIRE_EQUALITY(Job)
    WIRE_HASHING(Job)
};
