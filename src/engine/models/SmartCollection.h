#pragma once

#include "engine/WireCoding.h"

// A saved filter over the library's photos; identified by id.
struct SmartCollection {
    qint64 id = 0;
    QString name;
    QString show;     // a photo-status id; any other value selects every photo
    qint64 minAi = 0; // 0 for none
    qint64 minUser = 0;
    std::optional<QString> search;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(SmartCollection, id),      WIRE_FIELD(SmartCollection, name),
                          WIRE_FIELD(SmartCollection, show),    WIRE_FIELD(SmartCollection, minAi),
                          WIRE_FIELD(SmartCollection, minUser), WIRE_FIELD(SmartCollection, search)};
    }
    WIRE_EQUALITY(SmartCollection)
    WIRE_HASHING(SmartCollection)
};
