#pragma once

#include <QString>

class Defaults;

// What runs after a folder's photos are imported, kept in the user defaults; the import sheet and
// the settings window read and write the same keys.
namespace ImportOptions {

inline const QString detectFacesKey = QStringLiteral("importDetectFaces");
inline const QString describeKey = QStringLiteral("importDescribe");
inline const QString runDedupKey = QStringLiteral("importRunDedup");
inline const QString applyEditsKey = QStringLiteral("importApplyEdits");
inline const QString themeKey = QStringLiteral("importTheme");
inline const QString visionModelKey = QStringLiteral("visionModel");
inline const QString defaultVisionModel = QStringLiteral("qwen2.5vl:7b");

// The values that answer while a key is unset (all off, no theme, the default model).
void registerDefaults(Defaults &defaults);

// The model the AI pass of an import uses: the setting, or the default when it is empty.
QString importModelName(const QString &visionModel);

} // namespace ImportOptions
