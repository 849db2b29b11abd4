// Importing a folder again: a known file whose size or time changed is read again as a reindex
// reads it (keeping what the user gave it), a file still being written is left for the next
// import and said so, and what could not be read is counted and named in the job.

#include "CatalogRows.h"
#include "EngineHolds.h"
#include "PhotoFixtures.h"
#include "SealingFixture.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"

#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using standin::StandinProcess;

namespace {

// Goes through the engine's own answer rather than the catalog, so it shows what a client would
// see. The limit caps the list at 1000 photos, and a count taken from it holds only below that.
QList<ImageItem> photosOf(const StandinProcess &engine)
{
    return wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}, {"limit", "1000"}})).body).images;
}

// Compares the file name alone, without its folder, and takes the first match in name order, so a
// name must be unique in the library for the answer to be certain. Callers check the optional
// before they use it.
std::optional<ImageItem> photoNamed(const StandinProcess &engine, const QString &name)
{
    for (const ImageItem &photo : photosOf(engine)) {
        if (QFileInfo(photo.path).fileName() == name)
            return photo;
    }
    return std::nullopt;
}

// Reads the row from the catalog behind the engine's back. Callers pick columns by position: 0 id,
// 1 size, 2 mod_time, 3 content_hash, 4 phash, 5 cache_version, 6 user_decision, 7 user_stars, 8
// user_rotation; a column put in the middle shifts them all. A name without a row gives an empty
// list. The name goes into the SQL as it is, so it must hold no single quote.
QVariantList rowOf(const QString &package, const QString &name)
{
    return standin::catalogRows(package, QStringLiteral("SELECT id, size, mod_time, content_hash, phash, cache_version, user_decision,"
                                                        " user_stars, user_rotation FROM files WHERE name = '%1'")
                                             .arg(name))
        .value(0);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The default mode empties an existing file first; pass Append to keep what is there. A short
// write counts as a failure.
bool writeBytes(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Gives a file a modification time of its own, well apart from the one it had.
bool moveTime(const QString &path, int seconds)
{
    // The shift starts from the file's present modification time, not from the clock, so it adds
    // to whatever a write just before it set. ReadWrite gives the open file that setting a time
    // needs without emptying it, as WriteOnly would.
    QFile file(path);
    const QDateTime now = QFileInfo(path).lastModified();
    return file.open(QIODevice::ReadWrite) && file.setFileTime(now.addSecs(seconds), QFileDevice::FileModificationTime);
}

// A missing key or a value that is no array gives an empty list, so a test that needs the key to
// be absent must ask for the key itself.
QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings.append(item.toString());
    return strings;
}

using standin::unreadableTo;

} // namespace

