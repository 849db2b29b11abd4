/*
 * Carries a list of albums as one wire message field, `albums`.
 */
#pragma once

#include "engine/models/Album.h"

struct AlbumsResponse {
    QList<Album> albums;

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(AlbumsResponse, albums)}; }
};
