#pragma once

#include "engine/WireCoding.h"

// A person or pet: one group of faces the engine holds to be the same individual; identified by id.
struct Person {
    qint64 id = 0;
    QString name; // empty when unnamed
    QString kind; // "human" or "pet"
    qint64 count = 0;
    qint64 coverFaceId = 0;
    qint64 coverFileId = 0;      // below 1: no cover photo
    QList<double> coverBbox;     // x, y, width, height as fractions, y from the top; other lengths: the whole photo
    std::optional<double> distance; // in suggestion replies: smaller is more alike

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(Person, id),          WIRE_FIELD(Person, name),
                          WIRE_FIELD(Person, kind),        WIRE_FIELD(Person, count),
                          WIRE_FIELD(Person, coverFaceId), WIRE_FIELD(Person, coverFileId),
                          WIRE_FIELD(Person, coverBbox),   WIRE_FIELD(Person, distance)};
    }
    WIRE_EQUALITY(Person)
    WIRE_HASHING(Person)
};
