#include "files/DatabaseBackups.h"

#include "base/HandOff.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "disk/DestinationFolder.h"
#include "disk/FittedName.h"
#include "http/BodyReader.h"
#include "jobs/JobQueue.h"
#include "protection/SealedCopy.h"

#include "platform/FileMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// The copies this library made, oldest first, kept in its own catalog: another library backing up
// into the same folder, or any file of the user's, is never pruned.
const QString madeKey = QStringLiteral("backups_made");

QStringList madeCopies(Catalog &catalog)
{
    const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {madeKey});
    QStringList copies;
    for (const QJsonValue &value : QJsonDocument::fromJson(stored.toString().toUtf8()).array())
        copies.append(value.toString());
    return copies;
}

bool storeMadeCopies(Catalog &catalog, const QStringList &copies)
{
    return catalog.write([&] {
        catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
                    {madeKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(copies)).toJson(QJsonDocument::Compact))});
        return catalog.ok();
    });
}

void logLine(const QString &text)
{
    std::fprintf(stderr, "korimbel: %s\n", qPrintable(text));
}

// Whether the document switches backups on or sends them to another folder than `stored` does.
bool isChosen(const QJsonObject &document, const QJsonObject &stored)
{
    return !stored.value(QStringLiteral("backup_enabled")).toBool()
           || stored.value(QStringLiteral("backup_dir")).toString() != document.value(QStringLiteral("backup_dir")).toString();
}

// The drive of the backup folder as it was chosen, kept for the folder's path.
const QString driveKey = QStringLiteral("backup_drive");

std::optional<DestinationFolder::Drive> chosenDrive(Catalog &catalog, const QString &folder)
{
    const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {driveKey});
    const QJsonObject noted = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    if (QDir::cleanPath(noted.value(QStringLiteral("path")).toString()) != QDir::cleanPath(folder))
        return std::nullopt;
    return DestinationFolder::Drive::fromJson(noted.value(QStringLiteral("drive")));
}

bool storeChosenDrive(Catalog &catalog, const QString &folder, const DestinationFolder::Drive &drive)
{
    return catalog.write([&] {
        const QJsonObject noted{{QStringLiteral("path"), QDir::cleanPath(folder)}, {QStringLiteral("drive"), drive.toJson()}};
        catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
                    {driveKey, QString::fromUtf8(QJsonDocument(noted).toJson(QJsonDocument::Compact))});
        return catalog.ok();
    });
}

// The copy under way into a folder, noted before each step that leaves something there: its
// temporary file as it is made, then the name it is to take. A copy a kill or a stop cut short is
// found by the next backup, which finishes or removes what it left.
const QString pendingKey = QStringLiteral("backup_pending");

struct Pending
{
    QString folder;
    QString partial;
    QString target; // empty until the copy is whole and being named
};

std::optional<Pending> pendingCopy(Catalog &catalog)
{
    const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {pendingKey});
    const QJsonObject noted = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    if (noted.isEmpty())
        return std::nullopt;
    return Pending{noted.value(QStringLiteral("folder")).toString(), noted.value(QStringLiteral("partial")).toString(),
                   noted.value(QStringLiteral("target")).toString()};
}

bool notePending(Catalog &catalog, const std::optional<Pending> &pending)
{
    return catalog.write([&] {
        if (!pending) {
            catalog.run(QStringLiteral("DELETE FROM settings WHERE key = ?"), {pendingKey});
        } else {
            const QJsonObject noted{{QStringLiteral("folder"), pending->folder},
                                    {QStringLiteral("partial"), pending->partial},
                                    {QStringLiteral("target"), pending->target}};
            catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
                        {pendingKey, QString::fromUtf8(QJsonDocument(noted).toJson(QJsonDocument::Compact))});
        }
        return catalog.ok();
    });
}

