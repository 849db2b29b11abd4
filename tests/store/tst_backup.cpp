// Backups and adding folders against a fake engine: the requests sent, every branch's closing line,
// the estimate, and the download of photo-library originals into a real folder.

#include "JobQueueScript.h"

#include "engine/models/BackupEstimate.h"
#include "engine/models/ImagesResponse.h"
#include "support/Await.h"
#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using testing::await;
using BackupScope = LibraryStore::BackupScope;
using BackupMode = LibraryStore::BackupMode;

namespace {

// The source reference decides where a backup of originals gets the photo. "applephotos:A" is
// looked up as asset A in the photo library; no reference, another prefix, or "applephotos:" with
// nothing after it leaves the photo to the engine, which copies it from disk.
ImageItem photo(qint64 id, std::optional<QString> sourceRef)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/photos/%1.jpg").arg(id);
    item.sourceRef = std::move(sourceRef);
    return item;
}

// A store on a fake engine where an accepted export becomes job 7. The handlers capture this and
// read the job fields at each request, so a test sets them before it starts the backup, and the
// object must stay where it was built.
struct BackupSetup {
    // Shared with the store's services, so a test can still change the assets or refuse access
    // after the store has been made.
    std::shared_ptr<testing::FakePhotoLibrary> library = std::make_shared<testing::FakePhotoLibrary>();
    std::unique_ptr<testing::QueueFixture> q;
    QTemporaryDir dest;
    QString jobState = QStringLiteral("done");
    std::optional<QString> jobError;
    std::optional<QList<NotWrittenPhoto>> notWritten;

    BackupSetup()
    {
        q = std::make_unique<testing::QueueFixture>([this](LibraryStore::Services &s) { s.photoLibrary = library; });
        q->fake.on("POST", QStringLiteral("api/export"), FakeResponse::json(wire::encodeObject(testing::job(7, "queued", "export"))));
        // The export is answered as "queued", so its outcome can only come from reading the job
        // here. The label matters as well: it is the fallback text when a failed job gives no
        // error.
        q->fake.on("GET", QStringLiteral("api/jobs/7"), [this](const RecordedRequest &) {
            Job j = testing::job(7, jobState, QStringLiteral("export"));
            j.label = QStringLiteral("Export 3 photos");
            j.error = jobError;
            j.notWritten = notWritten;
            return FakeResponse::json(wire::encodeObject(j));
        });
    }
    LibraryStore &store() { return *q->store; }
    FakeEngine &fake() { return q->fake; }
    // The reply is encoded once and served whatever the query says. Later changes to the list
    // passed in don't show, and a test that cares about the query has to look at the recorded
    // request.
    void collectionHolds(const QList<ImageItem> &images)
    {
        ImagesResponse reply;
        reply.count = images.size();
        reply.images = images;
        q->fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(wire::encodeObject(reply)));
    }
    QList<QJsonObject> exportBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &r : q->fake.requestsTo("POST", QStringLiteral("api/export")))
            bodies.append(r.json());
        return bodies;
    }
    std::optional<QString> message() { return store().lastMessage(); }
};

// QTest checks the type of each value against its column, so a plain literal would not fit a
// column of optional strings. The texts hold curly quotes, hence the decoding from UTF-8.
std::optional<QString> text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT

