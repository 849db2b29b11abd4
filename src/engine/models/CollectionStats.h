#pragma once

#include "engine/WireCoding.h"

// The counts of the current scope: the engine's, or the store's own for an album.
struct CollectionStats {
    qint64 total = 0;
    qint64 survivors = 0; // total less rejects less AI rejects
    qint64 kept = 0;
    qint64 rejects = 0;
    qint64 aiRejects = 0; // no decision, and rejected by the engine

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(CollectionStats, total), WIRE_FIELD(CollectionStats, survivors),
                          WIRE_FIELD(CollectionStats, kept), WIRE_FIELD(CollectionStats, rejects),
                          WIRE_FIELD(CollectionStats, aiRejects)};
    }
    WIRE_EQUALITY(CollectionStats)
};
