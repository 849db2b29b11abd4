#pragma once

#include "engine/WireCoding.h"

// One model installed in Ollama; identified by its name with tag ("qwen2.5vl:7b").
struct OllamaModel {
    QString name;
    qint64 size = 0; // bytes

    const QString &id() const { return name; }

    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(OllamaModel, name), WIRE_FIELD(OllamaModel, size)}; }
    WIRE_EQUALITY(OllamaModel)
    WIRE_HASHING(OllamaModel)
};
