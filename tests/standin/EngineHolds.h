#pragma once

// Hold points of the stand-in engine (standin/base/TestHolds.h): the engine waits at a named point of a
// job or a reply until the test lets it go on, so that a test can close a collection at an exact
// moment, between a read and its write.

#include "SlowJobs.h"

#include "store/StoreFixture.h"
#include "support/HangGuard.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

namespace standin {

class EngineHolds
{
public:
    explicit EngineHolds(QStringList points) : m_points(std::move(points)) {}

    // The engine's environment with the hold points on (jobs at full speed, no Ollama by default).
    QProcessEnvironment environment(QProcessEnvironment base = slowJobs(0)) const
    {
        base.insert(QStringLiteral("KORIMBEL_STANDIN_HOLD_AT"), m_points.join(u','));
        base.insert(QStringLiteral("KORIMBEL_STANDIN_HOLD_DIR"), m_dir.path());
        return base;
    }

    // Whether the engine came to the point for the n-th time (from 1); `note` gets what it wrote.
    bool reached(const QString &point, int n, QString *note = nullptr) const
    {
        QFile waiting(file(point, n, "waiting"));
        if (!waiting.open(QIODevice::ReadOnly))
            return false;
        if (note)
            *note = QString::fromUtf8(waiting.readAll());
        return true;
    }
    // Waits until the engine came to the point for the n-th time; false when it never did.
    bool waitFor(const QString &point, int n) const
    {
        return testing::eventually([&] { return reached(point, n); });
    }
    // How many times the engine came to the point so far.
    int arrivals(const QString &point) const
    {
        return int(QDir(m_dir.path()).entryList({point + QStringLiteral(".*.waiting")}, QDir::Files).size());
    }
    // Lets the engine go on from its n-th arrival at the point.
    bool release(const QString &point, int n) const
    {
        QSaveFile go(file(point, n, "go"));
        return go.open(QIODevice::WriteOnly) && go.commit();
    }
    bool released(const QString &point, int n) const { return QFile::exists(file(point, n, "go")); }
    // Makes the engine's step fail as on a full disk (a "close", or "truncate-log" of the catalog's
    // log), or lets it succeed again.
    bool failStep(const QString &step, bool failing) const
    {
        const QString name = m_dir.filePath(step + QStringLiteral(".fail"));
        if (!failing)
            return !QFile::exists(name) || QFile::remove(name);
        QSaveFile fail(name);
        return fail.open(QIODevice::WriteOnly) && fail.commit();
    }

    // Makes the engine read every device number, and every file system id a drive is told by, `by`
    // higher (0: as they are), as after the drives were mounted again as other ones; at once if it
    // runs, or from its start.
    bool shiftDevices(quint64 by) const
    {
        const QString name = m_dir.filePath(QStringLiteral("device-shift"));
        if (by == 0)
            return !QFile::exists(name) || QFile::remove(name);
        QSaveFile shift(name);
        return shift.open(QIODevice::WriteOnly) && shift.write(QByteArray::number(by)) >= 0 && shift.commit();
    }

    // Makes the engine read the device numbers of the files below the folder `by` higher, as if the
    // folder were a second mount of a file system it reads elsewhere too; at once if it runs.
    bool shiftDevicesBelow(const QString &folder, quint64 by) const
    {
        QFile shifts(m_dir.filePath(QStringLiteral("device-shift-below")));
        return shifts.open(QIODevice::Append) && shifts.write(QByteArray::number(by) + ' ' + QFile::encodeName(folder) + '\n') > 0;
    }

private:
    QString file(const QString &point, int n, const char *state) const
    {
        return m_dir.filePath(QStringLiteral("%1.%2.%3").arg(point).arg(n).arg(QLatin1String(state)));
    }

    QTemporaryDir m_dir;
    QStringList m_points;
};

} // namespace standin
