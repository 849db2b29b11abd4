/*
 * Compares paths with a list from the environment, in builds with the test switches; in others no
 * path is refused.
 */
#include "base/TestReadRefusals.h"

#ifdef KORIMBEL_TEST_SWITCHES

#include <QDir>
#include <QSet>
#include <QStringList>

namespace TestReadRefusals {

bool refuses(const QString &path)
{
    // Read at the first call and kept: a later change of the variable has no effect.
    static const QSet<QString> refused = [] {
        QSet<QString> paths;
        for (const QString &named : qEnvironmentVariable("KORIMBEL_STANDIN_UNREADABLE").split(u':', Qt::SkipEmptyParts))
            paths.insert(QDir::cleanPath(named));
        return paths;
    }();
    // Both sides are cleaned, so /a//b/ matches /a/b; symbolic links are not resolved.
    return !refused.isEmpty() && refused.contains(QDir::cleanPath(path));
}

} // namespace TestReadRefusals

#else

namespace TestReadRefusals {

bool refuses(const QString &)
{
    return false;
}

} // namespace TestReadRefusals

#endif
