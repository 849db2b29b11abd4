/*
 * Resolves paths by climbing to the nearest existing ancestor when the path itself is absent, and
 * keeps each folder's answer as long as the RealFolders object lives, without asking again.
 */
#include "disk/RealPath.h"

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
    // With only /data/link existing, a link to /pics, the path /data/link/new/a.png climbs twice
    // and gives /pics/new/a.png.
    return QDir::cleanPath(of(parent) + u'/' + lexical.fileName());
}

bool isWithin(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (folder == u"/")
        return path.startsWith(u'/');
    // The slash keeps /a/bc from counting as inside /a/b.
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace RealPath

QString RealFolders::of(const QString &folder)
{
    auto found = m_real.constFind(folder);
    if (found == m_real.cend())
        found = m_real.insert(folder, RealPath::of(folder));
    return *found;
}

QString RealFolders::ofFile(const QString &file)
{
    if (QFileInfo(file).isSymLink())
        return RealPath::of(file);
    return ofFileIn(file);
}

QString RealFolders::ofFileIn(const QString &file)
{
    const QFileInfo info(file);
    return of(info.path()) + u'/' + info.fileName();
}
