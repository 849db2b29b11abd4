/*
 * Maps the build text "?" to an empty string and reports no notes.
 */
#include "app/ReleaseNotes.h"

#include "core/AppVersion.h"

namespace ReleaseNotes {

QString currentBuild()
{
    const QString build = AppVersion::buildText();
    return build == u"?" ? QString() : build;
}

bool hasNote(const QString &)
{
    return false;
}

} // namespace ReleaseNotes
