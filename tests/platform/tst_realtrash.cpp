// The Trasher on the real desktop Trash, with a home of its own: a trashed file lies in the Trash
// with its record, written by the freedesktop rules whatever its name, and the restore empties both. A second writable mount, when there is one, goes
// through its own per-volume Trash, also when the home folder reaches it through a link; trash-cli
// reads those records as the Trasher does.

#include "platform/Trasher.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

namespace {

QTemporaryDir *trashHome = nullptr;

// A file system other than the home's: a tmpfs mounted for the test where this process may mount
// one, else /dev/shm when it is a mount of its own. Unmounted when it goes.
class SecondFileSystem {
public:
    SecondFileSystem()
    {
        if (!m_mountPoint.isValid()) {
            m_unavailable = QStringLiteral("no folder to mount on");
            return;
        }
        const QByteArray target = QFile::encodeName(m_mountPoint.path());
        if (::mount("korimbel-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0) {
            m_mounted = true;
            m_folder = m_mountPoint.path();
            return;
        }
        const QString mountFailure = QString::fromLocal8Bit(std::strerror(errno));
        const QStorageInfo shm(QStringLiteral("/dev/shm"));
        if (shm.isValid() && shm.rootPath() != QStorageInfo(trashHome->path()).rootPath() &&
            QFileInfo(shm.rootPath()).isWritable()) {
            m_shmFolder.emplace(shm.rootPath() + QStringLiteral("/korimbel-trash-link-XXXXXX"));
            if (m_shmFolder->isValid()) {
                m_folder = m_shmFolder->path();
                return;
            }
        }
        m_unavailable = QStringLiteral("no second file system: mounting a tmpfs failed (%1) and /dev/shm is no "
                                       "writable mount of its own")
                            .arg(mountFailure);
    }
    ~SecondFileSystem()
    {
        m_shmFolder.reset();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
    }
    SecondFileSystem(const SecondFileSystem &) = delete;
    SecondFileSystem &operator=(const SecondFileSystem &) = delete;

    // Why there is none; empty when there is one.
    const QString &unavailable() const { return m_unavailable; }
    // A folder of the test's own on it, resolved.
    QString folder() const { return QFileInfo(m_folder).canonicalFilePath(); }
    QString root() const { return QStorageInfo(m_folder).rootPath(); }

private:
    QTemporaryDir m_mountPoint;
    std::optional<QTemporaryDir> m_shmFolder;
    QString m_folder;
    QString m_unavailable;
    bool m_mounted = false;
};

// How long a trash-cli tool may take. trash-list and trash-restore look into the Trash of every
// mounted file system, and one that answers slowly (a network or FUSE mount, a machine loaded to
// several times its cores) can hold them up for minutes: past this the test is skipped, saying why.
constexpr int trashCliBoundMs = 120000;

// What a trash-cli tool with the test's home gave: its output, or none when it failed; `slow` when
// it ran past the bound.
struct TrashCliRun {
    std::optional<QString> output;
    bool slow = false;
};

// Once a tool ran past the bound, the next run is not waited for: it would look into the same mounts.
bool trashCliSlow = false;

TrashCliRun trashCli(const QString &tool, const QStringList &arguments, const QByteArray &input = {})
{
    if (trashCliSlow)
        return {std::nullopt, true};
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(trashCliBoundMs)) {
        trashCliSlow = process.state() != QProcess::NotRunning;
        return {std::nullopt, trashCliSlow};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return {QString::fromLocal8Bit(process.readAllStandardOutput()), false};
}

// The mounts trash-cli looks into, for a skip's reason.
QString mountCount()
{
    return QString::number(QStorageInfo::mountedVolumes().size());
}

bool writeHomeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList trashEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class RealTrashTest : public QObject {
    Q_OBJECT

private slots:
    void trashAndRestoreAtHome()
    {
        const QString trash = trashHome->filePath(QStringLiteral("data/Trash"));
        const QString photo = trashHome->filePath(QStringLiteral("Pictures/trip/IMG_1.jpg"));
        QVERIFY(writeHomeFile(photo, "photo bytes"));

        const Trasher::Outcome outcome = Trasher().trash({photo}, {});
        QCOMPARE(outcome.trashed, QStringList{photo});
        QCOMPARE(outcome.restorable.size(), 1);
        const QString location = outcome.restorable.first().location;
        QCOMPARE(QFileInfo(location).absolutePath(), trash + QStringLiteral("/files"));
        QVERIFY(!QFile::exists(photo));
        QCOMPARE(trashEntries(trash + QStringLiteral("/files")).size(), 1);
        QCOMPARE(trashEntries(trash + QStringLiteral("/info")).size(), 1);

        QCOMPARE(Trasher::restore(outcome.restorable.first()).status, Trasher::RestoreStatus::restored);
        QVERIFY(QFile::exists(photo));
        QVERIFY(trashEntries(trash + QStringLiteral("/files")).isEmpty());
        QVERIFY(trashEntries(trash + QStringLiteral("/info")).isEmpty());
    }

    // Names that a careless record gets wrong: "%41" is no "A", a lone "%", "#", spaces and
    // letters outside ASCII.
    void recordsFollowTheTrashRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("escape-like") << QStringLiteral("100%41 off.jpg");
        QTest::newRow("lone percent") << QStringLiteral("50% done.jpg");
        QTest::newRow("hash") << QStringLiteral("#1 shot.jpg");
        QTest::newRow("spaces") << QStringLiteral(" two  spaces .jpg");
        QTest::newRow("not ASCII") << QStringLiteral("\u00c9t\u00e9 \u5199\u771f \U0001F600.jpg");
    }

