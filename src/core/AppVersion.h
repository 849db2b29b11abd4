#pragma once

#include <QString>
#include <QStringView>

// The application's own version, compiled in from the project version.
namespace AppVersion {

// The version shown to users ("0.1.0"); "?" when the build has none.
QString shortVersion();
// The build number as text ("12"); "?" when the build has none.
QString buildText();
// "0.1.0 (b12)": the version line of the session log.
QString versionLine();

// The build number as an integer; 0 when it is missing or not a decimal integer.
qint64 currentBuildNumber();
// An optional "+" or "-" and one or more ASCII digits, nothing else, within 64 bits; else 0.
qint64 parseBuildNumber(QStringView text);

} // namespace AppVersion

using AppVersion::currentBuildNumber;
