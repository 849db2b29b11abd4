/*
 * Lets a test steer the engine through files in a shared folder, in builds with the test switches;
 * in others the same functions do nothing and return false or 0. The folder and the point names
 * are read from the environment once, while the files are looked for at each call. Without a
 * folder, nothing waits, fails or shifts.
 */
#include "base/TestHolds.h"

#ifdef KORIMBEL_TEST_SWITCHES

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

namespace TestHolds {
namespace {

// The folder and points do not change once set, so threads read them without the mutex.
struct Switch
{
    QString folder;
    QStringList points;
    QMutex mutex;
    QHash<QString, int> arrivals; // guarded by mutex
};

Switch &theSwitch()
{
    static Switch held{qEnvironmentVariable("KORIMBEL_STANDIN_HOLD_DIR"),
                       qEnvironmentVariable("KORIMBEL_STANDIN_HOLD_AT").split(u',', Qt::SkipEmptyParts),
                       {},
                       {}};
    return held;
}

} // namespace

void reach(const char *point, const QString &note)
{
    Switch &held = theSwitch();
    const QString name = QString::fromLatin1(point);
    if (held.folder.isEmpty() || !held.points.contains(name))
        return;
    int arrival = 0;
    {
        // Held only for the count: a thread waiting below does not keep others from arriving. The
        // second arrival at "hash" writes hash.2.waiting and waits for hash.2.go.
        const QMutexLocker lock(&held.mutex);
        arrival = ++held.arrivals[name];
    }
    const QString base = QDir(held.folder).filePath(QStringLiteral("%1.%2").arg(name).arg(arrival));
    // QSaveFile puts the file in place only at commit, so the test never sees a half-written note.
    // If that fails the engine goes on, as the test would have no sign to answer.
    QSaveFile waiting(base + QStringLiteral(".waiting"));
    if (!waiting.open(QIODevice::WriteOnly) || waiting.write(note.toUtf8()) < 0 || !waiting.commit())
        return;
    // The test is the one that waits on conditions; here the engine only looks for its answer.
    while (!QFile::exists(base + QStringLiteral(".go")))
        QThread::msleep(5);
}

bool fails(const char *step)
{
    const Switch &held = theSwitch();
    return !held.folder.isEmpty() && QFile::exists(QDir(held.folder).filePath(QString::fromLatin1(step) + QStringLiteral(".fail")));
}

quint64 deviceShift()
{
    const Switch &held = theSwitch();
    if (held.folder.isEmpty())
        return 0;
    QFile shift(QDir(held.folder).filePath(QStringLiteral("device-shift")));
    // Text that is not a number counts as 0.
    return shift.open(QIODevice::ReadOnly) ? shift.readAll().trimmed().toULongLong() : 0;
}

quint64 deviceShiftBelow(const QString &path)
{
    const Switch &held = theSwitch();
    if (held.folder.isEmpty())
        return 0;
    QFile shifts(QDir(held.folder).filePath(QStringLiteral("device-shift-below")));
    if (!shifts.open(QIODevice::ReadOnly))
        return 0;
    quint64 shift = 0;
    for (const QByteArray &line : shifts.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // Skips lines without a number before the blank, the empty piece after the last line break
        // among them. Only the first blank splits, so a folder's name may hold blanks.
        if (blank <= 0)
            continue;
        const QString folder = QFile::decodeName(line.mid(blank + 1).trimmed());
        // The added slash keeps /a/bc out of /a/b, and the shifts of nested folders add up: with
        // "5 /a" and "7 /a/b", /a/b/c gets 12 and /a/bc gets 5.
        if (path == folder || path.startsWith(folder + u'/'))
            shift += line.left(blank).toULongLong();
    }
    return shift;
}

} // namespace TestHolds

#else

namespace TestHolds {

void reach(const char *, const QString &)
{
}

bool fails(const char *)
{
    return false;
}

quint64 deviceShift()
{
    return 0;
}

quint64 deviceShiftBelow(const QString &)
{
    return 0;
}

} // namespace TestHolds

#endif