private slots:
    void modes()
    {
        QCOMPARE(LibraryStore::backupMode("originals"), std::optional<BackupMode>(BackupMode::originals));
        QCOMPARE(LibraryStore::backupMode("cached"), std::optional<BackupMode>(BackupMode::cached));
        QCOMPARE(LibraryStore::backupMode("Cached"), std::nullopt);
        QCOMPARE(LibraryStore::rawValue(BackupMode::cached), QStringLiteral("cached"));
        QVERIFY(BackupScope::files({1, 2}) == BackupScope::files({1, 2}));
        // The same number as a collection and as a single file must not compare equal: the kind of
        // scope counts, not only its ids.
        QVERIFY(!(BackupScope::collection(1) == BackupScope::files({1})));
    }

    void estimateBodies_data()
    {
        QTest::addColumn<BackupScope>("scope");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("collection") << BackupScope::collection(12) << QJsonObject{{"collection", 12}};
        QTest::newRow("files") << BackupScope::files({3, 4}) << QJsonObject{{"file_ids", QJsonArray{3, 4}}};
        // An empty selection leaves "file_ids" out altogether instead of sending an empty list.
        QTest::newRow("no files") << BackupScope::files({}) << QJsonObject();
    }
    void estimateBodies()
    {
        QFETCH(BackupScope, scope);
        QFETCH(QJsonObject, body);
        BackupSetup s;
        s.fake().on("POST", QStringLiteral("api/export/estimate"), FakeResponse::json(wire::encodeObject(BackupEstimate{5, 500, 50, 3})));
        QCOMPARE(await(s.store().backupEstimate(scope)), std::optional<BackupEstimate>(BackupEstimate{5, 500, 50, 3}));
        QCOMPARE(s.fake().requestsTo("POST", QStringLiteral("api/export/estimate")).first().json(), body);
    }

    void failedEstimateIsNone()
    {
        BackupSetup s;
        s.fake().on("POST", QStringLiteral("api/export/estimate"), FakeResponse::error("no", 500));
        QCOMPARE(await(s.store().backupEstimate(BackupScope::collection(1))), std::nullopt);
        // A failed estimate is silent. The caller learns of it only from the empty result, while a
        // failed backup does leave a message.
        QCOMPARE(s.message(), std::nullopt);
    }

    void cachedCopies_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("done") << "done" << std::optional<QString>() << text("Backed up cached copies of “Trip”.");
        QTest::newRow("failed with error") << "failed" << std::optional<QString>("disk full") << text("Backup failed: disk full");
        // An empty error text counts as no error text, so the line falls back to the job's label,
        // "Export 3 photos" from the setup.
        QTest::newRow("failed without") << "failed" << std::optional<QString>("") << text("Backup failed: “Export 3 photos” failed.");
    }
    void cachedCopies()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<QString>, error);
        QFETCH(std::optional<QString>, message);
        BackupSetup s;
        s.jobState = state;
        s.jobError = error;
        QList<qint64> started;
        // The callback gets the id from the engine's answer to the export request, here 7, and is
        // called once.
        await(s.store().backup(BackupScope::collection(4), "Trip", BackupMode::cached, s.dest.path(), [&](qint64 id) { started.append(id); }));
        // The mode named "cached" goes out as the format "cache". The quality of 90 is part of the
        // body for originals too.
        QCOMPARE(s.exportBodies(), (QList<QJsonObject>{{{"dest", s.dest.path()}, {"format", "cache"}, {"quality", 90}, {"collection", 4}}}));
        QCOMPARE(started, QList<qint64>{7});
        QCOMPARE(s.message(), message);
    }

    // A backup that wrote every photo it could is done: the photos whose files are gone are told
    // after it, as a problem.
    void photosMissingFromDiskAreToldAfterTheBackup_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<ImageItem>>("images");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("cached copies") << int(BackupMode::cached) << QList<ImageItem>{}
                                       << text("Backed up cached copies of “Trip”. 1 missing from disk, not backed up.");
        QTest::newRow("originals") << int(BackupMode::originals) << QList<ImageItem>{photo(1, std::nullopt)}
                                   << text("Backed up originals of “Trip”. 1 missing from disk, not backed up.");
        // Photo 1 comes from the photo library and photos 2 and 3 go to the engine. The engine
        // reports one of them as not written, so the line counts 2 - 1 = 1 more original copied
        // from disk and then the 1 that was missing.
        QTest::newRow("originals beside the photo library's")
            << int(BackupMode::originals) << QList<ImageItem>{photo(1, "applephotos:A"), photo(2, std::nullopt), photo(3, std::nullopt)}
            << text("Backed up 1 original from iCloud for “Trip”. 1 more original was copied from disk. 1 missing from disk, not backed up.");
    }
    void photosMissingFromDiskAreToldAfterTheBackup()
    {
        QFETCH(int, mode);
        QFETCH(QList<ImageItem>, images);
        QFETCH(std::optional<QString>, message);
        BackupSetup s;
        s.library->assets = {"A"};
        s.collectionHolds(images);
        // The message groups by the reason and gives a count; the file name does not appear in it.
        s.notWritten = QList<NotWrittenPhoto>{{QStringLiteral("gone.jpg"), QStringLiteral("missing from disk")}};
        await(s.store().backup(BackupScope::collection(4), "Trip", BackupMode(mode), s.dest.path()));
        QCOMPARE(s.message(), message);
        // The text starts like a success, so the tone is what marks that some photos were left
        // out.
        QCOMPARE(s.store().messages().tone(), MessageBoard::Tone::problem);
    }

    void storeGoneWhileTheJobRunsEndsQuietly_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("cached copies") << int(BackupMode::cached);
        QTest::newRow("originals") << int(BackupMode::originals);
    }
    void storeGoneWhileTheJobRunsEndsQuietly()
    {
        // The window closes (and its store goes) while the engine still copies: the backup ends
        // without reading or writing anything of the store.
        QFETCH(int, mode);
        BackupSetup s;
        // The job never leaves "running", so the backup can't end by itself. Only the loss of the
        // store can finish the task.
        s.jobState = QStringLiteral("running");
        s.collectionHolds({photo(1, std::nullopt)});
        bool started = false;
        QCoro::Task<> backup = s.store().backup(BackupScope::collection(4), "Trip", BackupMode(mode), s.dest.path(),
                                                [&](qint64) { started = true; });
        // The store may go only after the callback has run. Resetting it earlier would test a
        // request still on its way, not a job being followed.
        QVERIFY(testing::eventually([&] { return started; }));
        s.q->store.reset();
        QVERIFY(testing::eventually([&] { return backup.isReady(); }));
    }

    void refusedRequestClearsTheDownloadRow()
    {
        BackupSetup s;
        s.fake().on("POST", QStringLiteral("api/export"), FakeResponse::error("nope", 500));
        // Puts up a download row as if left from earlier work, since a cached backup shows none of
        // its own. Without it the last check would pass even if the failure path cleared nothing.
        s.store().setCloudDownload(LibraryStore::CloudPhase{1, 5, 0, {}});
        await(s.store().backup(BackupScope::files({}), "Album", BackupMode::cached, s.dest.path()));
        QCOMPARE(s.exportBodies(), (QList<QJsonObject>{{{"dest", s.dest.path()}, {"format", "cache"}, {"quality", 90}}}));
        QCOMPARE(s.message(), text("Backup failed: Engine returned HTTP 500"));
        QCOMPARE(s.store().cloudDownload(), std::nullopt);
    }

    void unwritableFolderSendsNothing()
    {
        BackupSetup s;
        // The path lies inside the temporary folder but is never created. The folder is checked
        // before the image list is read or an export is sent, so the engine sees no request.
        const QString missing = s.dest.filePath("gone");
        await(s.store().backup(BackupScope::collection(1), "Trip", BackupMode::originals, missing));
        QVERIFY(s.fake().requests().isEmpty());
        QCOMPARE(s.message(), std::optional<QString>(QStringLiteral("Backup failed: \u201C%1\u201D is not a writable folder.").arg(missing)));
    }

    void filesScopeNeverDownloads()
    {
        BackupSetup s;
        // An asset is on offer, yet a scope of files doesn't lead to reading the image list or
        // asking for library access. The engine gets the ids and copies from disk.
        s.library->assets = {"X"};
        await(s.store().backup(BackupScope::files({1, 2}), "Best", BackupMode::originals, s.dest.path()));
        QVERIFY(s.fake().requestsTo("GET", QStringLiteral("api/images")).isEmpty());
        QCOMPARE(s.exportBodies(),
                 (QList<QJsonObject>{{{"dest", s.dest.path()}, {"format", "original"}, {"quality", 90}, {"file_ids", QJsonArray{1, 2}}}}));
        QCOMPARE(s.message(), text("Backed up originals of “Best”."));
        QCOMPARE(s.library->accessRequests, 0);
    }

    void collectionFromDiskOnly()
    {
        BackupSetup s;
        // Neither photo names a library asset, so nothing is split off and the export names the
        // whole collection instead of a list of files.
        s.collectionHolds({photo(1, std::nullopt), photo(2, QStringLiteral("applephotos:"))});
        await(s.store().backup(BackupScope::collection(3), "Trip", BackupMode::originals, s.dest.path()));
        const RecordedRequest images = s.fake().requestsTo("GET", QStringLiteral("api/images")).first();
        QCOMPARE(images.rawQuery, QStringLiteral("order=name&collection=3"));
        QCOMPARE(s.exportBodies(),
                 (QList<QJsonObject>{{{"dest", s.dest.path()}, {"format", "original"}, {"quality", 90}, {"collection", 3}}}));
        QCOMPARE(s.message(), text("Backed up originals of “Trip”."));
    }

    void unreadableImageListUsesTheEngine()
    {
        BackupSetup s;
        // A list that can't be read is not an error for the backup. Without it the photos can't be
        // sorted by source, so the whole job goes to the engine and ends with the usual line.
        s.fake().on("GET", QStringLiteral("api/images"), FakeResponse::garbage());
        await(s.store().backup(BackupScope::collection(3), "Trip", BackupMode::originals, s.dest.path()));
        QCOMPARE(s.exportBodies().size(), 1);
        QCOMPARE(s.message(), text("Backed up originals of “Trip”."));
    }

    void originalsFromThePhotoLibrary_data()
    {
        QTest::addColumn<QStringList>("assets");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<int>("progressCalls");
        // The collection always holds the five assets A to E, so the missing count is 5 minus
        // those the library has: 5 - 3 = 2 here.
        QTest::newRow("three and two missing") << QStringList{"A", "B", "C"}
                                               << text("Backed up 3 originals from iCloud for “Trip”. 2 couldn't be found.") << 3;
        QTest::newRow("one") << QStringList{"A"} << text("Backed up 1 original from iCloud for “Trip”. 4 couldn't be found.") << 1;
        QTest::newRow("none found") << QStringList{} << text("Backed up 0 originals from iCloud for “Trip”. 5 couldn't be found.") << 0;
    }
    void originalsFromThePhotoLibrary()
    {
        QFETCH(QStringList, assets);
        QFETCH(std::optional<QString>, message);
        QFETCH(int, progressCalls);
        BackupSetup s;
        s.library->assets = assets;
        s.collectionHolds({photo(1, "applephotos:A"), photo(2, "applephotos:B"), photo(3, "applephotos:C"),
                           photo(4, "applephotos:D"), photo(5, "applephotos:E")});
        QList<std::optional<LibraryStore::CloudPhase>> phases;
        QObject::connect(s.q->store.get(), &LibraryStore::cloudDownloadChanged, s.q->store.get(),
                         [&] { phases.append(s.store().cloudDownload()); });
        await(s.store().backup(BackupScope::collection(3), "Trip", BackupMode::originals, s.dest.path()));
        QCOMPARE(s.message(), message);
        // The two kinds of photo are kept apart: one that belongs to the library but can't be
        // found there is counted as missing and not handed to the engine.
        QVERIFY(s.exportBodies().isEmpty());
        // One change shows the row with its total of 5, one follows for each original written and
        // one clears the row. Three found assets give 3 + 2 = 5 changes, none found gives 2.
        QCOMPARE(phases.size(), progressCalls + 2);
        QCOMPARE(phases.first()->total, 5);
        QCOMPARE(phases.last(), std::nullopt);
        QCOMPARE(QDir(s.dest.path()).entryList(QDir::Files).size(), assets.size());
    }

    void mixedCollectionCopiesTheRestFromDisk_data()
    {
        QTest::addColumn<QList<ImageItem>>("images");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("one more") << QList<ImageItem>{photo(1, "applephotos:A"), photo(2, std::nullopt)}
                                  << text("Backed up 1 original from iCloud for “Mix”. 1 more original was copied from disk.");
        // A reference to another program's catalog doesn't make a photo a library original, so
        // photo 3 is copied from disk along with photo 2.
        QTest::newRow("two more") << QList<ImageItem>{photo(1, "applephotos:A"), photo(2, std::nullopt), photo(3, "lightroom:9")}
                                  << text("Backed up 1 original from iCloud for “Mix”. 2 more originals were copied from disk.");
    }
    void mixedCollectionCopiesTheRestFromDisk()
    {
        QFETCH(QList<ImageItem>, images);
        QFETCH(std::optional<QString>, message);
        BackupSetup s;
        s.library->assets = {"A"};
        s.collectionHolds(images);
        await(s.store().backup(BackupScope::collection(3), "Mix", BackupMode::originals, s.dest.path()));
        QCOMPARE(s.exportBodies().size(), 1);
        QCOMPARE(s.exportBodies().first().value("format").toString(), QStringLiteral("original"));
        QCOMPARE(s.exportBodies().first().value("file_ids").toArray().size(), images.size() - 1);
        // The rest must go out as file ids. Naming the collection would make the engine copy the
        // library photo as well.
        QVERIFY(!s.exportBodies().first().contains("collection"));
        QCOMPARE(s.message(), message);
    }

    // The originals from the photo library are in the folder when the engine's half fails: the
    // line says what was written.
    void mixedCollectionWhoseDiskHalfFails()
    {
        BackupSetup s;
        s.library->assets = {"A", "B"};
        s.collectionHolds({photo(1, "applephotos:A"), photo(2, "applephotos:B"), photo(3, std::nullopt)});
        // Takes the place of the setup's export answer, so the two library originals are written
        // first and only the engine's half is refused.
        s.fake().on("POST", QStringLiteral("api/export"), FakeResponse::error(QStringLiteral("disk full"), 500));
        await(s.store().backup(BackupScope::collection(3), "Mix", BackupMode::originals, s.dest.path()));
        QCOMPARE(s.message(), text("Backed up 2 originals from iCloud for “Mix”. Copying the other 1 original from disk failed: "
                                   "Engine returned HTTP 500"));
        QCOMPARE(QDir(s.dest.path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(s.store().cloudDownload(), std::nullopt);
    }

    void refusedPhotoLibraryAccess()
    {
        BackupSetup s;
        // Refused access ends the whole backup with a message, unlike a single missing asset,
        // which is only counted. The download row must be gone on this early way out too.
        s.library->access = false;
        s.collectionHolds({photo(1, "applephotos:A")});
        await(s.store().backup(BackupScope::collection(3), "Trip", BackupMode::originals, s.dest.path()));
        QCOMPARE(s.message(), text("Backup failed: Photo Library access was denied. Enable it in Settings ▸ Photo Library, then try again."));
        QCOMPARE(s.store().cloudDownload(), std::nullopt);
    }

    void addFoldersBody_data()
    {
        QTest::addColumn<bool>("flatten");
        QTest::newRow("here") << true;
        QTest::newRow("sub-collection") << false;
    }
    void addFoldersBody()
    {
        QFETCH(bool, flatten);
        BackupSetup s;
        s.fake().on("POST", QStringLiteral("api/sources"), FakeResponse::json(wire::encodeObject(testing::job(9, "queued"))));
        await(s.store().addFolders("/Volumes/Card/DCIM", 12, flatten));
        const QList<RecordedRequest> sent = s.fake().requestsTo("POST", QStringLiteral("api/sources"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json(), (QJsonObject{{"path", "/Volumes/Card/DCIM"}, {"purpose", "analyze"}, {"collection", 12}, {"flatten", flatten}}));
        // An accepted request is followed by reading the job list, where the new job can be found.
        // No message is left at this point.
        QVERIFY(!s.fake().requestsTo("GET", QStringLiteral("api/jobs")).isEmpty());
        QCOMPARE(s.message(), std::nullopt);
    }

    void addFoldersRefused()
    {
        BackupSetup s;
        s.fake().on("POST", QStringLiteral("api/sources"), FakeResponse::error("no", 500));
        await(s.store().addFolders("/x", 1, true));
        QCOMPARE(s.message(), text("Couldn't add to the collection: Engine returned HTTP 500"));
        // After a refusal there is no new job to show, so the job list is not read.
        QVERIFY(s.fake().requestsTo("GET", QStringLiteral("api/jobs")).isEmpty());
    }
};

KORIMBEL_TEST_MAIN(BackupTest)
#include "tst_backup.moc"
