#pragma once

#include "engine/models/LightroomAdjustment.h"

// What the engine found in a photo's Lightroom sidecar.
struct LightroomInfo {
    bool present = false;
    std::optional<QString> sidecarPath;
    std::optional<qint64> rating;
    std::optional<QString> label;
    std::optional<QList<LightroomAdjustment>> adjustments; // in the engine's order

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(LightroomInfo, present), WIRE_FIELD(LightroomInfo, sidecarPath),
                          WIRE_FIELD(LightroomInfo, rating), WIRE_FIELD(LightroomInfo, label),
                          WIRE_FIELD(LightroomInfo, adjustments)};
    }
    WIRE_EQUALITY(LightroomInfo)
};
