/*
 * Describes one node of a tree kept flat: each collection refers to its parent by id and holds no
 * list of children.
 */
#pragma once

#include "engine/WireCoding.h"

// One collection of the library's collection tree; identified by id.
struct PhotoCollection {
    qint64 id = 0;
    qint64 parentId = 0;
    qint64 sourceId = 0;
    QString name;
    QString dirPath;
    qint64 fileCount = 0;
    // Test it with value_or(false): has_value() is also true for a collection explicitly marked as
    // unlocked.
    std::optional<bool> locked; // absent reads as unlocked

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(PhotoCollection, id),        WIRE_FIELD(PhotoCollection, parentId),
                          WIRE_FIELD(PhotoCollection, sourceId),  WIRE_FIELD(PhotoCollection, name),
                          WIRE_FIELD(PhotoCollection, dirPath),   WIRE_FIELD(PhotoCollection, fileCount),
                          WIRE_FIELD(PhotoCollection, locked)};
    }
    WIRE_EQUALITY(PhotoCollection)
    WIRE_HASHING(PhotoCollection)
};
