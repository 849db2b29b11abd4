/*
 * Identifies files and folders by what stat reports instead of by their path text, and answers
 * questions of containment from that. The first of() keeps absent apart from unreadable, while the
 * optional form folds both into none. The walks below a folder pass over entries without an
 * identity, but upwards() gives up on an unreadable one, so that liesWithin() never decides on an
 * incomplete chain.
 */
#include "disk/FileIdentity.h"

#include "base/TestHolds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>

// The identity is written only when the answer is found; otherwise the caller's value is left as
// it was.
FileIdentity::Read FileIdentity::of(const QString &path, FileIdentity *identity)
{
    struct stat status{};
    if (path.isEmpty())
        return Read::absent;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Read::absent : Read::unreadable;
    *identity = {quint64(status.st_dev) + TestHolds::deviceShift() + TestHolds::deviceShiftBelow(path), quint64(status.st_ino)};
    return Read::found;
}

std::optional<FileIdentity> FileIdentity::of(const QString &path)
{
    FileIdentity identity;
    if (of(path, &identity) != Read::found)
        return std::nullopt;
    return identity;
}

bool FileIdentity::hasOtherNames(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1;
}

// A file with two names below the folder is listed twice, once for each name.
QList<FileIdentity> FileIdentity::ofFilesBelow(const QString &folder, Files which)
{
    QList<FileIdentity> identities;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString file = walk.next();
        if (which == Files::withOtherNames && !hasOtherNames(file))
            continue;
        if (const std::optional<FileIdentity> identity = of(file))
            identities.append(*identity);
    }
    return identities;
}

QList<FileIdentity> FileIdentity::ofFoldersBelow(const QString &folder)
{
    QList<FileIdentity> identities;
    QDirIterator walk(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        if (const std::optional<FileIdentity> identity = of(walk.next()))
            identities.append(*identity);
    }
    return identities;
}

// For "/a/b/new.jpg" with no such file yet, the steps are "/a/b", "/a" and "/".
std::optional<QList<FileIdentity::Step>> FileIdentity::upwards(const QString &path)
{
    QList<Step> steps;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        FileIdentity identity;
        switch (of(current, &identity)) {
        case Read::found:
            steps.append({current, identity});
            break;
        case Read::absent:
            break;
        case Read::unreadable:
            return std::nullopt;
        }
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, which ends the climb.
        if (parent == current)
            return steps;
        current = parent;
    }
}

// A path that doesn't exist yet is judged by the folders above it that do. A folder that is absent
// also answers true, since the optional of() doesn't tell that from unreadable.
bool FileIdentity::liesWithin(const QString &path, const QString &folder)
{
    const std::optional<FileIdentity> target = of(folder);
    const std::optional<QList<Step>> steps = upwards(path);
    if (!target || !steps)
        return true;
    return std::any_of(steps->cbegin(), steps->cend(), [&](const Step &step) { return step.identity == *target; });
}
