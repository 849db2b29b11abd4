#pragma once

// A small file system mounted for one test, as a drive of its own; mounting needs root, so a test
// that cannot mount is skipped.

#include "support/HangGuard.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace standin {

class TestMount {
public:
    // A tmpfs with the mount options (`size=1m`, `ro`) on a folder of its own, or on `folder`.
    explicit TestMount(const QString &options, const QString &folder = QString())
        : m_path(folder.isEmpty() ? m_dir.path() : folder)
    {
        m_mounted = run({"-t", "tmpfs", "-o", options, "tmpfs", m_path}, "mount");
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

    static bool run(const QStringList &arguments, const char *program, QByteArray *output = nullptr)
    {
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        const bool ran = process.waitForFinished(testing::hangGuardMs) && process.exitStatus() == QProcess::NormalExit
                         && process.exitCode() == 0;
        if (output)
            *output = process.readAllStandardOutput().trimmed();
        return ran;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

// A camera card: a small exFAT volume through its FUSE driver, case-insensitive as cards are. Needs
// root, /dev/fuse, a loop device and the exfat tools; `why()` says what was missing when it isn't.
class CardMount {
public:
    CardMount()
    {
        const QString image = m_dir.filePath(QStringLiteral("card.img"));
        m_path = m_dir.filePath(QStringLiteral("card"));
        QByteArray device;
        if (!QDir().mkpath(m_path) || !TestMount::run({"-s", "16M", image}, "truncate") || !TestMount::run({image}, "mkfs.exfat"))
            m_why = QStringLiteral("cannot make an exFAT image (mkfs.exfat from exfatprogs)");
        else if (!TestMount::run({"-f", "--show", image}, "losetup", &device))
            m_why = QStringLiteral("no loop device to put the image on");
        else if (m_device = QString::fromLocal8Bit(device); !TestMount::run({m_device, m_path}, "mount.exfat-fuse"))
            m_why = QStringLiteral("cannot mount it through FUSE (exfat-fuse, /dev/fuse)");
        else
            m_mounted = true;
    }
    ~CardMount()
    {
        if (m_mounted)
            TestMount::run({m_path}, "umount");
        if (!m_device.isEmpty())
            TestMount::run({"-d", m_device}, "losetup");
    }
    CardMount(const CardMount &) = delete;
    CardMount &operator=(const CardMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_device;
    QString m_why;
    bool m_mounted = false;
};

} // namespace standin
