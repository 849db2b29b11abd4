// A file is one photo whatever the disk does: letter case on a case-insensitive card, links and hard
// links, identical copies moved, a copy replaced in place, a file that can't be read, a quiet
// re-import and a time beyond reach.

#include "support/TestMain.h"

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "TestMount.h"

#include "engine/WireCoding.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/Job.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using standin::StandinProcess;

QJsonArray photosOf(const StandinProcess &engine)
{
    return engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}, {"limit", "1000"}})).object().value("images").toArray();
}

QJsonObject photoAt(const StandinProcess &engine, const QString &path)
{
    for (const QJsonValue &photo : photosOf(engine)) {
        if (photo.toObject().value("path").toString() == path)
            return photo.toObject();
    }
    return {};
}

QJsonObject photoWithId(const StandinProcess &engine, qint64 id)
{
    return engine.get(QStringLiteral("api/images/%1").arg(id)).object();
}

bool decide(const StandinProcess &engine, qint64 id, const QString &decision, int stars)
{
    return engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", decision}, {"stars", stars}}).status == 200;
}

QList<DupGroup> scanGroups(const StandinProcess &engine)
{
    const Job scan = wire::decode<Job>(engine.send("POST", "api/dedup/scan", {{"collection", 0}}).body);
    if (standin::waitForJob(engine, scan.id).value("state").toString() != u"done")
        return {};
    return wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body).groups;
}

// Whether any copy is proposed for deletion.
bool proposesADeletion(const QList<DupGroup> &groups)
{
    for (const DupGroup &group : groups) {
        for (const DupMember &member : group.members) {
            if (member.suggested == u"delete")
                return true;
        }
    }
    return false;
}

bool setTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QProcessEnvironment unreadableTo(const QStringList &paths)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORIMBEL_STANDIN_UNREADABLE"), paths.join(u':'));
    return environment;
}

} // namespace

class StandinOneFileTest : public QObject
{
    Q_OBJECT

private slots:
    void aCardsLetterCaseIsOneFile_data()
    {
        QTest::addColumn<QString>("from"); // below the card's DCIM
        QTest::addColumn<QString>("to");
        QTest::newRow("file name") << "101CANON/IMG_0001.JPG" << "101CANON/img_0001.jpg";
        QTest::newRow("folder name") << "101CANON" << "101canon";
    }
    // On a case-insensitive card the old spelling still answers a stat: the file is one photo all
    // the same, which follows its new name, and a scan finds no copy of it.
    void aCardsLetterCaseIsOneFile()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        standin::CardMount card;
        if (!card.mounted())
            QSKIP(qPrintable(card.why()));
        const QString dcim = card.path() + "/DCIM";
        for (int i = 1; i <= 3; ++i)
            QVERIFY(fixtures::writePhoto(QStringLiteral("%1/101CANON/IMG_000%2.JPG").arg(dcim).arg(i), 700 + i));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("C.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, card.path()).value("state").toString(), u"done"_qs);
        const qint64 id = photoAt(engine, dcim + "/101CANON/IMG_0001.JPG").value("id").toInteger();
        QVERIFY(id > 0);
        QVERIFY(decide(engine, id, u"keep"_qs, 5));

        // Renamed as a file manager does (the new name, to the volume, is the old one).
        QCOMPARE(::rename(QFile::encodeName(dcim + u'/' + from).constData(), QFile::encodeName(dcim + u'/' + to).constData()), 0);
        QCOMPARE(standin::importFolder(engine, card.path()).value("state").toString(), u"done"_qs);
        // The card named in other letters is the same card.
        QCOMPARE(standin::importFolder(engine, card.path() + "/dcim").value("state").toString(), u"done"_qs);
        const QJsonArray photos = photosOf(engine);
        QCOMPARE(photos.size(), 3);
        const QJsonObject after = photoWithId(engine, id);
        QCOMPARE(after.value("path").toString(), dcim + (from.contains(u'/') ? "/101CANON/img_0001.jpg" : "/101canon/IMG_0001.JPG"));
        QCOMPARE(after.value("user_stars").toInt(), 5);
        for (const QJsonValue &photo : photos)
            QVERIFY2(!photo.toObject().contains("missing"), qPrintable(photo.toObject().value("path").toString()));
        QVERIFY(scanGroups(engine).isEmpty());
    }

