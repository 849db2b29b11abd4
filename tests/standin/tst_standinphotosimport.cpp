// The photo-library import and the backups from the store against the real stand-in engine: the
// photos arrive labelled with their photo-library identifiers, a file already in the working folder
// is left as it was, and the cached copies and the originals of the collection are backed up.

#include "PhotoFixtures.h"
#include "StandinProcess.h"

#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;
using testing::await;
using testing::eventually;

namespace {

// An unreadable or missing file gives the same empty array as an empty one, so a comparison with
// known content fails if the file is gone.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class StandinPhotosImportTest : public QObject {
    Q_OBJECT

private slots:
    // One slot runs every stage because each builds on the last: the backups need the imported
    // collection, and the second import needs the identifiers the first one left in the engine.
    void importThenBackUp()
    {
        // The folders are declared before the engine, so they are destroyed after it and still
        // exist while it runs.
        QTemporaryDir libraryDir;
        QTemporaryDir chosen;
        QTemporaryDir shots;
        StandinProcess engine(libraryDir.filePath("Cloud.korimbel"));
        QVERIFY(engine.start());

        // Three photos, two of them with the same name in the library.
        auto library = std::make_shared<testing::FakePhotoLibrary>();
        const QStringList names{"IMG_1.jpg", "IMG_2.jpg", "IMG_1.jpg"};
        for (int i = 0; i < names.size(); ++i) {
            const QString asset = QStringLiteral("L%1/0").arg(i);
            const QString shot = shots.filePath(QStringLiteral("%1.jpg").arg(i));
            QVERIFY(fixtures::writePhoto(shot, 60 + i));
            library->assets.append(asset);
            library->assetResources[asset] = {{PhotoLibrary::Resource::Type::photo, names.at(i)}};
            // The key joins asset and name, such as "L0/0/IMG_1.jpg" and "L2/0/IMG_1.jpg", so the
            // two photos with the same name keep separate contents.
            library->contents[asset + u'/' + names.at(i)] = fileBytes(shot);
        }
        const QString working = QDir(chosen.path()).filePath("Apple Photos");
        QVERIFY(QDir().mkpath(working));
        // This file takes the name two library photos also carry. Its text is no picture, so
        // overwriting it would show in the byte comparison below.
        QFile mine(QDir(working).filePath("IMG_1.jpg"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();

        testing::StoreFixture fixture;
        QTemporaryDir resources;
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        LibraryStore::Services services = fixture.services();
        services.photoLibrary = library;
        // The factory holds fixture and resources by reference and only the port by value; both
        // are declared before the store and so outlive it.
        services.makeEngine = [&fixture, &resources, port = engine.port] {
            return std::make_unique<EngineProcess>(QStringLiteral("127.0.0.1"), int(port),
                                                   EngineProcess::Services{*fixture.defaults, fixture.clock,
                                                                           ToolRunner::system(), resources.path()});
        };
        LibraryStore store(services);

        store.importFromApplePhotos(chosen.path());
        // The import runs on after the call returns; its message and files are checked only once
        // the task is empty.
        QVERIFY(eventually([&] { return !store.cloudImportTask().has_value(); }));
        QCOMPARE(store.lastMessage(), std::optional<QString>("Imported 3 photos from Apple Photos."));
        QCOMPARE(fileBytes(QDir(working).filePath("IMG_1.jpg")), QByteArray("mine"));
        // Hidden files are listed too, so a leftover dot file would fail this as surely as a photo
        // left in the working folder.
        QCOMPARE(QDir(working).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_1.jpg"});
        const EngineClient client(store.engineBaseURL());
        QStringList known = await(client.applePhotosIDs());
        // Sorting makes the comparison independent of the order in which the engine lists the
        // identifiers.
        known.sort();
        QCOMPARE(known, (QStringList{"L0/0", "L1/0", "L2/0"}));

        const QList<ImageItem> images = wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images;
        // A wrong count ends the test here, so first() below is never called on an empty list.
        QCOMPARE(images.size(), 3);
        const qint64 collection = images.first().collectionId;

        QTemporaryDir cached;
        await(store.backup(LibraryStore::BackupScope::collection(collection), "Apple Photos", LibraryStore::BackupMode::cached,
                           cached.path()));
        QCOMPARE(store.lastMessage(), std::optional<QString>("Backed up cached copies of \u201CApple Photos\u201D."));
        QCOMPARE(QDir(cached.path()).entryList(QDir::Files).size(), 3);

        QTemporaryDir originals;
        await(store.backup(LibraryStore::BackupScope::collection(collection), "Apple Photos",
                           LibraryStore::BackupMode::originals, originals.path()));
        QCOMPARE(store.lastMessage(), std::optional<QString>("Backed up 3 originals from iCloud for \u201CApple Photos\u201D."));
        // Both photos named IMG_1.jpg must survive, one under a numbered name. "IMG_1 2.jpg" comes
        // first because a space sorts before a dot. The parentheses keep the commas in the braces
        // from splitting the macro's arguments.
        QCOMPARE(QDir(originals.path()).entryList(QDir::Files), (QStringList{"IMG_1 2.jpg", "IMG_1.jpg", "IMG_2.jpg"}));

        // Everything is known now: a second import brings nothing.
        store.importFromApplePhotos(chosen.path());
        QVERIFY(eventually([&] { return !store.cloudImportTask().has_value(); }));
        QCOMPARE(store.lastMessage(), std::optional<QString>("No photos were imported from Apple Photos."));
        eventually([&] { return !store.activeJob(); });
        // qWait keeps the event loop turning, so pending events are still handled before the store
        // and the engine are destroyed.
        QTest::qWait(300);
    }
};

KORIMBEL_TEST_MAIN(StandinPhotosImportTest)
#include "tst_standinphotosimport.moc"
