#include "platform/DesktopTrash.h"

#include "platform/FileMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name taken in "files" or "info" is tried again with a number; past this many the Trash refuses.
constexpr int maxNumberedNames = 10000;

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// Makes the folder, for this user only, when it is missing; true when a folder of this user (not a
// link to one) is there.
bool ownFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    ::mkdir(name.constData(), 0700);
    struct stat info{};
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

struct Target {
    QString trash;    // the Trash folder holding "files" and "info"
    QString recorded; // the path its record names
};

// The path a top directory's record holds: relative to the mount's root when the file lies under
// it, else absolute. Both sides are resolved paths: a path through a link into the mount would
// otherwise be cut at the length of the mount's own path.
QString recordedOnMount(const QString &top, const QString &resolved)
{
    const QString root = top.endsWith(u'/') ? top : top + u'/';
    return resolved.startsWith(root) && resolved.size() > root.size() ? resolved.mid(root.size()) : resolved;
}

std::optional<Target> trashFor(const QString &path)
{
    const std::optional<dev_t> device = deviceOf(path);
    if (!device)
        return std::nullopt;
    // Without the user's data folder nothing else would tell where the home Trash is.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty() && QDir().mkpath(data) && deviceOf(data) == device) {
        const QString home = childPath(data, QStringLiteral("Trash"));
        return ownFolder(home) ? std::optional<Target>(Target{home, path}) : std::nullopt;
    }
    // QStorageInfo names the mount of the resolved path, so the record is made from that one too.
    const QString resolved = DesktopTrash::resolvedPath(path);
    const QStorageInfo storage(resolved);
    if (!storage.isValid() || storage.rootPath().isEmpty())
        return std::nullopt;
    const QString top = storage.rootPath();
    const QString recorded = recordedOnMount(top, resolved);
    const QString user = QString::number(::getuid());
    // An administrator's shared folder counts only as a sticky folder that is no link.
    const QString shared = childPath(top, QStringLiteral(".Trash"));
    struct stat info{};
    if (::lstat(QFile::encodeName(shared).constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)
        && ownFolder(childPath(shared, user)))
        return Target{childPath(shared, user), recorded};
    const QString own = childPath(top, QStringLiteral(".Trash-") + user);
    if (ownFolder(own))
        return Target{own, recorded};
    return std::nullopt;
}

} // namespace

QString DesktopTrash::resolvedPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QString folder = QFileInfo(clean).absolutePath();
    QString below = QFileInfo(clean).fileName();
    // The deepest folder that still exists is resolved; what lies below it is kept as written.
    for (;;) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty())
            return childPath(canonical, below);
        const QFileInfo up(folder);
        if (up.isRoot() || folder.isEmpty())
            return clean;
        below = up.fileName() + u'/' + below;
        folder = up.absolutePath();
    }
}

QByteArray DesktopTrash::escapedPath(const QString &path)
{
    return QFile::encodeName(path).toPercentEncoding("/");
}

QByteArray DesktopTrash::record(const QString &path, const QDateTime &deleted)
{
    return "[Trash Info]\nPath=" + escapedPath(path) + "\nDeletionDate="
           + deleted.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

bool DesktopTrash::moveToTrash(const QString &path, QString *pathInTrash)
{
    const QString source = QDir::cleanPath(path);
    const std::optional<Target> target = trashFor(source);
    if (!target)
        return false;
    const QString files = childPath(target->trash, QStringLiteral("files"));
    const QString info = childPath(target->trash, QStringLiteral("info"));
    if (!ownFolder(files) || !ownFolder(info))
        return false;
    const QByteArray text = record(target->recorded, QDateTime::currentDateTime());
    const QString fileName = QFileInfo(source).fileName();
    for (int n = 0; n < maxNumberedNames; ++n) {
        const QString name = n == 0 ? fileName : fileName + QStringLiteral("-%1").arg(n, 4, 10, QLatin1Char('0'));
        const QString inTrash = childPath(files, name);
        if (FileMover::anythingAt(inTrash))
            continue;
        // The record reserves the name: it is made only where none is, and whole before the move.
        QFile recordFile(childPath(info, name + QStringLiteral(".trashinfo")));
        if (!recordFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (FileMover::anythingAt(recordFile.fileName()))
                continue;
            return false;
        }
        const bool written = FileMover::writeAll(recordFile, text.constData(), text.size()).isEmpty();
        recordFile.close();
        if (!written) {
            QFile::remove(recordFile.fileName());
            return false;
        }
        if (FileMover::moveWithoutReplacing(source, inTrash).isEmpty()) {
            if (pathInTrash)
                *pathInTrash = inTrash;
            return true;
        }
        QFile::remove(recordFile.fileName());
        // Only a name taken in the meantime is tried again; another device or no permission is final.
        if (!FileMover::anythingAt(inTrash))
            return false;
    }
    return false;
}

QStringList DesktopTrash::recordedOriginals(const QString &infoFile, const QString &trashFolder)
{
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inGroup = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            inGroup = line.trimmed() == "[Trash Info]";
            continue;
        }
        if (!inGroup || !line.startsWith("Path="))
            continue;
        const QByteArray value = line.mid(5);
        if (value.isEmpty())
            return {};
        // "<root>/.Trash-<uid>" or "<root>/.Trash/<uid>"
        const QFileInfo trash(trashFolder);
        QString root = trash.absolutePath();
        if (!trash.fileName().startsWith(QLatin1String(".Trash-")) && QFileInfo(root).fileName() == u".Trash")
            root = QFileInfo(root).absolutePath();
        QStringList originals;
        for (const QByteArray &bytes : {QByteArray::fromPercentEncoding(value), value}) {
            const QString path = QFile::decodeName(bytes);
            const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : childPath(root, path));
            if (!originals.contains(absolute))
                originals.append(absolute);
        }
        return originals;
    }
    return {};
}