// Each test has a library, photos and engine process of its own, so none depends on another's
// catalog. Most of the proof lies in the job's result text, compared word for word: a change to
// the engine's wording or to the order of its counts breaks these tests.
class StandinReimportTest : public QObject
{
    Q_OBJECT
private slots:
    void aKnownFileIsReadAgainWhenItChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readAgain");
        // The row that shows the others mean something: with neither size nor time changed, the
        // file must count as known and its cache_version stay put.
        QTest::newRow("untouched") << "none" << false;
        QTest::newRow("only its time changed") << "time" << true;
        QTest::newRow("another picture, same name") << "picture" << true;
        // Here the size is the only sign of a change, so a check of the time alone would miss it.
        QTest::newRow("grown, time put back") << "size" << true;
    }

    // What the user gave the photo stays; what was read from the file follows the new file.
    void aKnownFileIsReadAgainWhenItChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, readAgain);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath(QStringLiteral("same.jpg"));
        QVERIFY(fixtures::writePhoto(path, 11));
        // This second photo is never touched. It must come out as already in the library at each
        // later import, which shows that only the changed file is read again.
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("other.jpg")), 12));
        const QString package = library.filePath(QStringLiteral("R.korimbel"));
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("2 added"));
        const std::optional<ImageItem> before = photoNamed(engine, QStringLiteral("same.jpg"));
        QVERIFY(before);
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(before->id), {{"decision", "keep"}, {"stars", 4}}).status,
                 200);
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(before->id), {{"direction", "cw"}}).status, 200);
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Picks"}, {"parent_id", 0}}).object().value("id").toInteger();
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{before->id}}}).status,
                 200);
        // Taken after the decision, the turn and the album, so whatever those did to the row is
        // already in the baseline and a later difference comes from the second import.
        const QVariantList kept = rowOf(package, QStringLiteral("same.jpg"));

        if (change == u"time") {
            QVERIFY(moveTime(path, 120));
        } else if (change == u"picture") {
            // Other content and other dimensions under the same name; the time is then moved on
            // from the one this write gave the file.
            QVERIFY(fixtures::writePhoto(path, 99, 200, 300));
            QVERIFY(moveTime(path, 120));
        } else if (change == u"size") {
            // The time has to be saved before the append, which sets a new one, and put back only
            // after writeBytes has closed the file. The zero bytes land after the end of the JPEG,
            // so the picture it shows is unchanged.
            const QDateTime time = QFileInfo(path).lastModified();
            QVERIFY(writeBytes(path, QByteArray(64, '\0'), QIODevice::Append));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime));
        }
        const QJsonObject again = standin::importFolder(engine, photos.path());
        QCOMPARE(again.value("state").toString(), QStringLiteral("done"));
        // Both photos are accounted for either way: 1 updated and 1 known when same.jpg is read
        // again, 2 known when it is not.
        QCOMPARE(again.value("result").toString(),
                 readAgain ? QStringLiteral("0 added, 1 updated, 1 already in the library") : QStringLiteral("0 added, 2 already in the library"));

        const QVariantList now = rowOf(package, QStringLiteral("same.jpg"));
        QCOMPARE(now.value(0), kept.value(0)); // the same photo
        QCOMPARE(now.value(1).toLongLong(), QFileInfo(path).size());
        // The catalog keeps nanoseconds and Qt gives milliseconds, hence the factor: 1,500 ms is
        // stored as 1,500,000,000.
        QCOMPARE(now.value(2).toLongLong(), QFileInfo(path).lastModified().toMSecsSinceEpoch() * 1000000);
        // One reading again raises cache_version by exactly one; an untouched file leaves it
        // alone.
        QCOMPARE(now.value(5).toLongLong(), kept.value(5).toLongLong() + (readAgain ? 1 : 0));
        if (change == u"picture") {
            QVERIFY(now.value(3) != kept.value(3));
            QVERIFY(now.value(4) != kept.value(4));
            const std::optional<ImageItem> after = photoNamed(engine, QStringLiteral("same.jpg"));
            QVERIFY(after);
            // The size is the one the new file was written with, 200 by 300, although the user's
            // quarter turn still stands: the turn is kept beside the dimensions and does not swap
            // them.
            QCOMPARE(QSize(int(after->width), int(after->height)), QSize(200, 300));
        } else {
            // A new time or bytes after the picture's end leave the pixels alone, so phash must
            // come out the same even though the file was read again.
            QCOMPARE(now.value(4), kept.value(4));
        }
        // The user's marks stay.
        QCOMPARE(now.value(6).toString(), QStringLiteral("keep"));
        QCOMPARE(now.value(7).toInt(), 4);
        // One clockwise turn is 90 degrees. A second import that applied it again, or dropped it,
        // would show here.
        QCOMPARE(now.value(8).toInt(), 90);
        QCOMPARE(standin::catalogRows(package, QStringLiteral("SELECT album_id FROM album_files WHERE file_id = %1").arg(before->id))
                     .value(0)
                     .value(0)
                     .toLongLong(),
                 album);
        // Still two photos: the changed file was not added a second time beside its old row.
        QCOMPARE(photosOf(engine).size(), 2);
    }

    void aFileStillBeingWrittenIsLeftForTheNextImport_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("a new file") << false;
        QTest::newRow("a known file written again") << true;
    }

    // A JPEG cut short (a copy under way) is neither added nor read again; once whole, the next
    // import takes it.
    void aFileStillBeingWrittenIsLeftForTheNextImport()
    {
        QFETCH(bool, known);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath(QStringLiteral("copying.jpg"));
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("done.jpg")), 30));
        if (known)
            QVERIFY(fixtures::writePhoto(path, 31));
        const QString package = library.filePath(QStringLiteral("W.korimbel"));
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        // For a new file this is an empty list, so the comparison after the cut import demands
        // that no row was made; for a known file it demands that all nine columns stayed as they
        // were.
        const QVariantList before = rowOf(package, QStringLiteral("copying.jpg"));

        QTemporaryDir spare;
        QVERIFY(fixtures::writePhoto(spare.filePath(QStringLiteral("whole.jpg")), 32, 640, 480));
        const QByteArray whole = bytesOf(spare.filePath(QStringLiteral("whole.jpg")));
        // The first half of a real JPEG, so it starts as a picture and has no end. With the time
        // moved as well, a known file is sure to look changed, and only its being cut short keeps
        // it from being read.
        QVERIFY(writeBytes(path, whole.left(whole.size() / 2)));
        QVERIFY(moveTime(path, 30));
        const QJsonObject cut = standin::importFolder(engine, photos.path());
        QCOMPARE(cut.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(cut.value("result").toString(), QStringLiteral("0 added, 1 still being written (left for the next import), 1 already in the library"));
        QCOMPARE(rowOf(package, QStringLiteral("copying.jpg")), before);

        // The halves join without gap or overlap: of 101 bytes, the first 50 were written before
        // and the other 51 follow now.
        QVERIFY(writeBytes(path, whole.mid(whole.size() / 2), QIODevice::Append));
        const QJsonObject done = standin::importFolder(engine, photos.path());
        QCOMPARE(done.value("result").toString(), known ? QStringLiteral("0 added, 1 updated, 1 already in the library")
                                                        : QStringLiteral("1 added, 1 already in the library"));
        const QVariantList after = rowOf(package, QStringLiteral("copying.jpg"));
        // The full size shows that the whole file was catalogued, not the half the import before
        // had met.
        QCOMPARE(after.value(1).toLongLong(), whole.size());
        if (known)
            QCOMPARE(after.value(0), before.value(0));
    }

    // A file that grows while the engine reads it is left for the next import.
    void aFileGrowingWhileReadIsLeftForTheNextImport()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath(QStringLiteral("growing.jpg"));
        QVERIFY(fixtures::writePhoto(path, 40));
        // The engine stops at this step until the test releases it, which makes the growth fall
        // inside the reading every time instead of by luck. The holds reach the engine through its
        // environment, so they must exist before it starts.
        const standin::EngineHolds holds({QStringLiteral("photo-read")});
        const QString package = library.filePath(QStringLiteral("G.korimbel"));
        StandinProcess engine(package, holds.environment());
        QVERIFY(engine.start());
        // Only started, not waited for: the job cannot end while the engine is held, and the
        // release comes from this same thread.
        const qint64 job = standin::startImport(engine, photos.path());
        QVERIFY(holds.waitFor(QStringLiteral("photo-read"), 1));
        // The order matters: wait until the engine is at the step, grow the file, then let it go
        // on.
        QVERIFY(writeBytes(path, QByteArray(100, '\0'), QIODevice::Append));
        QVERIFY(holds.release(QStringLiteral("photo-read"), 1));
        const QJsonObject ended = standin::waitForJob(engine, job);
        QCOMPARE(ended.value("result").toString(), QStringLiteral("0 added, 1 still being written (left for the next import)"));
        QVERIFY(photosOf(engine).isEmpty());
        // Settled: the next import takes it.
        const qint64 next = standin::startImport(engine, photos.path());
        // The hold stays in force for the second import, and its count runs on from the first, so
        // this reading is number 2 and needs a release of its own.
        QVERIFY(holds.waitFor(QStringLiteral("photo-read"), 2));
        QVERIFY(holds.release(QStringLiteral("photo-read"), 2));
        QCOMPARE(standin::waitForJob(engine, next).value("result").toString(), QStringLiteral("1 added"));
    }

    // Folders and files the engine may not read are counted in the result and named beside it; the
    // names stay with the job after a restart.
    void anImportNamesWhatItCouldNotRead()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 7; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("Open/p%1.jpg").arg(i)), 50 + i));
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("Shut/s%1.jpg").arg(i)), 60 + i));
        const QString first = photos.filePath(QStringLiteral("Open/x1.jpg"));
        const QString second = photos.filePath(QStringLiteral("x2.jpg"));
        QVERIFY(fixtures::writePhoto(first, 70));
        QVERIFY(fixtures::writePhoto(second, 71));
        const QString shut = photos.filePath(QStringLiteral("Shut"));
        const QString package = library.filePath(QStringLiteral("U.korimbel"));
        // A switch in the environment makes these three paths unreadable to the engine, so the
        // test works under root too, where file permissions would stop nothing.
        StandinProcess engine(package, unreadableTo({shut, first, second}));
        QVERIFY(engine.start());
        const QJsonObject ended = standin::importFolder(engine, photos.path());
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        // The 4 photos in Shut do not appear in the counts, as the engine never sees inside it;
        // the folder counts once. The 2 unreadable files are x1.jpg and x2.jpg.
        QCOMPARE(ended.value("result").toString(), QStringLiteral("7 added, 2 unreadable, 1 folder unreadable"));
        QStringList named = stringsOf(ended.value("unreadable"));
        named.sort();
        // A folder is named with a slash at its end, which tells it from a file. The list is
        // sorted first, so the order in which the engine met them does not matter.
        QCOMPARE(named, (QStringList{first, shut + u'/', second}));
        QCOMPARE(photosOf(engine).size(), 7);

        const qint64 id = ended.value("id").toInteger();
        QVERIFY(engine.shutdown());
        // Same library, but without the switch, so every path can be read now. The import at the
        // end therefore adds 6, the 4 in Shut with x1.jpg and x2.jpg, and knows the 7 from before.
        StandinProcess again(package);
        QVERIFY(again.start());
        const QJsonObject kept = again.get(QStringLiteral("api/jobs/%1").arg(id)).object();
        QCOMPARE(kept.value("result").toString(), QStringLiteral("7 added, 2 unreadable, 1 folder unreadable"));
        QCOMPARE(stringsOf(kept.value("unreadable")).size(), 3);
        // Readable now: the files come in, the others are known.
        QCOMPARE(standin::importFolder(again, photos.path()).value("result").toString(),
                 QStringLiteral("6 added, 7 already in the library"));
    }

    // A long list is named only in part; the result counts them all.
    void aLongListOfUnreadableFilesIsNamedInPart()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("good.jpg")), 80));
        // Numbers padded to three digits, junk000 to junk129, so that name order is also number
        // order.
        for (int i = 0; i < 130; ++i)
            QVERIFY(writeBytes(photos.filePath(QStringLiteral("junk%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), "not a picture"));
        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        const QJsonObject ended = standin::importFolder(engine, photos.path());
        // Files that are no pictures their decoder can read are damaged photos.
        QCOMPARE(ended.value("result").toString(), QStringLiteral("1 added, 130 damaged"));
        const QStringList named = stringsOf(ended.value("unreadable"));
        // The list stops at 100 names while the result counts all 130, and it begins with the
        // first file by name.
        QCOMPARE(named.size(), 100);
        QCOMPARE(named.first(), photos.filePath(QStringLiteral("junk000.jpg")));
    }

    // Nothing readable: the job fails and says why.
    void aFolderTheEngineMayNotReadFailsTheImport()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("a.jpg")), 90));
        StandinProcess engine(library.filePath(QStringLiteral("N.korimbel")), unreadableTo({photos.path()}));
        QVERIFY(engine.start());
        const QJsonObject ended = standin::importFolder(engine, photos.path());
        // An unreadable folder further down is only counted and the job ends as done; when it is
        // the imported folder itself, the job fails.
        QCOMPARE(ended.value("state").toString(), QStringLiteral("failed"));
        QCOMPARE(ended.value("error").toString(), QStringLiteral("cannot read the folder %1").arg(photos.path()));
    }

    // What an import could not read in a protected collection's folder is named only while the
    // collection is open.
    void unreadableNamesOfAClosedCollectionAreSealedWithIt()
    {
        sealing::Library library;
        standin::writePhotos(library.at("Secret"), 2, 10);
        standin::writePhotos(library.at("Public"), 2, 20);
        const QString hidden = library.at("Secret/hidden.jpg");
        QVERIFY(fixtures::writePhoto(hidden, 30));
        StandinProcess engine(library.library, unreadableTo({hidden}, standin::slowJobs(0)));
        QVERIFY(engine.start());
        const QJsonObject ended = standin::importFolder(engine, library.root);
        // Two photos from each folder. The hidden file never got a row in the catalog, so its name
        // can be tied to the collection only by its path.
        QCOMPARE(ended.value("result").toString(), QStringLiteral("4 added, 1 unreadable"));
        const QString job = QStringLiteral("api/jobs/%1").arg(ended.value("id").toInteger());
        const qint64 secret = standin::collectionIdNamed(engine, "Secret");
        QVERIFY(sealing::lock(engine, secret));
        // Protecting the collection leaves it open, so the name is still given; it goes with the
        // closing below.
        QCOMPARE(stringsOf(engine.get(job).object().value("unreadable")), QStringList{hidden});

        QCOMPARE(sealing::relock(engine, secret), 200);
        const QJsonObject closed = engine.get(job).object();
        // The key itself must be gone: an empty list would still hint that something was held
        // back.
        QVERIFY2(!closed.contains("unreadable"), QJsonDocument(closed).toJson().constData());
        QVERIFY(!engine.get("api/jobs").body.contains("hidden.jpg"));
        // Leaving the name out of the answers is not enough; the jobs table on disk must not hold
        // it either while the collection is closed.
        QCOMPARE(library.count(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE unreadable LIKE '%hidden%'")), 0);

        // The opening brings the name back to a job that ended long before, so it was kept with
        // the closed collection and not dropped.
        QCOMPARE(sealing::unlock(engine, secret), 200);
        const QJsonObject open = engine.get(job).object();
        QCOMPARE(open.value("result").toString(), QStringLiteral("4 added, 1 unreadable"));
        QCOMPARE(stringsOf(open.value("unreadable")), QStringList{hidden});
    }

    // Permissions, as an engine run by an ordinary user meets them.
    void filesAndFoldersWithoutReadPermissionAreNamed()
    {
        if (::geteuid() == 0)
            QSKIP("run as root, where permissions stop no read (the switch of the tests above stands in)");
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("ok.jpg")), 91));
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("locked.jpg")), 92));
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("Private/p.jpg")), 93));
        // Write permission alone: the file can be listed but not opened for reading. The folder
        // below loses reading and entering alike, so its photo is not even seen.
        QVERIFY(QFile::setPermissions(photos.filePath(QStringLiteral("locked.jpg")), QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(photos.filePath(QStringLiteral("Private")), QFile::WriteOwner));
        StandinProcess engine(library.filePath(QStringLiteral("P.korimbel")));
        QVERIFY(engine.start());
        const QJsonObject ended = standin::importFolder(engine, photos.path());
        // The rights come back before the first comparison, because a failed QCOMPARE leaves the
        // function at once and the temporary folder could then not be cleared away. It must also
        // wait until the import has ended.
        QFile::setPermissions(photos.filePath(QStringLiteral("Private")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(ended.value("result").toString(), QStringLiteral("1 added, 1 unreadable, 1 folder unreadable"));
        QStringList named = stringsOf(ended.value("unreadable"));
        named.sort();
        // Capitals sort before small letters, so Private/ comes ahead of locked.jpg.
        QCOMPARE(named, (QStringList{photos.filePath(QStringLiteral("Private/")), photos.filePath(QStringLiteral("locked.jpg"))}));
    }
};

// The test class is declared in a .cpp file, so moc's output for its Q_OBJECT has to be included
// here, after the class.
KORIMBEL_TEST_MAIN(StandinReimportTest)
#include "tst_standinreimport.moc"
