#pragma once

#include "engine/models/DupMember.h"

// One group of files the engine holds to be copies of each other; identified by id.
struct DupGroup {
    qint64 id = 0;
    QString kind; // "exact"; anything else is an optical (likely) group
    bool viaCache = false; // matched by cached previews, not byte for byte
    QList<DupMember> members; // in the engine's order

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(DupGroup, id), WIRE_FIELD(DupGroup, kind), WIRE_FIELD(DupGroup, viaCache),
                          WIRE_FIELD(DupGroup, members)};
    }
    WIRE_EQUALITY(DupGroup)
    WIRE_HASHING(DupGroup)
};
