#pragma once

#include "engine/WireCoding.h"

// A pass that stopped when the engine last quit, offered for resuming; identified by id.
struct InterruptedPass {
    qint64 id = 0;
    QString kind; // "faces", "dedup", "describe", ...
    QString label;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(InterruptedPass, id), WIRE_FIELD(InterruptedPass, kind),
                          WIRE_FIELD(InterruptedPass, label)};
    }
    WIRE_EQUALITY(InterruptedPass)
    WIRE_HASHING(InterruptedPass)
};
