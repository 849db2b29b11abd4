#pragma once

#include "engine/models/Person.h"

// Persons that may be the same individual as the one asked about, each with its distance.
struct SuggestionsResponse {
    QList<Person> suggestions;

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(SuggestionsResponse, suggestions)}; }
};
