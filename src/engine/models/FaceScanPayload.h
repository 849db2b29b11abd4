#pragma once

#include "engine/WireCoding.h"

// The face import payload of the on-device face scan, sent whole to the engine. The groups are
// built and encoded by the face scanner, which owns their fields.
struct FaceScanPayload {
    QList<QJsonObject> people;                // one face group per person or pet
    std::optional<qint64> collection;         // only for a scan of one collection
    std::optional<QList<qint64>> fileIds;     // only for a scan of an explicit photo list

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(FaceScanPayload, people), WIRE_FIELD(FaceScanPayload, collection),
                          WIRE_FIELD(FaceScanPayload, fileIds)};
    }
};
