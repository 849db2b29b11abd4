/*
 * Wraps the model list as the single wire field of a reply.
 */
#pragma once

#include "engine/models/OllamaModel.h"

struct ModelsResponse {
    QList<OllamaModel> models; // in the engine's order

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(ModelsResponse, models)}; }
};
