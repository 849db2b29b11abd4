// The originals exporter against a photo library in memory and a real temporary folder.

#include "platform/PhotosImporter.h"
#include "support/Await.h"
#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testing::await;
using Exported = PhotosImporter::Exported;

namespace {

// One call of the progress callback. The bytes are a running total over the export, not the size
// of the latest photo.
struct ProgressCall {
    int done = 0;
    int total = 0;
    qint64 bytes = 0;
    friend bool operator==(const ProgressCall &, const ProgressCall &) = default;
};

// The marker text tells a missing file from an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything in the folder, hidden entries too, by name.
QStringList folderEntries(const QString &path)
{
    // Sorted by name, a space comes before a dot, so "same 3.jpg" is listed ahead of "same.jpg" in
    // the expectations below.
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// One export with its library, its destination and a record of what the callbacks got. Members are
// initialised in the order of declaration: dir must stand before folder and library before source,
// since the later ones are built from the earlier.
struct Run {
    // Shared with source, so changes a test makes to the library before exporting are seen by the
    // exporter.
    std::shared_ptr<testing::FakePhotoLibrary> library = std::make_shared<testing::FakePhotoLibrary>();
    QTemporaryDir dir;
    // Named but not created; making it is the exporter's job, and some tests check whether it did.
    QString folder = dir.filePath(QStringLiteral("out"));
    QList<ProgressCall> progress;
    QList<QList<Exported>> batches;
    PhotosImporter::Source source{library};

    // Ids count from 1 and are padded to four digits: "A/0001", "A/0002".
    void addAssets(int count, const QString &prefix = QStringLiteral("A"))
    {
        for (int i = 1; i <= count; ++i)
            library->assets.append(QStringLiteral("%1/%2").arg(prefix).arg(i, 4, 10, QChar(u'0')));
    }
    // Replaces the asset's resources with a single photo. Its bytes are stored under asset, slash
    // and name, such as "A/0001/same.jpg".
    void setResource(const QString &asset, const QString &name, const QByteArray &bytes)
    {
        library->assetResources[asset] = {{PhotoLibrary::Resource::Type::photo, name}};
        library->contents[asset + u'/' + name] = bytes;
    }

    // Returns the exporter's task without awaiting it. Both callbacks hold this, so the Run must
    // outlive the task.
    QCoro::Task<> exportAll(int batchSize, QSet<QString> skip = {})
    {
        return PhotosImporter::exportAll(
            source, folder, batchSize, std::move(skip),
            [this](int done, int total, qint64 bytes) { progress.append({done, total, bytes}); },
            [this](QList<Exported> batch) -> QCoro::Task<> {
                batches.append(batch);
                co_return;
            });
    }
    QList<qsizetype> batchSizes() const
    {
        QList<qsizetype> sizes;
        for (const QList<Exported> &batch : batches)
            sizes.append(batch.size());
        return sizes;
    }
};

} // namespace

class PhotosImporterTest : public QObject {
    Q_OBJECT

private slots:
    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("written");
        // The number goes before the extension and starts at 2, as the first file keeps the plain
        // name.
        QTest::newRow("repeated") << QStringList{"IMG_0001.HEIC", "IMG_0001.HEIC", "IMG_0001.HEIC"}
                                  << QStringList{"IMG_0001.HEIC", "IMG_0001 2.HEIC", "IMG_0001 3.HEIC"};
        QTest::newRow("no extension") << QStringList{"scan", "scan"} << QStringList{"scan", "scan 2"};
        QTest::newRow("last extension") << QStringList{"a.b.c", "a.b.c"} << QStringList{"a.b.c", "a.b 2.c"};
        // An empty name becomes "photo.jpg" first and is numbered after that.
        QTest::newRow("empty") << QStringList{"", ""} << QStringList{"photo.jpg", "photo 2.jpg"};
        QTest::newRow("case differs") << QStringList{"a.jpg", "A.jpg"} << QStringList{"a.jpg", "A.jpg"};
        // "x 2.jpg" is already used by a photo really called that, so the second "x.jpg" moves on
        // to 3.
        QTest::newRow("taken numbered name") << QStringList{"x 2.jpg", "x.jpg", "x.jpg"}
                                             << QStringList{"x 2.jpg", "x.jpg", "x 3.jpg"};
        // One name has a single é, the other an e with a combining accent. They count as the same
        // name, yet the number is added to the spelling that was given.
        QTest::newRow("canonically equal") << QStringList{QStringLiteral("caf\u00E9.jpg"), QStringLiteral("cafe\u0301.jpg")}
                                           << QStringList{QStringLiteral("caf\u00E9.jpg"), QStringLiteral("cafe\u0301 2.jpg")};
    }

