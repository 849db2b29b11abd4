// The photo-library duplicates end to end: a folder photo library imported into the stand-in, its
// files marked as coming from it, a duplicate scan, then the review album and the deletion going
// back to the folder library.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/models/DupGroup.h"
#include "platform/FolderPhotoLibrary.h"
#include "platform/Trasher.h"

#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;

class StandinPhotoLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void duplicatesGoBackToTheFolderLibrary()
    {
        // Declared first so that it is destroyed last, after the engine and the store that work on
        // files inside it.
        QTemporaryDir dir;
        const QString root = dir.filePath("Photo Library");
        QVERIFY(fixtures::writePhoto(root + "/2024/fruits.jpg", 4));
        // A byte-for-byte copy, so the scan has exactly one pair to find.
        QVERIFY(QFile::copy(root + "/2024/fruits.jpg", root + "/2024/fruits copy.jpg"));
        StandinProcess engine(dir.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, root).value("state").toString(), QStringLiteral("done"));
        const EngineClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(engine.port)));
        QList<EngineClient::SourceRef> refs;
        // Each reference ties a file's absolute path to its path within the library:
        // "2024/fruits.jpg" becomes "applephotos:2024/fruits.jpg".
        for (const QString &relative : FolderPhotoLibrary::scan(root))
            refs.append({QDir(root).filePath(relative), QStringLiteral("applephotos:") + relative});
        QCOMPARE(refs.size(), 2);
        testing::await(client.setSourceRefs(refs));

        testing::StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        QStringList trashed;
        // Stands in for the system trash: it notes the path and really removes the file, so the
        // later folder scan sees the loss. The list is captured by reference and must outlive the
        // trasher.
        auto trasher = std::make_shared<const Trasher>(
            [&trashed](const QString &path, QString *) {
                trashed.append(path);
                return QFile::remove(path);
            },
            [](const QString &) { return Trasher::Volume{QStringLiteral("/"), QString()}; });
        int consents = 0;
        // Both callbacks answer yes without a user, and only the first one counts its calls.
        auto library = std::make_shared<FolderPhotoLibrary>(
            root, dir.filePath("albums.json"), *fixture.defaults,
            [&consents](QString) -> QCoro::Task<bool> {
                ++consents;
                co_return true;
            },
            [](int) -> QCoro::Task<bool> { co_return true; }, trasher);
        // The library has to be in the services before the store is built from them.
        LibraryStore::Services services = fixture.services();
        services.photoLibrary = library;
        LibraryStore store(services);

        testing::await(store.startDuplicateScan(std::nullopt));
        // The groups are read only once no scan task is left.
        QVERIFY(testing::eventually([&] { return !store.dedupTask(); }));
        QCOMPARE(store.dupGroups().size(), 1);
        QList<qint64> remove;
        // Of the two members one is suggested "keep", which leaves one id to delete.
        for (const DupMember &member : store.dupGroups().first().members)
            if (member.suggested != u"keep")
                remove.append(member.fileId);
        QCOMPARE(remove.size(), 1);
        testing::await(store.markDuplicates(remove, QStringLiteral("delete")));

        const LibraryStore::CloudCullResult added = testing::await(store.cullApplePhotosDuplicates(LibraryStore::CloudDeleteMode::album));
        QCOMPARE(added.matched, 1);
        QCOMPARE(consents, 1);
        // The title must match character for character, including the en dash. The result is
        // optional, so it is checked before being dereferenced.
        const std::optional<QString> album = testing::await(library->findAlbum(QStringLiteral("Korimbel \u2013 To Delete")));
        QVERIFY(album);
        QCOMPARE(library->albumAssets(*album).size(), 1);

        const LibraryStore::CloudCullResult deleted =
            testing::await(store.cullApplePhotosDuplicates(LibraryStore::CloudDeleteMode::systemDelete));
        // The mark outlasts the album pass, so the same photo matches again.
        QCOMPARE(deleted.matched, 1);
        QCOMPARE(trashed.size(), 1);
        // Two files less the one trashed leaves one.
        QCOMPARE(FolderPhotoLibrary::scan(root).size(), 1);
        QCOMPARE(consents, 1); // asked once
    }
};

KORIMBEL_TEST_MAIN(StandinPhotoLibraryTest)
#include "tst_standinphotolibrary.moc"
