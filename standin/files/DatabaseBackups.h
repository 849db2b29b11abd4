#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

class Catalog;
class JobQueue;
class QThreadPool;

// The automatic backup of the library's database, as the settings document asks for it: when it is
// switched on and then every interval, a consistent copy of the catalog, every protected collection
// in it closed and sealed (SealedCopy), is written into the backup folder ("<library name>
// <yyyy-MM-dd HHmmss>.korimbel-backup", fitted to the drive as exports' names are (FittedName),
// through a temporary name) and only the newest copies this library made are kept. A copy cut short
// is noted in the catalog and finished or removed by the next backup. Copies are made and pruned on a
// worker thread; no other file in the folder is ever touched. The folder is written only while it is on the drive it
// was chosen on, and is held open while a copy is written into it (DestinationFolder); a copy that
// fails (the drive gone, the folder full) is listed as a failed job. Lives on the HTTP thread.
class DatabaseBackups : public QObject
{
    Q_OBJECT
public:
    // `minute` is the length of one minute of the interval (shorter in tests).
    // Copies are made on `pool`, which the engine drains before it closes; failures go to `jobs`.
    DatabaseBackups(QString catalogFile, QString fallbackName, QThreadPool *pool, JobQueue *jobs,
                    std::chrono::milliseconds minute, QObject *parent = nullptr);
    ~DatabaseBackups() override;

    // What is wrong with the backup fields of a document about to replace `stored`; empty when they
    // are fine. Checked only while backups are switched on; the folder only when backups are being
    // switched on or sent elsewhere, so that a drive unplugged since does not block every other
    // setting (its runs are skipped until it is back).
    static QString problem(const QJsonObject &document, const QJsonObject &stored);

    // What is wrong with the backup folder as backups are switched on or sent elsewhere, judged now:
    // its drive away (its bare mount point), or another drive than the one noted when it was chosen.
    static QString driveProblem(Catalog &catalog, const QJsonObject &document, const QJsonObject &stored);

    // Notes, within the write that stores `document` over `stored`, the drive of the backup folder
    // as it is chosen (backups switched on, or sent elsewhere): copies go there only while the
    // folder is on that drive. False when the catalog refused it.
    static bool noteChosenDrive(Catalog &catalog, const QJsonObject &document, const QJsonObject &stored);

    // Takes the stored document: starts, changes or stops the schedule, and backs up at once when
    // backups were just switched on (`startUp`: the engine's first look, which only schedules).
    void configure(const QJsonObject &document, bool startUp = false);

    // The file name of a copy made at `when` of the library called `name`; a name that could
    // leave the folder or hide the file is made harmless, and a long one shortened so that the
    // whole fits a drive with its time and a number. Named through FittedName, as exports are.
    static QString backupFileName(const QString &name, const QDateTime &when);

    static inline const QString extension = QStringLiteral(".korimbel-backup");

private:
    void runNow();
    void ran(const QString &failure);

    QString m_catalogFile;
    QString m_fallbackName;
    QThreadPool *m_pool;
    JobQueue *m_jobs;
    std::chrono::milliseconds m_minute;
    QTimer m_timer;
    bool m_enabled = false;
    QString m_folder;
    QString m_name;
    int m_keep = 7;
    bool m_failing = false; // a failure was listed; the next is listed once a copy succeeded again
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
};
