#include "disk/DestinationFolder.h"

#include "base/TestHolds.h"
#include "disk/FittedName.h"

#include "platform/FileMover.h"
#include "platform/NoReplaceRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

struct Seen
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 fileSystem = 0;
};

quint64 fileSystemId(const struct statfs &info)
{
    int parts[2] = {0, 0};
    static_assert(sizeof(parts) == sizeof(info.f_fsid));
    std::memcpy(parts, &info.f_fsid, sizeof(parts));
    return (quint64(quint32(parts[0])) << 32) | quint32(parts[1]);
}

// What the path names now. In builds with the tests a switch shifts every path's drive, and a
// folder held open stays on the one it had, as after a drive was unmounted (the folder's path is
// then on the drive above it).
std::optional<Seen> seenAt(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    struct statfs system{};
    if (path.isEmpty() || ::stat(name.constData(), &status) != 0 || ::statfs(name.constData(), &system) != 0)
        return std::nullopt;
    Seen seen{quint64(status.st_dev), quint64(status.st_ino), fileSystemId(system)};
    if (const quint64 shift = TestHolds::deviceShift()) {
        seen.device += shift;
        seen.fileSystem = seen.fileSystem == 0 ? 0 : seen.fileSystem + shift;
    }
    return seen;
}

std::optional<Seen> seenHeld(int fd)
{
    struct stat status{};
    struct statfs system{};
    if (fd < 0 || ::fstat(fd, &status) != 0 || ::fstatfs(fd, &system) != 0)
        return std::nullopt;
    return Seen{quint64(status.st_dev), quint64(status.st_ino), fileSystemId(system)};
}

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

QString parentOf(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).path();
}

// Whether the folder is on the drive of the folder above it: a mount point whose drive is not
// mounted is an empty folder of the disk above.
bool onParentsDrive(const QString &path)
{
    const std::optional<DestinationFolder::Drive> here = DestinationFolder::driveOf(path);
    const std::optional<DestinationFolder::Drive> above = DestinationFolder::driveOf(parentOf(path));
    return here && above && here->sameAs(*above);
}

QString notMountedText(const QString &path)
{
    return QStringLiteral("the drive of the folder %1 is not mounted: the folder is its empty mount point on the disk above,"
                          " and nothing was written there")
        .arg(path);
}

// The mount points a table of mounts lists.
QStringList mountPointsIn(const char *table)
{
    QStringList points;
    FILE *file = ::setmntent(table, "r");
    if (!file)
        return points;
    while (const struct mntent *entry = ::getmntent(file)) {
        if (entry->mnt_dir && entry->mnt_dir[0] == '/')
            points.append(QDir::cleanPath(QString::fromLocal8Bit(entry->mnt_dir)));
    }
    ::endmntent(file);
    return points;
}

// The mount point the system's table of drives has for the folder or a folder above it, whose drive
// is not mounted now; empty when there is none.
QString unmountedPlaceOf(const QString &path)
{
    const QStringList listed = mountPointsIn("/etc/fstab");
    if (listed.isEmpty())
        return {};
    const QStringList mounted = mountPointsIn("/proc/self/mounts");
    for (QString folder = QDir::cleanPath(path); !folder.isEmpty() && folder != u"/"; folder = parentOf(folder)) {
        if (listed.contains(folder) && !mounted.contains(folder))
            return folder;
        if (mounted.contains(folder))
            return {};
    }
    return {};
}

} // namespace

QString DestinationFolder::refusalNow(const QString &path, const std::optional<Drive> &noted, bool sameDrive)
{
    const QString clean = QDir::cleanPath(path);
    if (const QString place = unmountedPlaceOf(clean); !place.isEmpty())
        return notMountedText(place);
    const std::optional<Drive> now = driveOf(clean);
    if (!noted || !now || now->sameAs(*noted))
        return {};
    if (onParentsDrive(clean))
        return notMountedText(clean);
    if (sameDrive)
        return QStringLiteral("the folder %1 is on another drive than when it was chosen: nothing was written there").arg(clean);
    return {};
}

