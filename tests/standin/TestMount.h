#pragma once

// A small file system mounted for one test, as a drive of its own; mounting needs root, so a test
// that cannot mount is skipped.

#include "support/HangGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace standin {

class TestMount {
public:
    // A tmpfs with the mount options (`size=1m`, `ro`) on a folder of its own, or on `folder`; or, with
    // `bound`, a bind view of that folder.
    explicit TestMount(const QString &options, const QString &folder = QString(), const QString &bound = QString())
        : m_path(folder.isEmpty() ? m_dir.path() : folder)
    {
        m_mounted = bound.isEmpty() ? run({"-t", "tmpfs", "-o", options, "tmpfs", m_path}, "mount") : run({"--bind", bound, m_path}, "mount");
    }
    ~TestMount()
    {
        if (m_mounted)
            run({m_path}, "umount");
    }
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }
    // Unmounts it, as a drive taken away while nothing holds it; false while something does.
    bool unmount()
    {
        if (m_mounted && run({m_path}, "umount"))
            m_mounted = false;
        return !m_mounted;
    }
    // Detaches it from its folder at once, as a drive pulled out does, even while a job holds it
    // open; the folder is then the empty mount point on the disk above.
    bool detach()
    {
        if (m_mounted && run({"-l", m_path}, "umount"))
            m_mounted = false;
        return !m_mounted;
    }

    static bool run(const QStringList &arguments, const char *program, QString *output = nullptr)
    {
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        const bool ran = process.waitForFinished(testing::hangGuardMs) && process.exitStatus() == QProcess::NormalExit
                         && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return ran;
    }

private:

    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

// An exFAT drive through FUSE (exfat-fuse), as a stick or a camera card formatted for cameras is:
// case-insensitive, no hard links, no RENAME_NOREPLACE, and names with ':' or '?' refused. Made on a
// loop device over an image file; a test that cannot make one (no root, no /dev/fuse, no loop device)
// is skipped with `why()`.
class ExfatMount {
public:
    explicit ExfatMount(int megabytes = 16)
    {
        QFile image(m_dir.filePath(QStringLiteral("drive.img")));
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
            m_why = QStringLiteral("no image file for the drive");
            return;
        }
        image.close();
        m_path = m_dir.filePath(QStringLiteral("drive"));
        QDir().mkpath(m_path);
        if (!TestMount::run({image.fileName()}, "mkfs.exfat")) {
            m_why = QStringLiteral("mkfs.exfat (exfatprogs) is missing or failed");
            return;
        }
        if (!TestMount::run({QStringLiteral("-f"), QStringLiteral("--show"), image.fileName()}, "losetup", &m_device) || m_device.isEmpty()) {
            m_why = QStringLiteral("no loop device (mounting needs root)");
            return;
        }
        m_mounted = TestMount::run({m_device, m_path}, "mount.exfat-fuse");
        if (!m_mounted)
            m_why = QStringLiteral("mount.exfat-fuse (exfat-fuse) is missing or /dev/fuse cannot be used");
    }
    ~ExfatMount()
    {
        if (m_mounted)
            TestMount::run({m_path}, "umount");
        if (!m_device.isEmpty())
            TestMount::run({QStringLiteral("-d"), m_device}, "losetup");
    }
    ExfatMount(const ExfatMount &) = delete;
    ExfatMount &operator=(const ExfatMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }
    QString why() const { return m_why; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_device;
    QString m_why;
    bool m_mounted = false;
};

// One ext4 file system mounted twice, read-only, through two loop devices over one image: its files
// under two device numbers with one inode each, as a share mounted twice shows them. Filled once by
// `fill` (given the folder) before. A test that cannot make it (no root, no loop device) is skipped
// with `why()`.
class TwiceMounted {
public:
    explicit TwiceMounted(const std::function<bool(const QString &)> &fill)
    {
        const QString image = m_dir.filePath(QStringLiteral("drive.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(8) << 20)) {
            m_why = QStringLiteral("no image file for the drive");
            return;
        }
        file.close();
        if (!TestMount::run({QStringLiteral("-q"), QStringLiteral("-F"), image}, "mkfs.ext4")) {
            m_why = QStringLiteral("mkfs.ext4 (e2fsprogs) is missing or failed");
            return;
        }
        for (const QString &folder : {first(), second()})
            QDir().mkpath(folder);
        if (!TestMount::run({QStringLiteral("-o"), QStringLiteral("loop"), image, first()}, "mount")) {
            m_why = QStringLiteral("no loop device (mounting needs root)");
            return;
        }
        const bool filled = fill(first());
        TestMount::run({first()}, "umount");
        if (!filled) {
            m_why = QStringLiteral("the drive could not be filled");
            return;
        }
        for (const QString &folder : {first(), second()}) {
            QString device;
            if (!TestMount::run({QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-r"), image}, "losetup", &device)
                || device.isEmpty()) {
                m_why = QStringLiteral("no loop device (mounting needs root)");
                return;
            }
            m_devices.append(device);
            if (!TestMount::run({QStringLiteral("-o"), QStringLiteral("ro,noload"), device, folder}, "mount")) {
                m_why = QStringLiteral("the drive could not be mounted twice");
                return;
            }
            m_mounts.append(folder);
        }
    }
    ~TwiceMounted()
    {
        for (const QString &folder : std::as_const(m_mounts))
            TestMount::run({folder}, "umount");
        for (const QString &device : std::as_const(m_devices))
            TestMount::run({QStringLiteral("-d"), device}, "losetup");
    }
    TwiceMounted(const TwiceMounted &) = delete;
    TwiceMounted &operator=(const TwiceMounted &) = delete;

    bool mounted() const { return m_mounts.size() == 2; }
    QString first() const { return m_dir.filePath(QStringLiteral("first")); }
    QString second() const { return m_dir.filePath(QStringLiteral("second")); }
    QString why() const { return m_why; }

private:
    QTemporaryDir m_dir;
    QStringList m_devices;
    QStringList m_mounts;
    QString m_why;
};

} // namespace standin
