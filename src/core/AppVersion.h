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

// "0.1.0 (b12)" with the build as a number: the running version the update offer names.
QString currentVersionText();
// "0.1.0 (12)": the version a bug report carries.
QString appVersionString();
// The two texts from given parts; an empty part is a missing one ("?", or build 0).
QString versionText(const QString &shortVersion, const QString &build);
QString versionString(const QString &shortVersion, const QString &build);

// The build number as an integer; 0 when it is missing or not a decimal integer.
qint64 currentBuildNumber();
// An optional "+" or "-" and one or more ASCII digits, nothing else, within 64 bits; else 0.
qint64 parseBuildNumber(QStringView text);

} // namespace AppVersion

using AppVersion::appVersionString;
using AppVersion::currentBuildNumber;
using AppVersion::currentVersionText;
