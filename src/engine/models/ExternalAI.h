#pragma once

#include "engine/WireCoding.h"

// An outside AI provider the engine may use instead of the local vision model. Its key is kept in
// the keyring, never in this document.
struct ExternalAI {
    bool enabled = false;
    QString provider;
    QString model;
    // Keys a newer engine writes here that this program does not know; saved back unchanged.
    QJsonObject unknownKeys;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(ExternalAI, enabled), WIRE_FIELD(ExternalAI, provider),
                          WIRE_FIELD(ExternalAI, model)};
    }
    WIRE_EQUALITY(ExternalAI)
};
