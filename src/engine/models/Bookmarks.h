#pragma once

#include "engine/WireCoding.h"

// Where the user left off in one collection.
struct Bookmarks {
    QString group; // cluster id of the bookmarked photo group; empty when none
    QString photo; // photo id as decimal text; empty when none

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(Bookmarks, group), WIRE_FIELD(Bookmarks, photo)}; }
};
