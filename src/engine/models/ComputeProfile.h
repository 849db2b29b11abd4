#pragma once

#include "engine/WireCoding.h"

// The machine the engine runs on, as the engine sees it.
struct ComputeProfile {
    QString os;
    QString arch;
    qint64 cpus = 0;
    QString cpuBrand;   // may be empty: then "os arch" stands in its place
    double memoryGb = 0; // 0 or less: unknown
    QString accelerator; // "apple", "nvidia" or anything else
    QString gpuName;     // may be empty

    // The text of the Acceleration row: "Neural Engine + GPU", the NVIDIA GPU's name, or "CPU".
    QString acceleratorLabel() const;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(ComputeProfile, os),          WIRE_FIELD(ComputeProfile, arch),
                          WIRE_FIELD(ComputeProfile, cpus),        WIRE_FIELD(ComputeProfile, cpuBrand),
                          WIRE_FIELD(ComputeProfile, memoryGb),    WIRE_FIELD(ComputeProfile, accelerator),
                          WIRE_FIELD(ComputeProfile, gpuName)};
    }
    WIRE_EQUALITY(ComputeProfile)
};
