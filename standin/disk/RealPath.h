#pragma once

#include <QHash>
#include <QString>

// A path as the file system resolves it: absolute, with every symlink and alias of its existing
// part followed (a link to a folder, "/proc/self/root"), so that two spellings of one place compare
// equal. Paths are compared by these, never by their spelling.
namespace RealPath {

// The real path of a path that may not exist (yet): its longest existing part resolved, the rest
// appended as given. Empty for an empty path.
QString of(const QString &path);
// Whether the real path `path` is `folder` itself or lies below it.
bool isWithin(const QString &path, const QString &folder);

} // namespace RealPath

// Real paths of many files, each folder asked of the file system once: the file's own name is
// resolved too when it is a link.
class RealFolders
{
public:
    QString of(const QString &folder);
    QString ofFile(const QString &file);
    // The file's folder resolved, its name as it is: enough to compare two spellings of one file.
    QString ofFileIn(const QString &file);

private:
    QHash<QString, QString> m_real;
};
