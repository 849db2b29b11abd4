/*
 * Wraps a list of persons as the single wire field of a reply.
 */
#pragma once

#include "engine/models/Person.h"

struct PersonsResponse {
    QList<Person> persons; // in the engine's order

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(PersonsResponse, persons)}; }
};
