// The Trasher on the real desktop Trash, with a home of its own: a trashed file lies in the Trash
// with its record, and the restore empties both. A second writable mount, when there is one, goes
// through its own per-volume Trash.

#include "platform/Trasher.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

QTemporaryDir *trashHome = nullptr;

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
