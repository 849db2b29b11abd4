#pragma once

#include "engine/WireCoding.h"

// The face import payload of the on-device face scan, sent whole to the engine.
struct FaceScanPayload {
    // One face or pet face in one photo.
    struct Face {
        qint64 fileId = 0;
        QString kind;          // "human" or "pet"
        QList<double> bbox;    // x, y, width, height as fractions of the analysed image, y from the top
        double quality = 0;    // the detector's confidence
        QString embedding;     // the feature print as little-endian 32-bit floats, base64

        static constexpr auto wireFields()
        {
            return std::tuple{WIRE_FIELD(Face, fileId), WIRE_FIELD(Face, kind), WIRE_FIELD(Face, bbox),
                              WIRE_FIELD(Face, quality), WIRE_FIELD(Face, embedding)};
        }
    };

    // One detected person or pet: its faces in the order they joined, the first one its leader.
    struct PersonGroup {
        QString kind;    // the kind of the first face
        qint64 cover = 0; // index of the best face
        QList<Face> faces;

        static constexpr auto wireFields()
        {
            return std::tuple{WIRE_FIELD(PersonGroup, kind), WIRE_FIELD(PersonGroup, cover),
                              WIRE_FIELD(PersonGroup, faces)};
        }
    };

    QList<PersonGroup> people;
    std::optional<qint64> collection;     // only for a scan of one collection
    std::optional<QList<qint64>> fileIds; // only for a scan of an explicit photo list

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(FaceScanPayload, people), WIRE_FIELD(FaceScanPayload, collection),
                          WIRE_FIELD(FaceScanPayload, fileIds)};
    }
};
