#pragma once

#include "engine/WireCoding.h"

// The engine's face-recognition state.
struct FacesStatus {
    qint64 faces = 0;
    bool scanned = false;
    bool engineRecognition = false; // false: faces are detected and grouped on this computer

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(FacesStatus, faces), WIRE_FIELD(FacesStatus, scanned),
                          WIRE_FIELD(FacesStatus, engineRecognition)};
    }
};
