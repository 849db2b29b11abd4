#pragma once

// A small file system mounted for one test, as a drive of its own; mounting needs root, so a test
// that cannot mount is skipped.

#include "support/HangGuard.h"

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

private:
    static bool run(const QStringList &arguments, const char *program)
    {
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        return process.waitForFinished(testing::hangGuardMs) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

} // namespace standin
