// The Trasher on the real desktop Trash, with a home of its own: a trashed file lies in the Trash
// with its record, written by the freedesktop rules whatever its name, and the restore empties both. A second writable mount, when there is one, goes
// through its own per-volume Trash.

#include "platform/Trasher.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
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
