/*
 * Resolves the links in a path even when its end does not exist, by climbing to the nearest folder
 * that does and adding the missing names back, and compares paths by whole components.
 */
#include "RealPath.h"

#include <QDir>
#include <QFileInfo>

namespace RealPath {

QString of(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    // Not there: the real path of its folder, and its name.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const QFileInfo lexical(absolute);
    const QString parent = lexical.path();
    if (parent == absolute)
        return absolute;
    return QDir::cleanPath(of(parent) + u'/' + lexical.fileName());
}

bool isWithin(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (folder == u"/")
        return path.startsWith(u'/');
    // The added slash keeps "/photos2" from counting as inside "/photos".
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace RealPath
