#pragma once

#include <QString>

// Which builds have a built-in release note. The notes themselves come with the release-notes view;
// until then no build has one.
namespace ReleaseNotes {

// The running application's build, empty when it has none.
QString currentBuild();
// Whether a built-in note exists for the build.
bool hasNote(const QString &build);

} // namespace ReleaseNotes
