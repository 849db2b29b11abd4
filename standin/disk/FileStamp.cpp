#include "disk/FileStamp.h"

#include "base/TestHolds.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat status{};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    FileStamp stamp = from(status);
    stamp.device += TestHolds::deviceShiftBelow(path);
    return stamp;
}

FileStamp FileStamp::from(const struct stat &status)
{
    FileStamp stamp;
    stamp.size = qint64(status.st_size);
    // Held to the times a count of nanoseconds can carry: a time centuries away is the nearest one,
    // never one wrapped round to another century.
    constexpr qint64 reach = std::numeric_limits<qint64>::max() / 1000000000 - 1;
    const qint64 seconds = std::clamp(qint64(status.st_mtim.tv_sec), -reach, reach);
    const qint64 nanoseconds = qint64(status.st_mtim.tv_nsec);
    stamp.modTimeNs = (seconds * 1000 + nanoseconds / 1000000) * 1000000;
    stamp.exactTimeNs = seconds * 1000000000 + nanoseconds;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    return stamp;
}