    void recordsFollowTheTrashRules()
    {
        QFETCH(QString, name);
        const QString trash = trashHome->filePath(QStringLiteral("data/Trash"));
        const QString photo = trashHome->filePath(QStringLiteral("Pictures/odd names/") + name);
        QVERIFY(writeHomeFile(photo, "photo bytes"));

        const Trasher::Outcome outcome = Trasher().trash({photo}, {});
        QCOMPARE(outcome.trashed, QStringList{photo});
        QCOMPARE(outcome.restorable.size(), 1);
        const QString location = outcome.restorable.first().location;
        QCOMPARE(location, trash + QStringLiteral("/files/") + name);

        // The record: its group, the path URL-escaped (only unreserved bytes and "/" stay as they
        // are), and the deletion time as local date and time without a zone.
        QFile record(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
        QVERIFY(lines.value(1).startsWith("Path="));
        const QByteArray path = lines.value(1).mid(5);
        static const QRegularExpression escaped(QStringLiteral("^(?:[A-Za-z0-9._~/-]|%[0-9A-F]{2})+$"));
        QVERIFY2(escaped.match(QString::fromLatin1(path)).hasMatch(), path.constData());
        QCOMPARE(QFile::decodeName(QByteArray::fromPercentEncoding(path)), photo);
        static const QRegularExpression when(QStringLiteral("^DeletionDate=\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
        QVERIFY2(when.match(QString::fromLatin1(lines.value(2))).hasMatch(), lines.value(2).constData());
        QVERIFY(QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)), Qt::ISODate).isValid());

        QCOMPARE(Trasher::restore(outcome.restorable.first()).status, Trasher::RestoreStatus::restored);
        QVERIFY(QFile::exists(photo));
        QVERIFY(trashEntries(trash + QStringLiteral("/files")).isEmpty());
        QVERIFY(trashEntries(trash + QStringLiteral("/info")).isEmpty());
    }