bool DestinationFolder::Drive::sameAs(const Drive &other) const
{
    // The file system's id where both have one: a device number is given again to the next drive
    // mounted (always so for memory file systems), and a drive may come back under another one.
    if (fileSystem != 0 && other.fileSystem != 0)
        return fileSystem == other.fileSystem;
    return device == other.device;
}

QJsonObject DestinationFolder::Drive::toJson() const
{
    // As text: a device number or an id may not fit a JSON number exactly.
    return QJsonObject{{QStringLiteral("device"), QString::number(device)},
                       {QStringLiteral("file_system"), QString::number(fileSystem)}};
}

std::optional<DestinationFolder::Drive> DestinationFolder::Drive::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    bool deviceRead = false;
    bool fileSystemRead = false;
    const Drive drive{object.value(QStringLiteral("device")).toString().toULongLong(&deviceRead),
                      object.value(QStringLiteral("file_system")).toString().toULongLong(&fileSystemRead)};
    if (!deviceRead || !fileSystemRead)
        return std::nullopt;
    return drive;
}

std::optional<DestinationFolder::Drive> DestinationFolder::driveOf(const QString &path)
{
    const std::optional<Seen> seen = seenAt(path);
    if (!seen)
        return std::nullopt;
    return Drive{seen->device, seen->fileSystem};
}

DestinationFolder::DestinationFolder(QString path) : m_path(QDir::cleanPath(path))
{
}

