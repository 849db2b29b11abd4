/*
 * Wraps the saved filters, not the photos they select, in one wire field.
 */
#pragma once

#include "engine/models/SmartCollection.h"

struct SmartCollectionsResponse {
    QList<SmartCollection> smartCollections;

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(SmartCollectionsResponse, smartCollections)}; }
};
