// The settings document's effects on the real stand-in engine: the automatic database backup (what
// it writes, what it keeps, what it never touches, which folders it refuses, a folder whose drive is
// gone or full), the "rate" job after a change of the checks, and the hardware profile.

#include "EngineHolds.h"
#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "TestMount.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <optional>

using standin::HttpResult;
using standin::StandinProcess;
using standin::TestMount;

namespace {

QProcessEnvironment shortMinutes()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORIMBEL_STANDIN_MINUTE_MS"), QStringLiteral("40")); // 5 minutes: 0.2 s
    return environment;
}

QJsonObject withBackups(QJsonObject document, const QString &folder, int interval, int keep, bool enabled = true)
{
    document.insert("backup_enabled", enabled);
    document.insert("backup_dir", folder);
    document.insert("backup_interval_minutes", interval);
    document.insert("backup_keep", keep);
    return document;
}

QStringList backupsOf(const QString &folder, const QString &name)
{
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(name)
                                 + QStringLiteral(" \\d{4}-\\d{2}-\\d{2} \\d{6}( \\d+)?\\.korimbel-backup$"));
    QStringList found;
    for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (own.match(file).hasMatch())
            found.append(file);
    }
    return found;
}

// The copies the "Birds" library made, beside the foreign file of the same name.
QStringList ownBackups(const QString &folder)
{
    QStringList own = backupsOf(folder, QStringLiteral("Birds"));
    own.removeAll(QStringLiteral("Birds 2020-01-01 000000.korimbel-backup"));
    return own;
}

// The automatic backups listed as failed jobs.
QList<QJsonObject> failedBackups(const StandinProcess &engine)
{
    QList<QJsonObject> found;
    for (const QJsonValue &value : engine.get("api/jobs").object().value("jobs").toArray()) {
        const QJsonObject job = value.toObject();
        if (job.value("kind").toString() == u"backup" && job.value("state").toString() == u"failed")
            found.append(job);
    }
    return found;
}

// The engine's error output as it comes: how often a text appeared in it since the last look.
class EngineLog
{
public:
    explicit EngineLog(StandinProcess &engine) : m_engine(engine) {}
    qsizetype countSinceLastLook(const QByteArray &text)
    {
        m_unread += m_engine.process().readAllStandardError();
        return m_unread.count(text);
    }
    void look() { m_unread.clear(); }

private:
    StandinProcess &m_engine;
    QByteArray m_unread;
};

QString integrityOf(const QString &file)
{
    const QString connection = QUuid::createUuid().toString();
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery check(db);
            if (check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next())
                answer = check.value(0).toString();
            QSqlQuery files(db);
            if (!files.exec(QStringLiteral("SELECT COUNT(*) FROM files")))
                answer += QStringLiteral(" (no catalog)");
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return answer;
}

} // namespace

class StandinSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void backupsKeepTheNewestOwnCopiesOnly()
    {
        QTemporaryDir work;
        const QString folder = work.filePath("backups");
        QDir().mkpath(folder);
        // The user's own files and another library's backups share the folder.
        const QStringList others{"notes.txt", "Other 2020-01-01 000000.korimbel-backup", "Birds 2020-01-01 000000.korimbel-backup"};
        for (const QString &name : others) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not ours");
        }
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        const QJsonObject document = engine.get("api/settings").object();
        const HttpResult saved = engine.send("PUT", "api/settings", withBackups(document, folder, 5, 3));
        QCOMPARE(saved.status, 200);
        // Switching on backs up at once, then every 0.2 s: wait until the copies seen first were
        // pruned, so that more than three were made.
        QTRY_VERIFY_WITH_TIMEOUT(!ownBackups(folder).isEmpty(), testing::hangGuardMs);
        const QStringList first = ownBackups(folder);
        const auto pruned = [&] {
            return std::none_of(first.cbegin(), first.cend(), [&](const QString &name) { return QDir(folder).exists(name); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(pruned(), testing::hangGuardMs);
        QVERIFY2(engine.shutdown(), engine.process().readAllStandardError().constData());

        const QStringList own = ownBackups(folder);
        QCOMPARE(own.size(), 3);
        for (const QString &copy : own)
            QCOMPARE(integrityOf(QDir(folder).filePath(copy)), QStringLiteral("ok"));
        for (const QString &name : others) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(file.readAll(), QByteArray("not ours"));
        }
        // Nothing half-written is left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), own.size() + others.size());
    }

    void backupNamesUseTheLibraryName()
    {
        QTemporaryDir work;
        const QString folder = work.filePath("backups");
        QDir().mkpath(folder);
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        QJsonObject document = engine.get("api/settings").object();
        document.insert("name", "../Garden/.hidden");
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(document, folder, 1440, 2)).status, 200);
        // The copy made at once; another may follow before the engine stops.
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "-Garden-.hidden").isEmpty(), testing::hangGuardMs);
        QVERIFY(engine.shutdown());
        // A name cannot lead the copy out of the folder or hide it.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), backupsOf(folder, "-Garden-.hidden"));
        QCOMPARE(QDir(work.path()).entryList({"*.korimbel-backup"}, QDir::Files).size(), 0);
    }

    void badBackupSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("folder"); // "<missing>" and "<file>" are made by the test
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("keep");
        QTest::newRow("relative folder") << "backups" << 60 << 7;
        QTest::newRow("empty folder") << "" << 60 << 7;
        QTest::newRow("missing folder") << "<missing>" << 60 << 7;
        QTest::newRow("a file") << "<file>" << 60 << 7;
        QTest::newRow("interval too short") << "<ok>" << 4 << 7;
        QTest::newRow("interval too long") << "<ok>" << 1441 << 7;
        QTest::newRow("keep none") << "<ok>" << 60 << 0;
        QTest::newRow("keep too many") << "<ok>" << 60 << 61;
    }
    void badBackupSettingsAreRefused()
    {
        QFETCH(QString, folder);
        QFETCH(int, interval);
        QFETCH(int, keep);
        QTemporaryDir work;
        QDir().mkpath(work.filePath("ok"));
        QFile(work.filePath("file")).open(QIODevice::WriteOnly);
        if (folder.startsWith(u'<'))
            folder = work.filePath(folder.mid(1).chopped(1));
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        const QJsonObject before = engine.get("api/settings").object();
        const HttpResult refused = engine.send("PUT", "api/settings", withBackups(before, folder, interval, keep));
        QCOMPARE(refused.status, 400);
        QVERIFY(!refused.object().value("error").toString().isEmpty());
        QCOMPARE(engine.get("api/settings").object(), before);
        // Switched off, the same values are only stored.
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(before, folder, std::max(interval, 1), std::max(keep, 1), false)).status,
                 200);
    }

    void unwritableFolderIsRefused()
    {
        if (geteuid() == 0)
            QSKIP("root may write into any folder");
        QTemporaryDir work;
        const QString folder = work.filePath("locked");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        const HttpResult refused = engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 60, 7));
        QCOMPARE(refused.status, 400);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void folderGoneAtRunTimeIsSkipped()
    {
        QTemporaryDir work;
        const QString folder = work.filePath("usb");
        QDir().mkpath(folder);
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 2)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "Birds").isEmpty(), testing::hangGuardMs);
        // A copy the engine is writing meanwhile can keep the first try from removing everything.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).removeRecursively(), testing::hangGuardMs);
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += engine.process().readAllStandardError()).contains("skipped"), testing::hangGuardMs);
        QVERIFY(log.contains(folder.toUtf8()));
        QVERIFY(!QFileInfo::exists(folder)); // never made again
        QCOMPARE(engine.get("healthz").status, 200);
        // Other settings can still be changed while the drive is away; another folder must exist.
        QJsonObject document = engine.get("api/settings").object();
        document.insert("theme", "harbour");
        QCOMPARE(engine.send("PUT", "api/settings", document).status, 200);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(document, work.filePath("elsewhere"), 5, 2)).status, 400);
        QVERIFY(engine.shutdown());
    }

    // A backup folder whose drive is not the one chosen (unmounted: the folder is its empty mount
    // point on the disk above, as the test switch shows it) gets nothing, and the failure is listed
    // once as a failed job, and again only after a copy succeeded in between.
    void backupFolderOffItsDriveFailsAsAJob()
    {
        QTemporaryDir work;
        const QString folder = work.filePath("usb");
        QDir().mkpath(folder);
        const standin::EngineHolds holds({});
        StandinProcess engine(work.filePath("Birds.korimbel"), holds.environment(shortMinutes()));
        QVERIFY(engine.start());
        EngineLog log(engine);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 60)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "Birds").isEmpty(), testing::hangGuardMs);

        QVERIFY(holds.shiftDevices(1));
        QTRY_VERIFY_WITH_TIMEOUT(failedBackups(engine).size() == 1, testing::hangGuardMs);
        const QString error = failedBackups(engine).first().value("error").toString();
        // A copy under way as the drive went sees it go before it names its file.
        QVERIFY2(error.contains(folder) && (error.contains("is not mounted") || error.contains("was unmounted")), qPrintable(error));
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        log.look();
        QTRY_VERIFY_WITH_TIMEOUT(log.countSinceLastLook("database backup skipped") >= 2, testing::hangGuardMs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
        QCOMPARE(before, backupsOf(folder, "Birds")); // nothing half-written either
        QCOMPARE(failedBackups(engine).size(), 1);

        // Its drive back, copies are made again; gone again, that is listed anew.
        QVERIFY(holds.shiftDevices(0));
        QTRY_VERIFY_WITH_TIMEOUT(backupsOf(folder, "Birds").size() > before.size(), testing::hangGuardMs);
        QVERIFY(holds.shiftDevices(1));
        QTRY_VERIFY_WITH_TIMEOUT(failedBackups(engine).size() == 2, testing::hangGuardMs);
        QVERIFY(engine.shutdown());
    }

    void backupFolderWhoseDriveIsGoneGetsNothing_data()
    {
        QTest::addColumn<bool>("anotherDrive");
        QTest::addColumn<QString>("error");
        QTest::newRow("drive unmounted") << false << "is not mounted";
        QTest::newRow("another drive mounted there") << true << "is on another drive than when it was chosen";
    }
    void backupFolderWhoseDriveIsGoneGetsNothing()
    {
        QFETCH(bool, anotherDrive);
        QFETCH(QString, error);
        QTemporaryDir work;
        const QString folder = work.filePath("usb");
        QDir().mkpath(folder);
        TestMount drive(QStringLiteral("size=16m"), folder);
        if (!drive.mounted())
            QSKIP("mounting needs root");
        StandinProcess engine(work.filePath("Birds.korimbel"), shortMinutes());
        QVERIFY(engine.start());
        EngineLog log(engine);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 2)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "Birds").isEmpty(), testing::hangGuardMs);
        // Taken away between two copies: one under way holds the drive.
        QTRY_VERIFY_WITH_TIMEOUT(drive.unmount(), testing::hangGuardMs);
        std::optional<TestMount> other;
        if (anotherDrive) {
            other.emplace(QStringLiteral("size=16m"), folder);
            QVERIFY(other->mounted());
        }
        QTRY_VERIFY_WITH_TIMEOUT(failedBackups(engine).size() == 1, testing::hangGuardMs);
        const QString text = failedBackups(engine).first().value("error").toString();
        // A copy due between the unmount and the other drive's mount finds the bare mount point.
        const bool sawTheGap = anotherDrive && text.contains(u"is not mounted");
        QVERIFY2(text.contains(folder) && (text.contains(error) || sawTheGap), qPrintable(text));
        log.look();
        QTRY_VERIFY_WITH_TIMEOUT(log.countSinceLastLook(error.toUtf8()) >= 2, testing::hangGuardMs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QVERIFY(engine.shutdown());
    }

    // A full backup folder (the test switch fails the write as a full disk does, or a small drive
    // really is full): nothing is left of the copy, and the failure is listed once as a failed job.
    void fullBackupFolderFailsAsAJob_data()
    {
        QTest::addColumn<bool>("smallDrive");
        QTest::newRow("write fails") << false;
        QTest::newRow("small drive") << true;
    }
    void fullBackupFolderFailsAsAJob()
    {
        QFETCH(bool, smallDrive);
        QTemporaryDir work;
        const QString folder = work.filePath("usb");
        QDir().mkpath(folder);
        std::optional<TestMount> drive;
        if (smallDrive) {
            drive.emplace(QStringLiteral("size=16k"), folder);
            if (!drive->mounted())
                QSKIP("mounting needs root");
        }
        const standin::EngineHolds holds({});
        QVERIFY(holds.failStep("backup-write", !smallDrive));
        StandinProcess engine(work.filePath("Birds.korimbel"), holds.environment(shortMinutes()));
        QVERIFY(engine.start());
        EngineLog log(engine);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 60)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(failedBackups(engine).size() == 1, testing::hangGuardMs);
        const QString text = failedBackups(engine).first().value("error").toString();
        QVERIFY2(text.contains(folder) && text.contains("No space left on device"), qPrintable(text));
        log.look();
        QTRY_VERIFY_WITH_TIMEOUT(log.countSinceLastLook("database backup into") >= 2, testing::hangGuardMs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(failedBackups(engine).size(), 1);
        if (!smallDrive) {
            QVERIFY(holds.failStep("backup-write", false));
            QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "Birds").isEmpty(), testing::hangGuardMs);
        }
        QVERIFY(engine.shutdown());
    }

    void changedChecksRateThePhotosAgain()
    {
        QTemporaryDir work;
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(work.filePath(QStringLiteral("photos/p%1.jpg").arg(i)), quint32(i + 1)));
        StandinProcess engine(work.filePath("Birds.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, work.filePath("photos")).value("state").toString(), QStringLiteral("done"));
        const auto rateJobs = [&engine] {
            QJsonArray found;
            for (const QJsonValue &job : engine.get("api/jobs").object().value("jobs").toArray()) {
                if (job.toObject().value("kind").toString() == u"rate")
                    found.append(job);
            }
            return found;
        };

        // Only the theme changes: nothing is rated again.
        QJsonObject document = engine.get("api/settings").object();
        document.insert("theme", "birds");
        QCOMPARE(engine.send("PUT", "api/settings", document).status, 200);
        QVERIFY(rateJobs().isEmpty());

        // Without the four technical checks every photo gets the middle rating.
        QJsonObject checks = document.value("checks").toObject();
        for (const char *key : {"sharpness", "exposure", "noise", "motion_blur"})
            checks.insert(QLatin1String(key), false);
        document.insert("checks", checks);
        QCOMPARE(engine.send("PUT", "api/settings", document).status, 200);
        QCOMPARE(rateJobs().size(), 1);
        const QJsonObject job = standin::waitForJob(engine, rateJobs().first().toObject().value("id").toInteger());
        QCOMPARE(job.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(job.value("result").toString(), QStringLiteral("4 rated again"));
        const QJsonArray images = engine.get("api/images", standin::query({{"order", "name"}})).object().value("images").toArray();
        QCOMPARE(images.size(), 4);
        for (const QJsonValue &image : images) {
            QCOMPARE(image.toObject().value("stars").toInt(), 3);
            QCOMPARE(image.toObject().value("sharpness").toDouble() > 0, true); // the scores are measured still
        }
    }

    // Backups switched off, the drive taken away, switched on again: the folder is refused as the
    // user asks (its bare mount point, as a real unmount or the test switch shows it), and nothing is
    // written there.
    void backupsSwitchedOnWhileTheDriveIsAwayAreRefused_data()
    {
        QTest::addColumn<bool>("realDrive");
        QTest::newRow("drive unmounted") << true;
        QTest::newRow("test switch") << false;
    }
    void backupsSwitchedOnWhileTheDriveIsAwayAreRefused()
    {
        QFETCH(bool, realDrive);
        QTemporaryDir work;
        const QString folder = work.filePath("usb");
        QDir().mkpath(folder);
        std::optional<TestMount> drive;
        if (realDrive) {
            drive.emplace(QStringLiteral("size=16m"), folder);
            if (!drive->mounted())
                QSKIP("mounting needs root");
        }
        const standin::EngineHolds holds({});
        StandinProcess engine(work.filePath("Birds.korimbel"), holds.environment(shortMinutes()));
        QVERIFY(engine.start());
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 1440, 2)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, "Birds").isEmpty(), testing::hangGuardMs);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 1440, 2, false)).status, 200);
        if (realDrive)
            QTRY_VERIFY_WITH_TIMEOUT(drive->unmount(), testing::hangGuardMs);
        else
            QVERIFY(holds.shiftDevices(1));
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

        const HttpResult refused = engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 1440, 2));
        QCOMPARE(refused.status, 400);
        const QString error = refused.object().value("error").toString();
        QVERIFY2(error.contains(folder) && error.contains("is not mounted"), qPrintable(error));
        QCOMPARE(engine.get("api/settings").object().value("backup_enabled").toBool(), false);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(failedBackups(engine).isEmpty());
        QVERIFY(engine.shutdown());
    }

    // A drive without hard links or RENAME_NOREPLACE (exFAT through FUSE, or the test switch that
    // makes a folder answer so): copies are made, each under a name of its own, and none replaces
    // another.
    void backupsOntoADriveWithoutHardLinks_data()
    {
        QTest::addColumn<bool>("realDrive");
        QTest::newRow("exFAT drive") << true;
        QTest::newRow("test switch") << false;
    }
    void backupsOntoADriveWithoutHardLinks()
    {
        QFETCH(bool, realDrive);
        QTemporaryDir work;
        std::optional<standin::ExfatMount> drive;
        QString folder = work.filePath("usb");
        if (realDrive) {
            drive.emplace();
            if (!drive->mounted())
                QSKIP(qPrintable(drive->why()));
            folder = drive->path();
        }
        QDir().mkpath(folder);
        const standin::EngineHolds holds({});
        if (!realDrive)
            QVERIFY(holds.failStep("destination-no-links", true));
        StandinProcess engine(work.filePath("Birds.korimbel"), holds.environment(shortMinutes()));
        QVERIFY(engine.start());
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 60)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(backupsOf(folder, "Birds").size() >= 2, testing::hangGuardMs);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 60, false)).status, 200);
        // Nothing half-written once a copy under way is done, and no placeholder left.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), backupsOf(folder, "Birds"),
                                  testing::hangGuardMs);
        QVERIFY(failedBackups(engine).isEmpty());
        const QStringList files = backupsOf(folder, "Birds");
        for (const QString &file : files)
            QCOMPARE(integrityOf(QDir(folder).filePath(file)), QStringLiteral("ok"));
        QVERIFY(engine.shutdown());
    }

    // A library whose name the drive refuses (':' or '\\' on an exFAT drive, through FUSE or the test
    // switch), or one too long for any drive, is backed up under its name fitted to the drive.
    void backupNamesAreFittedToTheDrive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("drive"); // "exfat", "switch" or ""
        QTest::addColumn<QString>("written"); // the library's part of the copy's name
        QTest::newRow("':' on an exFAT drive") << "Wedding: Smith & Jones" << "exfat" << "Wedding_ Smith & Jones";
        QTest::newRow("'\\' on an exFAT drive") << "Archive\\2024" << "exfat" << "Archive_2024";
        QTest::newRow("':' by the test switch") << "Wedding: Smith & Jones" << "switch" << "Wedding_ Smith & Jones";
        QTest::newRow("'\\' by the test switch") << "Archive\\2024" << "switch" << "Archive_2024";
        // Shortened so that the time and a number still fit 255 bytes.
        QTest::newRow("300 characters") << QString(300, u'w') << "" << QString(215, u'w');
    }
    void backupNamesAreFittedToTheDrive()
    {
        QFETCH(QString, name);
        QFETCH(QString, drive);
        QFETCH(QString, written);
        QTemporaryDir work;
        std::optional<standin::ExfatMount> exfat;
        QString folder = work.filePath("usb");
        if (drive == u"exfat") {
            exfat.emplace();
            if (!exfat->mounted())
                QSKIP(qPrintable(exfat->why()));
            folder = exfat->path();
        }
        QDir().mkpath(folder);
        const standin::EngineHolds holds({});
        if (drive == u"switch")
            QVERIFY(holds.failStep("destination-fat-names", true));
        StandinProcess engine(work.filePath("Birds.korimbel"), holds.environment(shortMinutes()));
        QVERIFY(engine.start());
        QJsonObject document = engine.get("api/settings").object();
        document.insert("name", name);
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(document, folder, 1440, 2)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!backupsOf(folder, written).isEmpty() || !failedBackups(engine).isEmpty(), testing::hangGuardMs);
        QVERIFY2(failedBackups(engine).isEmpty(), qPrintable(failedBackups(engine).value(0).value("error").toString()));
        QVERIFY(engine.shutdown());
        const QStringList copies = backupsOf(folder, written);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), copies);
        for (const QString &copy : copies) {
            QVERIFY(copy.toUtf8().size() <= 255);
            QCOMPARE(integrityOf(QDir(folder).filePath(copy)), QStringLiteral("ok"));
        }
    }

    // A backup cut short by a kill, while its copy was written under its hidden temporary name, or
    // in the rename window of a drive without RENAME_NOREPLACE or hard links (an empty placeholder
    // under the copy's name): the next backup removes the temporary file, or finishes the copy under
    // its name, and leaves nothing else behind.
    void aBackupCutShortIsTidiedByTheNext_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("exfat");
        QTest::newRow("killed while copying") << "backup-copied" << false;
        QTest::newRow("killed in the rename window") << "rename-window" << false;
        QTest::newRow("killed in the rename window of an exFAT drive") << "rename-window" << true;
    }
    void aBackupCutShortIsTidiedByTheNext()
    {
        QFETCH(QString, point);
        QFETCH(bool, exfat);
        QTemporaryDir work;
        std::optional<standin::ExfatMount> drive;
        QString folder = work.filePath("usb");
        if (exfat) {
            drive.emplace();
            if (!drive->mounted())
                QSKIP(qPrintable(drive->why()));
            folder = drive->path();
        }
        QDir().mkpath(folder);
        const QString package = work.filePath("Birds.korimbel");
        {
            const standin::EngineHolds holds({point});
            if (!exfat)
                QVERIFY(holds.failStep("destination-no-links", true));
            StandinProcess engine(package, holds.environment(shortMinutes()));
            QVERIFY(engine.start());
            QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), folder, 5, 5)).status, 200);
            QVERIFY(holds.waitFor(point, 1));
            engine.kill();
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (point == u"rename-window") {
            // An empty file under the copy's name, the whole copy hidden beside it.
            QCOMPARE(backupsOf(folder, "Birds").size(), 1);
            QCOMPARE(QFileInfo(QDir(folder).filePath(backupsOf(folder, "Birds").first())).size(), 0);
            QCOMPARE(left.size(), 2);
        } else {
            QCOMPARE(left.size(), 1);
            QVERIFY(left.first().startsWith(".korimbel-backup-"));
        }

        const standin::EngineHolds free({});
        if (!exfat)
            QVERIFY(free.failStep("destination-no-links", true));
        StandinProcess again(package, free.environment(shortMinutes()));
        QVERIFY(again.start());
        QTRY_VERIFY_WITH_TIMEOUT(backupsOf(folder, "Birds").size() >= (point == u"rename-window" ? 2 : 1), testing::hangGuardMs);
        QCOMPARE(again.send("PUT", "api/settings", withBackups(again.get("api/settings").object(), folder, 5, 5, false)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), backupsOf(folder, "Birds"),
                                  testing::hangGuardMs);
        QVERIFY(again.shutdown());
        for (const QString &copy : backupsOf(folder, "Birds"))
            QCOMPARE(integrityOf(QDir(folder).filePath(copy)), QStringLiteral("ok"));
    }

    void computeReportsTheMachine()
    {
        QTemporaryDir work;
        StandinProcess engine(work.filePath("Birds.korimbel"));
        QVERIFY(engine.start());
        const QJsonObject profile = engine.get("api/compute").object();
        QVERIFY(profile.value("memory_gb").toDouble() > 0);
        QVERIFY(profile.value("cpus").toInt() > 0);
        QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
        if (cpuinfo.open(QIODevice::ReadOnly) && cpuinfo.readAll().contains("model name"))
            QVERIFY(!profile.value("cpu_brand").toString().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(StandinSettingsTest)
#include "tst_standinsettings.moc"
