/*
 * Wraps system calls on files so that an operation returns an empty string on success and the
 * system's own text on failure, while the questions about a path answer yes or no. The operations
 * take their text from systemText, and paths are encoded with QFile::encodeName before they reach
 * the system.
 */
#include "platform/FileMover.h"

#include "platform/NoReplaceRename.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString FileMover::systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString FileMover::writeAll(QFile &file, const char *data, qint64 size)
{
    const int fd = file.handle();
    while (size > 0) {
        // May take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t count = ::write(fd, data, size_t(size));
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 sets no errno and is reported as a full disk, which also keeps the loop
        // from spinning.
        if (count <= 0)
            return systemText(count < 0 ? errno : ENOSPC);
        data += count;
        size -= count;
    }
    return {};
}

QString FileMover::moveWithoutReplacing(const QString &from, const QString &to)
{
    const int error = NoReplaceRename::renameAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to));
    return error == 0 ? QString() : systemText(error);
}

QString FileMover::createFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QString built;
    const QStringList parts = clean.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            built += u'/';
        built += parts.at(i);
        // "/a/b" splits into "", "a" and "b"; the empty first part stands for the root, which
        // needs no creating.
        if (built.isEmpty() || built == u"/")
            continue;
        const QByteArray name = QFile::encodeName(built);
        // Creating first and asking afterwards means a folder made by another process in between
        // does no harm.
        if (::mkdir(name.constData(), 0777) == 0)
            continue;
        // Saved at once, because stat may overwrite errno.
        const int error = errno;
        struct stat info{};
        if (error == EEXIST && ::stat(name.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            return systemText(ENOTDIR);
        }
        return systemText(error);
    }
    return {};
}

bool FileMover::anythingAt(const QString &path)
{
    struct stat info{};
    // lstat looks at a link itself, so a dangling one counts.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool FileMover::isRegularFile(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileMover::isWritableFolder(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    // Creating an entry takes search permission on the folder as well as write permission.
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(name.constData(), W_OK | X_OK) == 0;
}
