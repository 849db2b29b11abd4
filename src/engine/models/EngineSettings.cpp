#include "engine/models/EngineSettings.h"

EngineSettings EngineSettings::placeholder()
{
    // These values differ from the member defaults, where the interval and keep count are 0 and
    // each check is false. The unknownKeys objects stay empty, so they add no extra keys.
    EngineSettings settings;
    settings.name = QString();
    settings.backupEnabled = false;
    settings.backupDir = QString();
    settings.backupIntervalMinutes = 60;
    settings.backupKeep = 7;
    settings.theme = QString();
    settings.checks = CullChecks{.sharpness = true,
                                 .exposure = true,
                                 .noise = true,
                                 .motionBlur = true,
                                 .faces = true,
                                 .aesthetic = true,
                                 .semantic = true,
                                 .duplicates = true,
                                 .unknownKeys = {}};
    settings.externalAi = ExternalAI{.enabled = false, .provider = QStringLiteral("claude"), .model = QString(), .unknownKeys = {}};
    return settings;
}