// Finishes or removes what a copy cut short left in its folder, held here when it is the folder
// backed up into now, else opened for it: a whole copy that was being named takes its name (in
// place of the empty placeholder the rename left there) and counts among the copies made; a
// temporary file never named goes. The copy's path when it was finished; empty otherwise. False
// when its folder cannot be looked at now (its drive away): what it left there stays.
bool finishPending(const Pending &pending, const DestinationFolder &current, QString *finished)
{
    std::optional<DestinationFolder> other;
    if (QDir::cleanPath(pending.folder) != current.path()) {
        other.emplace(pending.folder);
        if (!other->open(std::nullopt))
            return false;
    }
    const DestinationFolder &folder = other ? *other : current;
    // A copy is whole once it is being named: it was synced first.
    const bool done = folder.finishNaming(pending.partial, pending.target, [&folder](const QString &file) {
        const std::optional<FileStamp> stamp = folder.stampOf(file);
        return stamp && stamp->size > 0;
    });
    if (done)
        *finished = QDir(folder.path()).filePath(pending.target);
    return true;
}

struct BackupJob
{
    QString catalogFile;
    QString folder;
    QString name;
    int keep = 7;
};

// Copies the finished local copy into the held folder under `name`, which must be new; empty on
// success, else the reason (nothing is left under the name then).
QString copyInto(const DestinationFolder &folder, const QString &local, const QString &name)
{
    QFile source(local);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const int fd = folder.createNew(name);
    if (fd < 0)
        return FileMover::systemText(errno);
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        folder.remove(name);
        return out.errorString();
    }
    QString failure;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (failure.isEmpty()) {
        const qint64 count = source.read(buffer.data(), buffer.size());
        if (count < 0)
            failure = source.errorString();
        if (count <= 0)
            break;
        failure = TestHolds::fails("backup-write") ? FileMover::systemText(ENOSPC) : FileMover::writeAll(out, buffer.constData(), count);
    }
    TestHolds::reach("backup-copied", name);
    // On the drive before it is named a backup.
    if (failure.isEmpty() && ::fsync(out.handle()) != 0)
        failure = FileMover::systemText(errno);
    out.close();
    if (failure.isEmpty() && out.error() != QFileDevice::NoError)
        failure = out.errorString();
    if (!failure.isEmpty())
        folder.remove(name);
    return failure;
}

