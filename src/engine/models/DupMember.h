#pragma once

#include "engine/WireCoding.h"

// One copy within a duplicate group; identified by fileId.
struct DupMember {
    qint64 fileId = 0;
    QString path;
    std::optional<qint64> collectionId;
    QString cachePath;
    qint64 width = 0;
    qint64 height = 0;
    qint64 size = 0;                 // bytes
    std::optional<qint64> modTime;   // nanoseconds since 1970-01-01 UTC
    std::optional<qint64> captureAt; // seconds since 1970-01-01 UTC
    QString suggested;               // the engine's proposal: "keep" or "delete"
    QString action;                  // the action chosen for this copy
    QString reason;
    std::optional<QString> sourceRef; // "applephotos:" + the photo library's local identifier

    qint64 id() const { return fileId; }

    // The copy's capture time, else its modification time, in the medium date and short time style;
    // "—" when it has neither.
    QString dateText() const;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(DupMember, fileId),    WIRE_FIELD(DupMember, path),
                          WIRE_FIELD(DupMember, collectionId), WIRE_FIELD(DupMember, cachePath),
                          WIRE_FIELD(DupMember, width),     WIRE_FIELD(DupMember, height),
                          WIRE_FIELD(DupMember, size),      WIRE_FIELD(DupMember, modTime),
                          WIRE_FIELD(DupMember, captureAt), WIRE_FIELD(DupMember, suggested),
                          WIRE_FIELD(DupMember, action),    WIRE_FIELD(DupMember, reason),
                          WIRE_FIELD(DupMember, sourceRef)};
    }
    WIRE_EQUALITY(DupMember)
    WIRE_HASHING(DupMember)
};