    // A name taken in "files", or by a record whose file is gone, is not taken again.
    void clashingNamesGetNumbers()
    {
        const QString trash = trashHome->filePath(QStringLiteral("data/Trash"));
        const QString stale = trash + QStringLiteral("/info/IMG_2.jpg.trashinfo");
        QVERIFY(writeHomeFile(stale, "[Trash Info]\nPath=/elsewhere/IMG_2.jpg\nDeletionDate=2026-01-01T10:00:00\n"));
        QStringList photos;
        for (const char *folder : {"a", "b", "c"}) {
            photos << trashHome->filePath(QStringLiteral("Pictures/%1/IMG_2.jpg").arg(QLatin1String(folder)));
            QVERIFY(writeHomeFile(photos.constLast(), folder));
        }
        const Trasher::Outcome outcome = Trasher().trash(photos, {});
        QCOMPARE(outcome.trashed, photos);
        QStringList names;
        for (const Trasher::Move &move : outcome.restorable)
            names << QFileInfo(move.location).fileName();
        QCOMPARE(names, (QStringList{"IMG_2.jpg-0001", "IMG_2.jpg-0002", "IMG_2.jpg-0003"}));
        for (const Trasher::Move &move : outcome.restorable)
            QCOMPARE(Trasher::restore(move).status, Trasher::RestoreStatus::restored);
        for (const QString &photo : photos)
            QVERIFY(QFile::exists(photo));
        QCOMPARE(trashEntries(trash + QStringLiteral("/info")), QStringList{"IMG_2.jpg.trashinfo"});
        QFile::remove(stale);
    }

