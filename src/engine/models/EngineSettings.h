#pragma once

#include "engine/models/CullChecks.h"
#include "engine/models/ExternalAI.h"

// The engine-side settings of the open library: read whole, changed on a copy, written back whole.
struct EngineSettings {
    QString name;
    bool backupEnabled = false;
    QString backupDir;
    qint64 backupIntervalMinutes = 0;
    qint64 backupKeep = 0;
    QString theme; // what the photos are of, for the vision model; empty for general quality
    CullChecks checks;
    ExternalAI externalAi;
    // Keys the engine added that this program does not know; written back unchanged on save.
    QJsonObject unknownKeys;

    // The value used before the engine has sent any (settings tabs before their first read, renaming
    // a library without settings to start from). Decoding never fills these in.
    static EngineSettings placeholder();

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(EngineSettings, name),       WIRE_FIELD(EngineSettings, backupEnabled),
                          WIRE_FIELD(EngineSettings, backupDir),  WIRE_FIELD(EngineSettings, backupIntervalMinutes),
                          WIRE_FIELD(EngineSettings, backupKeep), WIRE_FIELD(EngineSettings, theme),
                          WIRE_FIELD(EngineSettings, checks),     WIRE_FIELD(EngineSettings, externalAi)};
    }
    WIRE_EQUALITY(EngineSettings)
};