DestinationFolder::~DestinationFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DestinationFolder::open(const std::optional<Drive> &chosen)
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        m_error = QStringLiteral("the folder %1 is not there (is its drive unplugged?)").arg(m_path);
        return false;
    }
    if (!info.isDir()) {
        m_error = QStringLiteral("%1 is not a folder").arg(m_path);
        return false;
    }
    const std::optional<Seen> before = seenAt(m_path);
    if (chosen && before && !Drive{before->device, before->fileSystem}.sameAs(*chosen)) {
        m_error = onParentsDrive(m_path)
                      ? notMountedText(m_path)
                      : QStringLiteral("the folder %1 is on another drive than when it was chosen: nothing was written there")
                            .arg(m_path);
        return false;
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open the folder %1: %2").arg(m_path, FileMover::systemText(errno));
        return false;
    }
    // What was checked is what is held: the path did not change between the two.
    const QString changed = gone();
    if (!changed.isEmpty()) {
        m_error = changed;
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

QString DestinationFolder::gone() const
{
    const std::optional<Seen> held = seenHeld(m_fd);
    const std::optional<Seen> now = seenAt(m_path);
    if (held && now && held->inode == now->inode && held->device == now->device
        && Drive{held->device, held->fileSystem}.sameAs({now->device, now->fileSystem}))
        return {};
    if (!now)
        return QStringLiteral("the folder %1 went away while it was being written (is its drive unplugged?)").arg(m_path);
    // Unmounted: the path is on the drive above now, and the folder held was not.
    const std::optional<Drive> above = driveOf(parentOf(m_path));
    if (held && above && Drive{now->device, now->fileSystem}.sameAs(*above) && !Drive{held->device, held->fileSystem}.sameAs(*above))
        return QStringLiteral("the drive of the folder %1 was unmounted while it was being written: nothing more was written"
                              " into its empty mount point")
            .arg(m_path);
    return QStringLiteral("the folder %1 was replaced while it was being written: nothing more was written there").arg(m_path);
}

int DestinationFolder::createNew(const QString &name) const
{
    if (!isPlainName(name) || m_fd < 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = -1;
    do
        fd = ::openat(m_fd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool DestinationFolder::exists(const QString &name) const
{
    struct stat status{};
    return isPlainName(name) && m_fd >= 0
           && ::fstatat(m_fd, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool DestinationFolder::remove(const QString &name) const
{
    return isPlainName(name) && m_fd >= 0 && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

int DestinationFolder::renameWithoutReplacing(const QString &from, const QString &to) const
{
    if (!isPlainName(from) || !isPlainName(to) || m_fd < 0)
        return EINVAL;
    // In builds with the tests, switches make the folder answer as an exFAT drive through FUSE does:
    // names with the characters it refuses are refused (ENOENT, or EPERM as a FAT drive through FUSE
    // answers), and so are the flag and hard links.
    if (TestHolds::fails("destination-fat-names") && to.contains(QRegularExpression(QStringLiteral("[\\\\\"*:<>?|]"))))
        return TestHolds::fails("destination-names-eperm") ? EPERM : ENOENT;
    const bool plainRenames = TestHolds::fails("destination-no-links");
    NoReplaceRename::Ways ways{!plainRenames, !plainRenames, [&to] { TestHolds::reach("rename-window", to); }};
    return NoReplaceRename::renameAt(m_fd, QFile::encodeName(from), m_fd, QFile::encodeName(to), ways);
}

DestinationFolder::Named DestinationFolder::nameAs(const QString &from, const FittedName &wanted,
                                                   const std::function<QString(const QString &)> &claim) const
{
    bool portable = false;
    for (int n = 1; n <= 10000;) {
        const QString name = wanted.at(n, portable);
        // A name taken (in any letter case, on a drive that ignores it) is passed over unclaimed.
        if (exists(name)) {
            ++n;
            continue;
        }
        if (claim) {
            if (const QString refused = claim(name); !refused.isEmpty())
                return {{}, 0, refused};
        }
        const int error = renameWithoutReplacing(from, name);
        if (error == 0)
            return {name, 0, {}};
        if (error == EEXIST) {
            ++n;
            continue;
        }
        // ENOENT may also say the file to name went away.
        if (error == ENOENT && !exists(from))
            return {{}, error, QStringLiteral("its finished copy went away before it was named")};
        if (!portable && FittedName::mayBeRefusedName(error) && wanted.at(n, true) != name) {
            portable = true;
            continue;
        }
        // Permission refused once the name is portable is the folder's answer, not the name's.
        const QString text = FileMover::systemText(error);
        const bool aboutTheName = error != EPERM && error != EACCES && FittedName::mayBeRefusedName(error);
        return {{}, error, aboutTheName ? QStringLiteral("the destination refuses its name: %1").arg(text) : text};
    }
    return {{}, EEXIST, QStringLiteral("every numbered name is taken")};
}

int DestinationFolder::openExisting(const QString &name) const
{
    if (!isPlainName(name) || m_fd < 0) {
        errno = EINVAL;
        return -1;
    }
    return ::openat(m_fd, QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

bool DestinationFolder::finishNaming(const QString &temp, const QString &name, const std::function<bool(const QString &)> &whole) const
{
    const std::optional<FileStamp> partial = stampOf(temp);
    const std::optional<FileStamp> named = name.isEmpty() ? std::nullopt : stampOf(name);
    if (!partial)
        return named && whole(name);
    // Linked under its name before its temporary name went.
    if (named && named->device == partial->device && named->inode == partial->inode)
        return remove(temp);
    bool done = false;
    if (!name.isEmpty() && whole(temp)) {
        if (named && named->size == 0)
            remove(name);
        done = !exists(name) && renameWithoutReplacing(temp, name) == 0;
    }
    if (!done)
        remove(temp);
    return done;
}

std::optional<FileStamp> DestinationFolder::stampOf(const QString &name) const
{
    struct stat status{};
    if (!isPlainName(name) || m_fd < 0 || ::fstatat(m_fd, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileStamp::from(status);
}

QStringList DestinationFolder::namesStartingWith(const QString &prefix) const
{
    QStringList names;
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    const QByteArray wanted = QFile::encodeName(prefix);
    while (const struct dirent *entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, wanted.constData(), size_t(wanted.size())) == 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(listing);
    return names;
}

QString DestinationFolder::sync() const
{
    // The held descriptor only names the folder: one that reads it is opened to sync its entries.
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileMover::systemText(errno);
    // Some file systems (FUSE ones among them) cannot sync a folder: the names are on their way all the same.
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 || error == EINVAL || error == ENOSYS || error == ENOTSUP ? QString() : FileMover::systemText(error);
}