    void uniqueNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, written);
        // Carried through all calls of a row: uniqueFileName looks names up in it and adds the one
        // it gives out.
        QSet<QString> used;
        QStringList got;
        for (const QString &name : names)
            got.append(PhotosImporter::uniqueFileName(name, used));
        QCOMPARE(got, written);
    }

    // The part after the last slash is kept. Where that is empty, a dot name or holds a NUL, the
    // whole name gives way to "photo.jpg".
    void safeNames_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "IMG_1.JPG" << "IMG_1.JPG";
        QTest::newRow("parent") << "../x" << "x";
        QTest::newRow("absolute") << "/etc/passwd" << "passwd";
        QTest::newRow("empty") << "" << "photo.jpg";
        QTest::newRow("dot") << "." << "photo.jpg";
        QTest::newRow("dot dot") << "a/.." << "photo.jpg";
        QTest::newRow("trailing slash") << "a/" << "photo.jpg";
        QTest::newRow("nul") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.jpg") << "photo.jpg";
    }

    void safeNames()
    {
        QFETCH(QString, original);
        QFETCH(QString, safe);
        QCOMPARE(PhotosImporter::safeFileName(original), safe);
    }

    void handsOverInBatches()
    {
        Run r;
        r.addAssets(450);
        await(r.exportAll(200));
        // The last batch holds the remainder: 450 = 200 + 200 + 50.
        QCOMPARE(r.batchSizes(), (QList<qsizetype>{200, 200, 50}));
        QCOMPARE(r.progress.size(), 450);
        // A photo without set contents holds its own id, and "A/0001" is 6 bytes long, so the
        // total is 2700.
        QCOMPARE(r.progress.last(), (ProgressCall{450, 450, 450 * 6}));
        QCOMPARE(r.batches.first().first(), (Exported{QDir(r.folder).filePath("0001.jpg"), "A/0001"}));
        QCOMPARE(fileBytes(r.batches.last().last().path), QByteArray("A/0450"));
        QCOMPARE(folderEntries(r.folder).size(), 450); // no temporary file left
    }

    void batchOfOneAndExactMultiple()
    {
        Run r;
        r.addAssets(4);
        await(r.exportAll(1));
        QCOMPARE(r.batchSizes(), (QList<qsizetype>{1, 1, 1, 1}));
        Run r2;
        r2.addAssets(4);
        await(r2.exportAll(2));
        // An exact multiple must not end with an extra, empty batch.
        QCOMPARE(r2.batchSizes(), (QList<qsizetype>{2, 2}));
    }

    void skippedAssetsAreCountedNotWritten()
    {
        Run r;
        r.addAssets(3);
        await(r.exportAll(200, {"A/0001", "A/0002", "A/0003"}));
        // Skipped photos move the count forward and stay in the total, but add no bytes.
        QCOMPARE(r.progress, (QList<ProgressCall>{{1, 3, 0}, {2, 3, 0}, {3, 3, 0}}));
        QVERIFY(r.batches.isEmpty());
        QVERIFY(folderEntries(r.folder).isEmpty());
    }

    void videosAreNeverExported()
    {
        Run r;
        r.addAssets(2);
        r.library->videos = {"A/0001"};
        await(r.exportAll(200));
        // Unlike skipped photos, a video is left out of the total too: one of one, not two of two.
        QCOMPARE(r.progress, (QList<ProgressCall>{{1, 1, 6}}));
        QCOMPARE(folderEntries(r.folder), QStringList{"0002.jpg"});
    }

    void failingItemIsSkippedAndKeepsItsName()
    {
        Run r;
        r.addAssets(3);
        r.setResource("A/0001", "same.jpg", "one");
        r.setResource("A/0002", "same.jpg", "two");
        r.setResource("A/0003", "same.jpg", "three");
        r.library->unreadable = {"A/0002"};
        await(r.exportAll(200));
        // The unreadable second photo is counted without bytes, so the total stays at 3 and ends
        // at 3 + 5 = 8.
        QCOMPARE(r.progress, (QList<ProgressCall>{{1, 3, 3}, {2, 3, 3}, {3, 3, 8}}));
        QCOMPARE(r.batchSizes(), QList<qsizetype>{2});
        // The second photo had taken "same 2.jpg" before it failed. The name is not given again,
        // so the third becomes "same 3.jpg".
        QCOMPARE(folderEntries(r.folder), (QStringList{"same 3.jpg", "same.jpg"}));
        QCOMPARE(fileBytes(QDir(r.folder).filePath("same 3.jpg")), QByteArray("three"));
    }

    void resourcesChoosePhotoElseFirst()
    {
        Run r;
        r.addAssets(3);
        // The photo wins although it is listed second.
        r.library->assetResources["A/0001"] = {{PhotoLibrary::Resource::Type::other, "clip.mov"}, {PhotoLibrary::Resource::Type::photo, "p.heic"}};
        // With no photo among them, the first resource is taken, whatever its type.
        r.library->assetResources["A/0002"] = {{PhotoLibrary::Resource::Type::other, "edit.plist"}, {PhotoLibrary::Resource::Type::other, "b.xmp"}};
        // Nothing to write for this one, but it still counts as progress.
        r.library->assetResources["A/0003"] = {};
        await(r.exportAll(200));
        QCOMPARE(folderEntries(r.folder), (QStringList{"edit.plist", "p.heic"}));
        QCOMPARE(r.progress.size(), 3);
    }

    void emptyLibraryMakesTheFolderOnly()
    {
        Run r;
        // Three levels that don't exist yet, so the parents must be made as well.
        r.folder = r.dir.filePath("a/b/c");
        await(r.exportAll(200));
        QVERIFY(QFileInfo(r.folder).isDir());
        QVERIFY(r.progress.isEmpty());
        QVERIFY(r.batches.isEmpty());
    }

    void refusedAccessCreatesNothing()
    {
        Run r;
        r.addAssets(1);
        r.library->access = false;
        const QString failure = testing::failureOf<PhotosImporter::ImportError>(r.exportAll(200));
        QCOMPARE(failure, QStringLiteral("Photo Library access was denied. Enable it in Settings \u25B8 Photo Library, then try again."));
        // Access has to be asked for before the folder is made, or a refusal would leave an empty
        // one behind.
        QVERIFY(!QFileInfo::exists(r.folder));
        QVERIFY(r.progress.isEmpty());
    }

    void cancelEndsAtTheNextItemWithoutHandingOver()
    {
        Run r;
        r.addAssets(5);
        int checks = 0;
        // Answers true from the fourth call on. Three photos written by then means it is asked
        // once before each photo.
        r.source.cancelled = [&checks] { return ++checks > 3; };
        bool cancelled = false;
        try {
            await(r.exportAll(200));
        } catch (const PhotosImporter::Cancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(r.progress.size(), 3);
        // The three finished photos stay on disk, but their batch was not full and is never handed
        // over.
        QVERIFY(r.batches.isEmpty());
        QCOMPARE(folderEntries(r.folder), (QStringList{"0001.jpg", "0002.jpg", "0003.jpg"}));
    }

    void fileAlreadyInTheFolderIsKept()
    {
        Run r;
        QDir().mkpath(r.folder);
        QFile mine(QDir(r.folder).filePath("IMG_1.jpg"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        // Closed before the export so that the bytes are in the file and not in QFile's buffer.
        mine.close();
        r.addAssets(2);
        r.setResource("A/0001", "IMG_1.jpg", "first");
        r.setResource("A/0002", "IMG_1.jpg", "second");
        await(r.exportAll(200));
        QCOMPARE(fileBytes(QDir(r.folder).filePath("IMG_1.jpg")), QByteArray("mine"));
        // The file on disk counts as a taken name although no photo of this export used it, so
        // numbering starts at 2 for the first photo.
        QCOMPARE(r.batches.first().at(0).path, QDir(r.folder).filePath("IMG_1 2.jpg"));
        QCOMPARE(r.batches.first().at(1).path, QDir(r.folder).filePath("IMG_1 3.jpg"));
        QCOMPARE(fileBytes(QDir(r.folder).filePath("IMG_1 2.jpg")), QByteArray("first"));
        QCOMPARE(fileBytes(QDir(r.folder).filePath("IMG_1 3.jpg")), QByteArray("second"));
    }

    void outsideNameStaysInTheFolder()
    {
        Run r;
        r.addAssets(2);
        r.setResource("A/0001", "../x.jpg", "escape");
        r.setResource("A/0002", "..", "dots");
        await(r.exportAll(200));
        QCOMPARE(folderEntries(r.folder), (QStringList{"photo.jpg", "x.jpg"}));
        // Followed literally, "../x.jpg" would have landed here, one level above the export
        // folder.
        QVERIFY(!QFileInfo::exists(r.dir.filePath("x.jpg")));
    }

    void failingDestinationStopsAndLeavesWholeFiles()
    {
        Run r;
        r.addAssets(3);
        // One and a half chunks, so this photo needs two writes. With the single write of the
        // first photo, its second is number 3.
        r.setResource("A/0002", "big.jpg", QByteArray(3 * PhotosImporter::copyChunkSize / 2, 'x'));
        int chunks = 0;
        // The second chunk of the second photo finds the disk full.
        r.source.writeChunk = [&chunks](QFile &file, const char *data, qint64 size) {
            if (++chunks == 3)
                return QStringLiteral("No space left on device");
            // An empty string means success; other text is the reason that ends up in the error
            // message.
            return file.write(data, size) == size ? QString() : file.errorString();
        };
        const QString failure = testing::failureOf<PhotosImporter::ImportError>(r.exportAll(200));
        QCOMPARE(failure, QStringLiteral("Couldn\u2019t write to \u201C%1\u201D: No space left on device").arg(r.folder));
        // The half-written second photo is gone and the finished first one remains.
        QCOMPARE(folderEntries(r.folder), QStringList{"0001.jpg"});
        QCOMPARE(fileBytes(QDir(r.folder).filePath("0001.jpg")), QByteArray("A/0001"));
        // A failing destination ends the whole export, where an unreadable photo is merely passed
        // over.
        QCOMPARE(r.progress.size(), 1);
        QVERIFY(r.batches.isEmpty());
    }

    void originalsCountWrittenAndMissing()
    {
        Run r;
        r.addAssets(3);
        r.library->unreadable = {"A/0003"};
        QList<std::pair<int, int>> progress;
        const std::pair<int, int> result = await(PhotosImporter::exportOriginals(
            r.source, {"A/0003", "gone", "A/0001", "also gone"}, r.folder,
            [&progress](int done, int total) { progress.append({done, total}); }));
        // Written and not found: of four ids, one is written, two are unknown to the library, and
        // the unreadable one is in neither number.
        QCOMPARE(result, (std::pair<int, int>{1, 2}));
        // The total is the number of photos found, two, and the unreadable one counts as done.
        QCOMPARE(progress, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
        QCOMPARE(folderEntries(r.folder), QStringList{"0001.jpg"});
    }

    void originalsOfNothingFoundCallNoProgress()
    {
        Run r;
        int calls = 0;
        auto count = [&calls](int, int) { ++calls; };
        QCOMPARE(await(PhotosImporter::exportOriginals(r.source, {"x", "y"}, r.folder, count)), (std::pair<int, int>{0, 2}));
        QCOMPARE(await(PhotosImporter::exportOriginals(r.source, {}, r.folder, count)), (std::pair<int, int>{0, 0}));
        QCOMPARE(calls, 0);
        // The folder is made even though no photo was found for it.
        QVERIFY(QFileInfo(r.folder).isDir());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PhotosImporterTest)
#include "tst_photosimporter.moc"
