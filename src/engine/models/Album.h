#pragma once

#include "engine/WireCoding.h"

// One album of the library's album tree; identified by id.
struct Album {
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
    qint64 fileCount = 0;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(Album, id), WIRE_FIELD(Album, parentId), WIRE_FIELD(Album, name),
                          WIRE_FIELD(Album, fileCount)};
    }
    WIRE_EQUALITY(Album)
    WIRE_HASHING(Album)
};