// Runs on a worker thread with a catalog connection of its own; empty when the copy was made, else
// why not.
QString backUp(const BackupJob &job)
{
    Catalog catalog(job.catalogFile);
    if (!catalog.isOpen()) {
        logLine(QStringLiteral("database backup failed: %1").arg(catalog.lastError()));
        return QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError());
    }
    // Held from here on: every file below is made in this folder, on this drive.
    const std::optional<DestinationFolder::Drive> chosen = chosenDrive(catalog, job.folder);
    DestinationFolder folder(job.folder);
    if (!folder.open(chosen)) {
        logLine(QStringLiteral("database backup skipped: %1").arg(folder.error()));
        return folder.error();
    }
    // A folder chosen before its drive was noted: the drive it is on at its first copy.
    if (!chosen) {
        if (const std::optional<DestinationFolder::Drive> drive = DestinationFolder::driveOf(job.folder))
            storeChosenDrive(catalog, job.folder, *drive);
    }
    // What is listed may say less than the log: a job's text rests in the catalog.
    const auto failed = [&](const QString &reason, const QString &listed = QString()) {
        const QString text = QStringLiteral("database backup into %1 failed: %2");
        logLine(text.arg(job.folder, reason));
        return text.arg(job.folder, listed.isEmpty() ? reason : listed);
    };
    QStringList made = madeCopies(catalog);
    // What the last copy left when it was cut short.
    if (const std::optional<Pending> pending = pendingCopy(catalog)) {
        QString finished;
        if (finishPending(*pending, folder, &finished)) {
            if (!finished.isEmpty() && !made.contains(finished))
                made.append(finished);
            if (!storeMadeCopies(catalog, made) || !notePending(catalog, std::nullopt))
                return failed(catalog.lastError());
        }
    }
    // Two copies within one second are numbered.
    const FittedName target(DatabaseBackups::backupFileName(job.name, QDateTime::currentDateTime()), FittedName::Numbering::spaced);
    // Every protected collection rests sealed in the copy, also one open now. It is made beside the
    // catalog and then copied into the folder under a hidden temporary name, renamed when
    // complete: a copy cut short never looks like a backup.
    const QString local = SealedCopy::scratchFile(job.catalogFile);
    const auto removeLocal = qScopeGuard([&] { QFile::remove(local); });
    SealedCopy copy(job.catalogFile);
    if (!copy.writeTo(local))
        return failed(copy.error(), QStringLiteral("the catalog could not be copied and sealed (the engine's log says why)"));
    Pending pending{folder.path(), QStringLiteral(".korimbel-backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces), {}};
    if (!notePending(catalog, pending))
        return failed(catalog.lastError());
    const auto cutShort = [&](const QString &reason) {
        folder.remove(pending.partial);
        notePending(catalog, std::nullopt);
        return failed(reason);
    };
    if (const QString reason = copyInto(folder, local, pending.partial); !reason.isEmpty())
        return cutShort(reason);
    if (const QString gone = folder.gone(); !gone.isEmpty())
        return cutShort(gone);
    const auto claim = [&](const QString &name) {
        pending.target = name;
        return notePending(catalog, pending) ? QString() : catalog.lastError();
    };
    const DestinationFolder::Named named = folder.nameAs(pending.partial, target, claim);
    if (named.name.isEmpty())
        return cutShort(QStringLiteral("%1 could not be named %2: %3").arg(pending.partial, target.at(1, false), named.reason));

    made.append(QDir(job.folder).filePath(named.name));
    // The copies in this folder are looked at and removed through the folder held.
    const auto here = [&](const QString &copy) { return QFileInfo(copy).path() == folder.path(); };
    QStringList kept;
    for (const QString &copy : made) {
        if (here(copy) ? folder.exists(QFileInfo(copy).fileName()) : QFileInfo(copy).isFile())
            kept.append(copy);
    }
    while (kept.size() > job.keep) {
        const QString oldest = kept.takeFirst();
        if (!(here(oldest) ? folder.remove(QFileInfo(oldest).fileName()) : QFile::remove(oldest)))
            logLine(QStringLiteral("could not remove the old database backup %1").arg(oldest));
    }
    storeMadeCopies(catalog, kept);
    notePending(catalog, std::nullopt);
    return {};
}

} // namespace

DatabaseBackups::DatabaseBackups(QString catalogFile, QString fallbackName, QThreadPool *pool, JobQueue *jobs,
                                 std::chrono::milliseconds minute, QObject *parent)
    : QObject(parent), m_catalogFile(std::move(catalogFile)), m_fallbackName(std::move(fallbackName)), m_pool(pool),
      m_jobs(jobs), m_minute(minute)
{
    // Made at the engine's start, before any copy: a scratch copy found now was cut short.
    SealedCopy::removeLeftovers(m_catalogFile);
    connect(&m_timer, &QTimer::timeout, this, &DatabaseBackups::runNow);
}

DatabaseBackups::~DatabaseBackups() = default;

QString DatabaseBackups::problem(const QJsonObject &document, const QJsonObject &stored)
{
    if (!document.value(QStringLiteral("backup_enabled")).toBool())
        return {};
    const QString folder = document.value(QStringLiteral("backup_dir")).toString();
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute())
        return QStringLiteral("\"backup_dir\" must be an absolute path");
    if (isChosen(document, stored) && !info.isDir())
        return QStringLiteral("the backup folder %1 does not exist").arg(folder);
    if (isChosen(document, stored) && !info.isWritable())
        return QStringLiteral("the backup folder %1 is not writable").arg(folder);
    qint64 interval = 0;
    qint64 keep = 0;
    BodyReader::isInteger(document.value(QStringLiteral("backup_interval_minutes")), &interval);
    BodyReader::isInteger(document.value(QStringLiteral("backup_keep")), &keep);
    if (interval < 5 || interval > 1440)
        return QStringLiteral("\"backup_interval_minutes\" must be between 5 and 1440");
    if (keep < 1 || keep > 60)
        return QStringLiteral("\"backup_keep\" must be between 1 and 60");
    return {};
}