    void trashAndRestoreOnASecondMount()
    {
        const QString mount = QStringLiteral("/dev/shm");
        const QStorageInfo other(mount);
        if (!other.isValid() || other.rootPath() == QStorageInfo(trashHome->path()).rootPath())
            QSKIP("/dev/shm is not a mount of its own here");
        if (!QFileInfo(mount).isWritable())
            QSKIP("/dev/shm is not writable here");
        const QString trash = other.rootPath() + QStringLiteral("/.Trash-") + QString::number(::getuid());
        const bool trashExisted = QFileInfo::exists(trash);

        QTemporaryDir folder(mount + QStringLiteral("/korimbel-trash-test-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString photo = folder.filePath(QStringLiteral("IMG_2.jpg"));
        QVERIFY(writeHomeFile(photo, "photo bytes"));

        const Trasher::Outcome outcome = Trasher().trash({photo}, {});
        QString location = outcome.restorable.isEmpty() ? QString() : outcome.restorable.first().location;
        auto cleanUp = qScopeGuard([&] {
            // Only what this test put there goes.
            if (!location.isEmpty()) {
                QFile::remove(location);
                QFile::remove(trash + QStringLiteral("/info/") + QFileInfo(location).fileName() + QStringLiteral(".trashinfo"));
            }
            if (!trashExisted) {
                QDir(trash).rmdir(QStringLiteral("files"));
                QDir(trash).rmdir(QStringLiteral("info"));
                QDir(other.rootPath()).rmdir(QFileInfo(trash).fileName());
            }
        });
        if (outcome.trashed.isEmpty())
            QSKIP("the desktop Trash refuses files on /dev/shm here");
        QCOMPARE(outcome.trashed, QStringList{photo});
        QVERIFY(!location.isEmpty());
        QCOMPARE(QFileInfo(location).absolutePath(), trash + QStringLiteral("/files"));
        QVERIFY(QFile::exists(trash + QStringLiteral("/info/") + QFileInfo(location).fileName() + QStringLiteral(".trashinfo")));

        QCOMPARE(Trasher::restore(outcome.restorable.first()).status, Trasher::RestoreStatus::restored);
        QVERIFY(QFile::exists(photo));
        QVERIFY(!QFile::exists(location));
        QVERIFY(trashEntries(trash + QStringLiteral("/info")).filter(QFileInfo(location).fileName()).isEmpty());
        location.clear();
    }

    // A folder of photos on a second disk, linked into Pictures: the record names the photo's place
    // on that disk, relative to its root, and either restore puts the same bytes back.
    void trashThroughALinkToAnotherMount_data()
    {
        QTest::addColumn<bool>("byTrashCli");
        QTest::newRow("trash-restore") << true;
        QTest::newRow("Trasher::restore") << false;
    }

    void trashThroughALinkToAnotherMount()
    {
        QFETCH(bool, byTrashCli);
        if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("trash-restore")).isEmpty())
            QSKIP("trash-cli is not installed (scripts/setup installs it)");
        const SecondFileSystem disk;
        if (!disk.unavailable().isEmpty())
            QSKIP(qPrintable(disk.unavailable()));
        QVERIFY(QDir().mkpath(disk.folder() + QStringLiteral("/shoot")));
        QVERIFY(QDir().mkpath(trashHome->filePath(QStringLiteral("Pictures"))));
        const QString link = trashHome->filePath(QStringLiteral("Pictures/disk"));
        QFile::remove(link);
        QVERIFY(QFile::link(disk.folder(), link));
        auto removeLink = qScopeGuard([&] { QFile::remove(link); });

        const QString photo = link + QStringLiteral("/shoot/IMG_3 #1.jpg");
        const QString onDisk = disk.folder() + QStringLiteral("/shoot/IMG_3 #1.jpg");
        QByteArray bytes("\xff\xd8\xff\xe0 photo");
        bytes.append(QByteArray(4096, '\0')).append("\xff\xd9");
        QVERIFY(writeHomeFile(photo, bytes));

        const QString trash = disk.root() + QStringLiteral("/.Trash-") + QString::number(::getuid());
        const bool trashExisted = QFileInfo::exists(trash);
        const Trasher::Outcome outcome = Trasher().trash({photo}, {});
        QCOMPARE(outcome.trashed, QStringList{photo});
        QCOMPARE(outcome.restorable.size(), 1);
        const QString location = outcome.restorable.first().location;
        QCOMPARE(location, trash + QStringLiteral("/files/IMG_3 #1.jpg"));
        QFile record(trash + QStringLiteral("/info/IMG_3 #1.jpg.trashinfo"));
        auto removeTrashed = qScopeGuard([&] {
            // Only what this test put there goes.
            QFile::remove(location);
            QFile::remove(record.fileName());
            if (!trashExisted) {
                QDir(trash).rmdir(QStringLiteral("files"));
                QDir(trash).rmdir(QStringLiteral("info"));
                QDir(disk.root()).rmdir(QFileInfo(trash).fileName());
            }
        });
        QVERIFY(record.open(QIODevice::ReadOnly));
        // Relative to the disk's root and URL-escaped, as the freedesktop Trash format wants it.
        const QByteArray relative = QFile::encodeName(onDisk.mid(disk.root().size() + 1)).toPercentEncoding("/");
        QVERIFY2(record.readAll().contains("\nPath=" + relative + "\n"), relative.constData());
        record.close();

        // trash-cli finds the original where the photo was.
        const TrashCliRun listing = trashCli(QStringLiteral("trash-list"), {});
        if (listing.slow)
            QSKIP(qPrintable(QStringLiteral("trash-list took more than %1 s looking into the Trash of the %2 mounted file systems")
                                 .arg(trashCliBoundMs / 1000)
                                 .arg(mountCount())));
        const std::optional<QString> listed = listing.output;
        QVERIFY(listed);
        QVERIFY2(listed->split(u'\n').filter(QStringLiteral(" ") + onDisk).size() == 1, qPrintable(*listed));

        if (byTrashCli) {
            const TrashCliRun restored =
                trashCli(QStringLiteral("trash-restore"), {disk.folder() + QStringLiteral("/shoot")}, "0\n");
            if (restored.slow)
                QSKIP(qPrintable(QStringLiteral("trash-restore took more than %1 s looking into the Trash of the %2 mounted file systems")
                                     .arg(trashCliBoundMs / 1000)
                                     .arg(mountCount())));
            QVERIFY(restored.output);
        } else {
            QCOMPARE(Trasher::restore(outcome.restorable.first()).status, Trasher::RestoreStatus::restored);
        }
        QFile back(photo);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), bytes);
        QVERIFY(!QFile::exists(location));
        QVERIFY(!QFile::exists(record.fileName()));
    }
};

namespace {

// The Trash lives under HOME and XDG_DATA_HOME, which must point into a temporary folder before
// the application object reads them.
int runRealTrash(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    trashHome = &dir;
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    QCoreApplication app(argc, argv);
    RealTrashTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

KORIMBEL_TEST_ENTRY(runRealTrash)
#include "tst_realtrash.moc"
