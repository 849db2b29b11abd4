#include "engine/models/ComputeProfile.h"

QString ComputeProfile::acceleratorLabel() const
{
    // Exact comparison: other letter case or surrounding spaces count as neither.
    if (accelerator == u"apple")
        return QStringLiteral("Neural Engine + GPU");
    if (accelerator == u"nvidia")
        return gpuName.isEmpty() ? QStringLiteral("NVIDIA GPU") : gpuName;
    return QStringLiteral("CPU");
}
