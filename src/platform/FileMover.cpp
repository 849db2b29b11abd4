#include "platform/FileMover.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

QString FileMover::systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString FileMover::writeAll(QFile &file, const char *data, qint64 size)
{
    const int fd = file.handle();
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size_t(size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return systemText(count < 0 ? errno : ENOSPC);
        data += count;
        size -= count;
    }
    return {};
}

QString FileMover::moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    const int renameError = errno;
    // Only a file system that does not know the flag goes the long way; every other refusal
    // (the target exists, another device, no permission) is final.
    if (renameError != EINVAL && renameError != ENOSYS && renameError != ENOTSUP)
        return systemText(renameError);
    // A new name for the same file first, then the old name goes: link() refuses a taken name.
    if (::link(source.constData(), target.constData()) != 0)
        return systemText(errno);
    if (::unlink(source.constData()) != 0) {
        const int unlinkError = errno;
        // The file stays where it was; only the extra name is taken back.
        ::unlink(target.constData());
        return systemText(unlinkError);
    }
    return {};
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
        if (built.isEmpty() || built == u"/")
            continue;
        const QByteArray name = QFile::encodeName(built);
        if (::mkdir(name.constData(), 0777) == 0)
            continue;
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
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(name.constData(), W_OK | X_OK) == 0;
}
