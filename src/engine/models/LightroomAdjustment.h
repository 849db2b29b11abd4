#pragma once

#include "engine/WireCoding.h"

// One develop setting of a Lightroom sidecar, as two display texts; identified by its label.
struct LightroomAdjustment {
    QString label;
    QString value;

    const QString &id() const { return label; }

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(LightroomAdjustment, label), WIRE_FIELD(LightroomAdjustment, value)};
    }
    WIRE_EQUALITY(LightroomAdjustment)
    WIRE_HASHING(LightroomAdjustment)
};
