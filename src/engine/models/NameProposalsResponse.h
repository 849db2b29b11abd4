/*
 * Wraps the name proposals, each carrying its whole Person, in one wire field.
 */
#pragma once

#include "engine/models/NameProposal.h"

struct NameProposalsResponse {
    QList<NameProposal> proposals; // in the engine's order

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(NameProposalsResponse, proposals)}; }
};
