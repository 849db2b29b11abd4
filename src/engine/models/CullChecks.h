#pragma once

#include "engine/WireCoding.h"

// The checks that make up the automatic 0 to 5 rating.
struct CullChecks {
    bool sharpness = false;
    bool exposure = false;
    bool noise = false;
    bool motionBlur = false;
    bool faces = false;
    bool aesthetic = false;
    bool semantic = false;
    bool duplicates = false;
    // Keys a newer engine writes here that this program does not know; saved back unchanged.
    QJsonObject unknownKeys;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(CullChecks, sharpness), WIRE_FIELD(CullChecks, exposure),
                          WIRE_FIELD(CullChecks, noise),     WIRE_FIELD(CullChecks, motionBlur),
                          WIRE_FIELD(CullChecks, faces),     WIRE_FIELD(CullChecks, aesthetic),
                          WIRE_FIELD(CullChecks, semantic),  WIRE_FIELD(CullChecks, duplicates)};
    }
    WIRE_EQUALITY(CullChecks)
};