    // A link named as a photo is no photo of its own, nor is another name of a photo's file; each is
    // counted, a dangling link too.
    void linksAreNoPhotosOfTheirOwn()
    {
        QTemporaryDir photos;
        const QString original = photos.filePath("a.jpg");
        QVERIFY(fixtures::writePhoto(original, 31));
        QVERIFY(QFile::link(original, photos.filePath("link to a.jpg")));
        QVERIFY(QFile::link(photos.filePath("nothing.jpg"), photos.filePath("dangling.jpg")));
        QDir().mkpath(photos.filePath("Other"));
        QCOMPARE(::link(QFile::encodeName(original).constData(), QFile::encodeName(photos.filePath("Other/a.jpg")).constData()), 0);
        QTemporaryDir library;
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        const QJsonObject imported = standin::importFolder(engine, photos.path());
        QCOMPARE(imported.value("state").toString(), u"done"_qs);
        QCOMPARE(photosOf(engine).size(), 1);
        QVERIFY2(imported.value("result").toString().contains(u"3 links or other names of photo files left out"),
                 qPrintable(imported.value("result").toString()));
        QVERIFY(!proposesADeletion(scanGroups(engine)));
    }

    // Identical copies: the one whose name the file found has takes it over before any other.
    void aMovedCopyTakesItsOwnNamesPhoto()
    {
        QTemporaryDir photos;
        const QString kept = photos.filePath("IMG_0001.jpg");
        const QString copy = photos.filePath("IMG_0001 (1).jpg");
        QVERIFY(fixtures::writePhoto(kept, 41));
        QVERIFY(QFile::copy(kept, copy));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("N.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        const qint64 keptId = photoAt(engine, kept).value("id").toInteger();
        QVERIFY(decide(engine, keptId, u"keep"_qs, 5));
        QVERIFY(decide(engine, photoAt(engine, copy).value("id").toInteger(), u"delete"_qs, 0));
        QVERIFY(QFile::remove(copy));
        QVERIFY(QDir().mkpath(photos.filePath("Moved")));
        QVERIFY(QFile::rename(kept, photos.filePath("Moved/IMG_0001.jpg")));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        const QJsonObject after = photoWithId(engine, keptId);
        QCOMPARE(after.value("path").toString(), photos.filePath("Moved/IMG_0001.jpg"));
        QCOMPARE(after.value("user_stars").toInt(), 5);
        QVERIFY(!after.contains("missing"));
    }

    void marksFollowTheContent_data()
    {
        QTest::addColumn<bool>("swap"); // else b is renamed onto a's name, as a "replace" does
        QTest::newRow("names swapped") << true;
        QTest::newRow("renamed onto the other's name") << false;
    }
    // A file whose content is another known photo's: each picture keeps its own marks.
    void marksFollowTheContent()
    {
        QFETCH(bool, swap);
        QTemporaryDir photos;
        const QString a = photos.filePath("One/IMG_0001.jpg");
        const QString b = photos.filePath("Two/IMG_0001.jpg");
        QVERIFY(fixtures::writePhoto(a, 91));
        QVERIFY(fixtures::writePhoto(b, 92, 400, 300));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("W.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        const qint64 idA = photoAt(engine, a).value("id").toInteger();
        const qint64 idB = photoAt(engine, b).value("id").toInteger();
        QVERIFY(decide(engine, idA, u"keep"_qs, 5));
        QVERIFY(decide(engine, idB, u"delete"_qs, 1));
        const QString aside = photos.filePath("aside.tmp");
        QVERIFY(QFile::rename(a, aside));
        QVERIFY(QFile::rename(b, a));
        if (swap)
            QVERIFY(QFile::rename(aside, b));
        else
            QVERIFY(QFile::remove(aside));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        QCOMPARE(photosOf(engine).size(), 2);
        const QJsonObject picturedB = photoWithId(engine, idB);
        QCOMPARE(picturedB.value("path").toString(), a);
        QCOMPARE(picturedB.value("user_stars").toInt(), 1);
        QCOMPARE(picturedB.value("width").toInt(), 400);
        QVERIFY(!picturedB.contains("missing"));
        const QJsonObject picturedA = photoWithId(engine, idA);
        QCOMPARE(picturedA.value("path").toString(), b);
        QCOMPARE(picturedA.value("user_stars").toInt(), 5);
        QCOMPARE(picturedA.contains("missing"), !swap);
        if (swap)
            QCOMPARE(picturedA.value("width").toInt(), 320);
    }

    void aRenamedImportedFolderIsFollowed_data()
    {
        QTest::addColumn<bool>("otherDrive"); // copied to another drive and the old deleted; else renamed
        QTest::newRow("renamed") << false;
        QTest::newRow("copied to another drive, the old deleted") << true;
    }
    // An imported folder renamed or moved as a whole: its photos follow their files, with their
    // marks, and importing the folder above it afterwards changes nothing.
    void aRenamedImportedFolderIsFollowed()
    {
        QFETCH(bool, otherDrive);
        QTemporaryDir disk;
        std::optional<standin::TestMount> drive;
        if (otherDrive) {
            drive.emplace(u"size=16m"_qs);
            if (!drive->mounted())
                QSKIP("cannot mount a drive here (needs root)");
        }
        const QString old = disk.filePath("Photos 2024");
        for (int i = 0; i < 3; ++i)
            QVERIFY(fixtures::writePhoto(QStringLiteral("%1/p%2.jpg").arg(old).arg(i), 110 + i));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("R.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, old).value("state").toString(), u"done"_qs);
        const qint64 id = photoAt(engine, old + "/p0.jpg").value("id").toInteger();
        QVERIFY(decide(engine, id, u"keep"_qs, 4));
        const QString renamed = otherDrive ? drive->path() + "/Photos 2024" : disk.filePath("Photos-2024");
        if (otherDrive) {
            QVERIFY(QDir().mkpath(renamed));
            for (int i = 0; i < 3; ++i)
                QVERIFY(QFile::copy(QStringLiteral("%1/p%2.jpg").arg(old).arg(i), QStringLiteral("%1/p%2.jpg").arg(renamed).arg(i)));
            QVERIFY(QDir(old).removeRecursively());
        } else {
            QVERIFY(QDir().rename(old, renamed));
        }
        const QJsonObject imported = standin::importFolder(engine, renamed);
        QVERIFY2(imported.value("result").toString().startsWith(u"0 added, 3 moved or renamed"), qPrintable(imported.value("result").toString()));
        QCOMPARE(standin::importFolder(engine, QFileInfo(renamed).path()).value("state").toString(), u"done"_qs);
        QCOMPARE(photosOf(engine).size(), 3);
        const QJsonObject after = photoWithId(engine, id);
        QCOMPARE(after.value("path").toString(), renamed + "/p0.jpg");
        QCOMPARE(after.value("user_stars").toInt(), 4);
        QVERIFY(!after.contains("missing"));
    }

    // A card's folder whose drive is away is never taken over by copies elsewhere.
    void aFolderOfADriveAwayIsNotTakenOver()
    {
        QTemporaryDir disk;
        standin::TestMount drive(u"size=16m"_qs);
        if (!drive.mounted())
            QSKIP("cannot mount a drive here (needs root)");
        const QString card = drive.path() + "/Card";
        for (int i = 0; i < 2; ++i)
            QVERIFY(fixtures::writePhoto(QStringLiteral("%1/p%2.jpg").arg(card).arg(i), 120 + i));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("A.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, card).value("state").toString(), u"done"_qs);
        const qint64 id = photoAt(engine, card + "/p0.jpg").value("id").toInteger();
        const QString backup = disk.filePath("Card");
        QVERIFY(QDir().mkpath(backup));
        for (int i = 0; i < 2; ++i)
            QVERIFY(QFile::copy(QStringLiteral("%1/p%2.jpg").arg(card).arg(i), QStringLiteral("%1/p%2.jpg").arg(backup).arg(i)));
        QVERIFY(drive.detach());
        QCOMPARE(standin::importFolder(engine, backup).value("result").toString(), u"2 added"_qs);
        QCOMPARE(photoWithId(engine, id).value("path").toString(), card + "/p0.jpg");
    }

    // Names that are not valid UTF-8 are counted and named, the file and the folder alike.
    void namesOutsideUtf8AreCountedAndNamed()
    {
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("plain.jpg"), 131));
        QVERIFY(fixtures::writePhoto(photos.filePath("latin.jpg"), 132));
        QVERIFY(fixtures::writePhoto(photos.filePath("inner.jpg"), 133));
        const QByteArray root = QFile::encodeName(photos.path());
        QCOMPARE(::rename((root + "/latin.jpg").constData(), (root + "/caf\xe9.jpg").constData()), 0);
        QCOMPARE(::mkdir((root + "/\xff folder").constData(), 0755), 0);
        QCOMPARE(::rename((root + "/inner.jpg").constData(), (root + "/\xff folder/inner.jpg").constData()), 0);
        QTemporaryDir library;
        StandinProcess engine(library.filePath("U8.korimbel"));
        QVERIFY(engine.start());
        const QJsonObject imported = standin::importFolder(engine, photos.path());
        QCOMPARE(imported.value("state").toString(), u"done"_qs);
        QCOMPARE(imported.value("result").toString(), u"1 added, 1 unreadable, 1 folder unreadable"_qs);
        const QJsonArray named = imported.value("unreadable").toArray();
        QCOMPARE(named.size(), 2);
        QVERIFY(named.at(0).toString().contains(u"caf") || named.at(1).toString().contains(u"caf"));
    }

    void anUnreadableCopyIsNotMissing_data()
    {
        QTest::addColumn<bool>("loop"); // its folder made a link to itself; else the test switch refuses it
        QTest::newRow("a folder that loops") << true;
        QTest::newRow("refused") << false;
    }
    // A copy that can't be read is not missing: the scan proposes neither it nor the other for
    // deletion, and keeps the user's delete mark on the other; a reindex of it is no "gone".
    void anUnreadableCopyIsNotMissing()
    {
        QFETCH(bool, loop);
        QTemporaryDir photos;
        const QString a = photos.filePath("a.jpg");
        const QString b = photos.filePath("Sub/b.jpg");
        QVERIFY(fixtures::writePhoto(a, 51));
        QVERIFY(QDir().mkpath(photos.filePath("Sub")));
        QVERIFY(QFile::copy(a, b));
        QTemporaryDir library;
        const QString package = library.filePath("U.korimbel");
        qint64 markedId = 0;
        {
            StandinProcess engine(package);
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
            markedId = photoAt(engine, a).value("id").toInteger();
            QCOMPARE(scanGroups(engine).size(), 1);
            QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{markedId}}, {"action", "delete"}}).status, 200);
            QVERIFY(engine.shutdown());
        }
        if (loop) {
            QVERIFY(QDir().rename(photos.filePath("Sub"), photos.filePath("Away")));
            QVERIFY(QFile::link(photos.filePath("Sub"), photos.filePath("Sub")));
        }
        StandinProcess engine(package, loop ? QProcessEnvironment::systemEnvironment() : unreadableTo({b}));
        QVERIFY(engine.start());
        for (const DupGroup &group : scanGroups(engine)) {
            for (const DupMember &member : group.members) {
                QVERIFY2(member.reason != u"missing from disk", qPrintable(member.path));
                QVERIFY2(member.suggested != u"delete", qPrintable(member.path + QStringLiteral(": ") + member.reason));
            }
        }
        QCOMPARE(standin::catalogRows(package, QStringLiteral("SELECT action FROM dup_members WHERE file_id = %1").arg(markedId))
                     .value(0)
                     .value(0)
                     .toString(),
                 u"delete"_qs);
        QVERIFY(engine.send("POST", "api/reindex", {{"paths", QJsonArray{b}}}).status != 410);
        QCOMPARE(standin::catalogRows(package, QStringLiteral("SELECT missing FROM files WHERE path = '%1'").arg(b)).value(0).value(0).toInt(), 0);
    }

    // A change the scan sees is read again by the next import; a copy replaced in place with one of
    // the same size and time is no longer proposed as identical.
    void aScanNeverTrustsAStaleHash()
    {
        QTemporaryDir photos;
        const QString a = photos.filePath("a.jpg");
        const QString b = photos.filePath("b.jpg");
        const QString c = photos.filePath("c.jpg");
        QVERIFY(fixtures::writePhoto(a, 61));
        QVERIFY(QFile::copy(a, b));
        QVERIFY(fixtures::writePhoto(c, 62));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("S.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);

        // b: other bytes of the same length, and its time put back.
        QFile file(b);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qint64 time = QFileInfo(b).lastModified().toSecsSinceEpoch();
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
        QVERIFY(setTime(b, time));
        // c: another picture, seen first by a scan.
        QVERIFY(fixtures::writePhoto(c, 63, 200, 300));
        QVERIFY(setTime(c, time + 100));

        for (const DupGroup &group : scanGroups(engine)) {
            for (const DupMember &member : group.members)
                QVERIFY2(!member.reason.startsWith(u"identical"), qPrintable(member.path));
        }
        const QJsonObject again = standin::importFolder(engine, photos.path());
        QVERIFY2(again.value("result").toString().contains(u"2 updated"), qPrintable(again.value("result").toString()));
        QCOMPARE(photoAt(engine, c).value("width").toInt(), 200);
    }

    // A re-import that meets only known files and one it can't read is done, not failed.
    void aQuietReimportIsDone()
    {
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("a.jpg"), 71));
        QTemporaryDir library;
        const QString package = library.filePath("Q.korimbel");
        {
            StandinProcess engine(package);
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
            QVERIFY(engine.shutdown());
        }
        QVERIFY(fixtures::writePhoto(photos.filePath("b.jpg"), 72));
        StandinProcess engine(package, unreadableTo({photos.filePath("b.jpg")}));
        QVERIFY(engine.start());
        const QJsonObject again = standin::importFolder(engine, photos.path());
        QCOMPARE(again.value("state").toString(), u"done"_qs);
        QCOMPARE(again.value("result").toString(), u"0 added, 1 unreadable, 1 already in the library"_qs);
    }

    // A time centuries away is held at the last one a count of nanoseconds carries.
    void aFarTimeIsClampedNotWrapped()
    {
        QTemporaryDir photos;
        const QString path = photos.filePath("far.jpg");
        QVERIFY(fixtures::writePhoto(path, 81));
        QVERIFY(setTime(path, 13569465600)); // 2400-01-01
        QTemporaryDir library;
        const QString package = library.filePath("T.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        const qint64 taken = standin::catalogRows(package, "SELECT taken_at FROM files").value(0).value(0).toLongLong();
        QVERIFY2(QDateTime::fromSecsSinceEpoch(taken, Qt::UTC).date().year() >= 2262, qPrintable(QString::number(taken)));
    }

    // A reindex takes photo files: a folder that exists is refused as one, not as missing.
    void aReindexOfAFolderSaysWhatItWants()
    {
        QTemporaryDir photos;
        QTemporaryDir library;
        StandinProcess engine(library.filePath("F.korimbel"));
        QVERIFY(engine.start());
        const auto reply = engine.send("POST", "api/reindex", {{"paths", QJsonArray{photos.path()}}});
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.body.contains("not folders") && !reply.body.contains("does not exist"), reply.body.constData());
    }
};

KORIMBEL_TEST_MAIN(StandinOneFileTest)
#include "tst_standinonefile.moc"
