#pragma once

#include "engine/models/DupGroup.h"

// One page of duplicate groups.
struct DupGroupsResponse {
    QList<DupGroup> groups;

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(DupGroupsResponse, groups)}; }
};
