/*
 * Makes timed copies of the catalog in a folder the user chose and prunes the old ones. problem()
 * judges new settings, configure() takes them over and sets the timer, and each tick calls
 * runNow(), which hands a snapshot of the settings to backUp() on a thread pool. The finished
 * copies are listed in the catalog's settings table, and that list alone decides what may be
 * deleted. A shared running flag keeps a second copy from starting while one is queued or under
 * way.
 */
#include "DatabaseBackups.h"

#include "BodyReader.h"
#include "Catalog.h"
#include "SealedCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

// The copies this library made, oldest first, kept in its own catalog: another library backing up
// into the same folder, or any file of the user's, is never pruned.
const QString madeKey = QStringLiteral("backups_made");

QStringList madeCopies(Catalog &catalog)
{
    // Text that is not a JSON array parses to an empty array, so a missing or damaged entry means
    // no known copies: nothing is pruned then, and the list starts afresh with the next backup.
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

// Held by value, so the worker never reads the DatabaseBackups object, whose settings may change
// or which may be gone while the copy runs.
struct BackupJob
{
    QString catalogFile;
    QString folder;
    QString name;
    int keep = 7;
};

// Runs on a worker thread with a catalog connection of its own.
void backUp(const BackupJob &job)
{
    const QFileInfo folder(job.folder);
    if (!folder.isDir()) {
        logLine(QStringLiteral("database backup skipped: the folder %1 is gone").arg(job.folder));
        return;
    }
    Catalog catalog(job.catalogFile);
    if (!catalog.isOpen()) {
        logLine(QStringLiteral("database backup failed: %1").arg(catalog.lastError()));
        return;
    }
    const QDir dir(job.folder);
    QString target = dir.filePath(DatabaseBackups::backupFileName(job.name, QDateTime::currentDateTime()));
    // The number goes between the time and the extension: a second copy made at 101500 ends in
    // "101500 2" plus the extension, a third in "101500 3".
    for (int n = 2; QFileInfo::exists(target); ++n) // two copies within one second
        target = dir.filePath(DatabaseBackups::backupFileName(job.name, QDateTime::currentDateTime()).chopped(DatabaseBackups::extension.size())
                              + QStringLiteral(" %1").arg(n) + DatabaseBackups::extension);
    // Written under a hidden temporary name and renamed when complete: a copy cut short never looks
    // like a backup.
    const QString partial = dir.filePath(QStringLiteral(".korimbel-backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Every protected collection rests sealed in the copy, also one open now.
    SealedCopy copy(job.catalogFile);
    if (!copy.writeTo(partial)) {
        logLine(QStringLiteral("database backup into %1 failed: %2").arg(job.folder, copy.error()));
        return;
    }
    // The temporary file lies in the target folder, so the rename need not move data between file
    // systems. QFile::rename() does not overwrite, so a file that took the name in the meantime
    // survives and this copy is given up.
    if (!QFile::rename(partial, target)) {
        logLine(QStringLiteral("database backup into %1 failed: %2 could not be renamed").arg(job.folder, partial));
        QFile::remove(partial);
        return;
    }

    // The list spans all folders used so far, so copies in a former folder count towards the limit
    // too. A path that is no file now is forgotten: it takes no place among the kept ones and is
    // not pruned later.
    QStringList made = madeCopies(catalog);
    made.append(target);
    QStringList kept;
    for (const QString &copy : made) {
        if (QFileInfo(copy).isFile())
            kept.append(copy);
    }
    // The newest copy is last and the limit is at least 1 (configure() clamps it), so the copy
    // just made stays. With a limit of 3 and five listed copies, one of them deleted by hand, four
    // remain and only the oldest goes.
    while (kept.size() > job.keep) {
        const QString oldest = kept.takeFirst();
        if (!QFile::remove(oldest))
            logLine(QStringLiteral("could not remove the old database backup %1").arg(oldest));
    }
    storeMadeCopies(catalog, kept);
}

} // namespace

DatabaseBackups::DatabaseBackups(QString catalogFile, QString fallbackName, QThreadPool *pool,
                                 std::chrono::milliseconds minute, QObject *parent)
    : QObject(parent), m_catalogFile(std::move(catalogFile)), m_fallbackName(std::move(fallbackName)), m_pool(pool),
      m_minute(minute)
{
    // Made at the engine's start, before any copy: a scratch copy found now was cut short.
    SealedCopy::removeLeftovers(m_catalogFile);
    connect(&m_timer, &QTimer::timeout, this, &DatabaseBackups::runNow);
}

DatabaseBackups::~DatabaseBackups() = default;

// Returns an empty string when the settings can be accepted, otherwise the message for the user.
// With backups switched off the other fields are not looked at.
QString DatabaseBackups::problem(const QJsonObject &document, const QJsonObject &stored)
{
    if (!document.value(QStringLiteral("backup_enabled")).toBool())
        return {};
    const QString folder = document.value(QStringLiteral("backup_dir")).toString();
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute())
        return QStringLiteral("\"backup_dir\" must be an absolute path");
    // A folder already in use is not tested again, so other settings can still be saved while its
    // drive is unplugged; backUp() then logs and skips the copy.
    const bool unchanged = stored.value(QStringLiteral("backup_enabled")).toBool()
                           && stored.value(QStringLiteral("backup_dir")).toString() == folder;
    if (!unchanged && !info.isDir())
        return QStringLiteral("the backup folder %1 does not exist").arg(folder);
    if (!unchanged && !info.isWritable())
        return QStringLiteral("the backup folder %1 is not writable").arg(folder);
    // Both start at 0, which is outside either range, so a value that leaves them unset is refused
    // below.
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

QString DatabaseBackups::backupFileName(const QString &name, const QDateTime &when)
{
    // Slashes go first, then leading dots, so the name can neither point into another folder nor
    // hide the file: "../Trips" becomes "..-Trips" and then "-Trips". A name of dots alone ends up
    // empty and gets the fallback.
    QString safe = name.trimmed();
    safe.replace(u'/', u'-');
    safe.remove(QChar(0));
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = QStringLiteral("Library");
    return safe + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HHmmss")) + extension;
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
    // Clamped here as well, since stored settings reach this point at start without passing
    // problem(): 0 becomes 1, 100 becomes 60, and a missing number becomes 7.
    m_keep = int(std::clamp<qint64>(document.value(QStringLiteral("backup_keep")).toInteger(7), 1, 60));
    const qint64 minutes = std::clamp<qint64>(document.value(QStringLiteral("backup_interval_minutes")).toInteger(60), 5, 1440);
    if (!enabled) {
        m_timer.stop();
        return;
    }
    // The length of a minute is given to the constructor, so a shorter one speeds up the schedule:
    // at 100 ms a minute, an interval of 5 is 500 ms.
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(m_minute * minutes);
    // Starting a running timer begins its wait anew, so it is left alone when the interval is the
    // same; otherwise each save of the settings would put off the next copy.
    if (m_timer.intervalAsDuration() != interval || !m_timer.isActive())
        m_timer.start(interval);
    if (switchedOn && !startUp)
        runNow();
}

void DatabaseBackups::runNow()
{
    if (!m_enabled || m_running->load())
        return; // one copy at a time; the next interval makes the next
    // Set before the job is queued, so a copy still waiting for a free thread already counts as
    // running.
    m_running->store(true);
    const BackupJob job{m_catalogFile, m_folder, m_name, m_keep};
    // The flag is shared with the copy, which may end after this object is gone.
    m_pool->start([job, running = m_running] {
        backUp(job);
        running->store(false);
    });
}

#include "moc_DatabaseBackups.cpp"
