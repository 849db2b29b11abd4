/*
 * Holds the counts and the two floors of one learning run as a flat value, listed field by field
 * in wireFields().
 */
#pragma once

#include "engine/WireCoding.h"

// The result of learning from the user's decisions.
struct LearnSummary {
    qint64 samples = 0;
    qint64 keepers = 0;
    qint64 deletes = 0;
    double oldFloor = 0;
    double newFloor = 0;
    qint64 survivors = 0;
    // Starts false, so a default-constructed summary does not read as learned.
    bool learned = false;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(LearnSummary, samples),  WIRE_FIELD(LearnSummary, keepers),
                          WIRE_FIELD(LearnSummary, deletes),  WIRE_FIELD(LearnSummary, oldFloor),
                          WIRE_FIELD(LearnSummary, newFloor), WIRE_FIELD(LearnSummary, survivors),
                          WIRE_FIELD(LearnSummary, learned)};
    }
};
