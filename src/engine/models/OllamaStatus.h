#pragma once

#include "engine/WireCoding.h"

// The state of the local Ollama installation, as the engine sees it.
struct OllamaStatus {
    bool installed = false;
    bool running = false;
    std::optional<qint64> cpu; // current load in percent

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(OllamaStatus, installed), WIRE_FIELD(OllamaStatus, running),
                          WIRE_FIELD(OllamaStatus, cpu)};
    }
    WIRE_EQUALITY(OllamaStatus)
};