QString DatabaseBackups::driveProblem(Catalog &catalog, const QJsonObject &document, const QJsonObject &stored)
{
    if (!document.value(QStringLiteral("backup_enabled")).toBool() || !isChosen(document, stored))
        return {};
    const QString folder = document.value(QStringLiteral("backup_dir")).toString();
    const QString refused = DestinationFolder::refusalNow(folder, chosenDrive(catalog, folder), true);
    return refused.isEmpty() ? QString() : QStringLiteral("Couldn't back up into %1: %2").arg(folder, refused);
}

bool DatabaseBackups::noteChosenDrive(Catalog &catalog, const QJsonObject &document, const QJsonObject &stored)
{
    if (!document.value(QStringLiteral("backup_enabled")).toBool() || !isChosen(document, stored))
        return true;
    const QString folder = document.value(QStringLiteral("backup_dir")).toString();
    const std::optional<DestinationFolder::Drive> drive = DestinationFolder::driveOf(folder);
    return !drive || storeChosenDrive(catalog, folder, *drive);
}

QString DatabaseBackups::backupFileName(const QString &name, const QDateTime &when)
{
    QString safe = name.trimmed();
    safe.replace(u'/', u'-');
    safe.remove(QChar(0));
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = QStringLiteral("Library");
    const QString stamp = u' ' + when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    // A long name gives way to the time and a number, never the other way round.
    constexpr qsizetype numberRoom = 6;
    return FittedName::shortened(safe, FittedName::maxBytes - (stamp + extension).toUtf8().size() - numberRoom) + stamp + extension;
}

void DatabaseBackups::configure(const QJsonObject &document, bool startUp)
{
    const bool enabled = document.value(QStringLiteral("backup_enabled")).toBool();
    const bool switchedOn = enabled && !m_enabled;
    m_enabled = enabled;
    m_folder = QDir::cleanPath(document.value(QStringLiteral("backup_dir")).toString());
    m_name = document.value(QStringLiteral("name")).toString().trimmed();
    if (m_name.isEmpty())
        m_name = m_fallbackName;
    m_keep = int(std::clamp<qint64>(document.value(QStringLiteral("backup_keep")).toInteger(7), 1, 60));
    const qint64 minutes = std::clamp<qint64>(document.value(QStringLiteral("backup_interval_minutes")).toInteger(60), 5, 1440);
    if (!enabled) {
        m_timer.stop();
        return;
    }
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(m_minute * minutes);
    if (m_timer.intervalAsDuration() != interval || !m_timer.isActive())
        m_timer.start(interval);
    if (switchedOn && !startUp)
        runNow();
}

void DatabaseBackups::runNow()
{
    if (!m_enabled || m_running->load())
        return; // one copy at a time; the next interval makes the next
    m_running->store(true);
    const BackupJob job{m_catalogFile, m_folder, m_name, m_keep};
    // The flag is shared with the copy, which may end after this object is gone; its outcome is
    // then not listed.
    QFuture<QString> copied = QtConcurrent::run(m_pool, [job, running = m_running] {
        const QString failure = backUp(job);
        running->store(false);
        return failure;
    });
    handOff(copied, this, [this](const QString &failure) { ran(failure); });
}

void DatabaseBackups::ran(const QString &failure)
{
    // A drive away for a day is one failure, not one per interval.
    if (failure.isEmpty() || m_failing || !m_jobs) {
        m_failing = !failure.isEmpty();
        return;
    }
    m_failing = true;
    m_jobs->addFailed(QStringLiteral("backup"), QStringLiteral("Back up the database"), failure);
}

#include "moc_DatabaseBackups.cpp"
