/*
 * Carries a list of photo collections as one wire message field, `collections`.
 */
#pragma once

#include "engine/models/PhotoCollection.h"

struct CollectionsResponse {
    QList<PhotoCollection> collections;

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(CollectionsResponse, collections)}; }
};
