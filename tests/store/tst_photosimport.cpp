// Importing the photo library through a working folder, against a fake engine and a photo library
// in memory.

#include "JobQueueScript.h"

#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using testing::eventually;

namespace {

// Runs the store's Apple Photos import end to end against scripted engine replies and checks what
// was sent, what stays on disk and which message the user gets. The setup feeds asset ids into the
// library, the store copies them into a working folder in batches of up to 200, and the fake
// engine answers each batch with a job that is then polled. The handlers write down what they
// receive, and the tests read those records after the import task has cleared. The handlers
// capture this and read the members at request time, so a test may fill them after construction,
// but the setup must stay at one address.
struct ImportSetup {
    std::shared_ptr<testing::FakePhotoLibrary> library = std::make_shared<testing::FakePhotoLibrary>();
    std::unique_ptr<testing::QueueFixture> q;
    QTemporaryDir chosen;
    QStringList known;             // what the engine already holds
    QSet<int> refusedBatches;      // 1-based batch numbers whose request fails
    QSet<int> failedBatchJobs;     // batch numbers whose job ends failed
    int batches = 0;
    QList<QJsonObject> batchBodies;
    QList<int> folderFilesAtBatch; // files in the working folder when each batch arrived
    int maxProcessTotal = 0;

    ImportSetup()
    {
        // The library member is declared before q, so it already exists when this callback puts it
        // into the services. Test and store share the one object, which lets a test change assets
        // or access later.
        q = std::make_unique<testing::QueueFixture>([this](LibraryStore::Services &s) { s.photoLibrary = library; });
        FakeEngine &fake = q->fake;
        fake.on("GET", QStringLiteral("api/sources/applephotos"), [this](const RecordedRequest &) {
            return FakeResponse::json(QJsonObject{{"ids", QJsonArray::fromStringList(known)}});
        });
        // One handler serves both endpoints, so batches are numbered across them: the first batch
        // to api/sources is 1 and the next one to api/reindex is 2.
        auto batch = [this](const RecordedRequest &request) {
            const int n = ++batches;
            batchBodies.append(request.json());
            // Counted while the request is being answered, which shows what lay in the folder at
            // that moment. After the run the copies are gone and the number could not be
            // recovered.
            folderFilesAtBatch.append(int(QDir(workingFolder()).entryList(QDir::Files).size()));
            // Checked after the recording above, so a refused batch still counts in batches,
            // batchBodies and folderFilesAtBatch.
            if (refusedBatches.contains(n))
                return FakeResponse::error(QStringLiteral("disk on fire"), 500);
            // The job id carries the batch number: batch 2 becomes job 102, and the job route
            // below subtracts 100 to find it again.
            return FakeResponse::json(wire::encodeObject(testing::job(100 + n, QStringLiteral("queued"))));
        };
        fake.on("POST", QStringLiteral("api/sources"), batch);
        fake.on("POST", QStringLiteral("api/reindex"), batch);
        fake.onPrefix("GET", QStringLiteral("api/jobs/"), [this](const RecordedRequest &request) {
            const qint64 id = request.path.section(u'/', -1).toLongLong();
            const int n = int(id - 100);
            // A job is reported as finished on its first poll, either done or failed, so no test
            // has to step it through a running state.
            Job j = testing::job(id, failedBatchJobs.contains(n) ? QStringLiteral("failed") : QStringLiteral("done"));
            return FakeResponse::json(wire::encodeObject(j));
        });
        // Progress is empty again once the import ends, so the highest total has to be caught
        // while the signals arrive.
        QObject::connect(q->store.get(), &LibraryStore::cloudProcessChanged, q->store.get(), [this] {
            if (store().cloudProcess())
                maxProcessTotal = std::max(maxProcessTotal, store().cloudProcess()->total);
        });
    }
    LibraryStore &store() { return *q->store; }
    FakeEngine &fake() { return q->fake; }
    QString workingFolder() const { return QDir(chosen.path()).filePath("Apple Photos"); }
    // Hidden files are listed too, so a leftover dot file would fail the emptiness checks. A
    // folder that does not exist also gives an empty list.
    QStringList workingFiles() const { return QDir(workingFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    void addAssets(int count)
    {
        // Padding to four digits gives ids such as A/0001 and A/0450, whose last part becomes the
        // file name, as in 0450.jpg.
        for (int i = 1; i <= count; ++i)
            library->assets.append(QStringLiteral("A/%1").arg(i, 4, 10, QChar(u'0')));
    }
    // Relies on the store setting its import task before importFromApplePhotos returns; otherwise
    // the wait would end at once, before any work. Returns false if the task has not cleared when
    // the wait gives up.
    bool importAndWait()
    {
        store().importFromApplePhotos(chosen.path());
        return eventually([this] { return !store().cloudImportTask().has_value(); });
    }
    QList<RecordedRequest> refRequests() const { return q->fake.requestsTo("POST", QStringLiteral("api/source-refs")); }
    // Looks at every piece of import state a run may leave set: both progress values, the batch
    // job ids, the task and the active flag. One left behind would make the app look busy after
    // the end.
    bool everythingIdle()
    {
        return !store().cloudDownload() && !store().cloudProcess() && store().cloudBatchJobIDs().isEmpty()
               && !store().cloudImportTask() && !store().isApplePhotosImportActive();
    }
};

} // namespace

class PhotosImportTest : public QObject {
    Q_OBJECT

private slots:
    // Two ways to have nothing new: no assets at all, or three assets whose ids the engine reports
    // back.
    void nothingNewSendsNothing_data()
    {
        QTest::addColumn<int>("assets");
        QTest::addColumn<bool>("allKnown");
        QTest::newRow("empty library") << 0 << false;
        QTest::newRow("all known") << 3 << true;
    }
    void nothingNewSendsNothing()
    {
        QFETCH(int, assets);
        QFETCH(bool, allKnown);
        ImportSetup s;
        s.addAssets(assets);
        // The engine's list holds bare ids such as A/0001, the same form as the library's. The
        // applephotos: prefix appears only in the references sent after a batch.
        if (allKnown)
            s.known = s.library->assets;
        QVERIFY(s.importAndWait());
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("No photos were imported from Apple Photos."));
        QCOMPARE(s.batches, 0);
        QVERIFY(s.refRequests().isEmpty());
        QVERIFY(s.everythingIdle());
    }

    void onePhoto()
    {
        ImportSetup s;
        s.addAssets(1);
        QVERIFY(s.importAndWait());
        // The first batch registers the folder itself and therefore lists no single files.
        QCOMPARE(s.batchBodies, (QList<QJsonObject>{{{"path", s.workingFolder()}, {"purpose", "analyze"}}}));
        QCOMPARE(s.folderFilesAtBatch, QList<int>{1});
        QCOMPARE(s.refRequests().size(), 1);
        const QString written = QDir(s.workingFolder()).filePath("0001.jpg");
        // The reference ties the exported file's path to its asset id, so it must use the name
        // actually written to disk.
        QCOMPARE(s.refRequests().first().json(),
                 (QJsonObject{{"refs", QJsonArray{QJsonObject{{"path", written}, {"ref", "applephotos:A/0001"}}}}}));
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Imported 1 photo from Apple Photos."));
        QVERIFY(s.workingFiles().isEmpty());
        QVERIFY(s.everythingIdle());
    }

    // 450 assets split into 200, 200 and 50. The first batch sends the folder, the later ones list
    // their own files under paths.
    void threeBatches()
    {
        ImportSetup s;
        s.addAssets(450);
        QVERIFY(s.importAndWait());
        QCOMPARE(s.batches, 3);
        QCOMPARE(s.batchBodies.at(0), (QJsonObject{{"path", s.workingFolder()}, {"purpose", "analyze"}}));
        QCOMPARE(s.batchBodies.at(1).value("paths").toArray().size(), 200);
        QCOMPARE(s.batchBodies.at(2).value("paths").toArray().size(), 50);
        QCOMPARE(s.batchBodies.at(2).value("paths").toArray().last().toString(), QDir(s.workingFolder()).filePath("0450.jpg"));
        // Each batch's copies are gone before the next batch is written.
        QCOMPARE(s.folderFilesAtBatch, (QList<int>{200, 200, 50}));
        QCOMPARE(s.refRequests().size(), 3);
        // The total spans the whole import from the point of view of progress; a total per batch
        // would peak at 200.
        QCOMPARE(s.maxProcessTotal, 450);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Imported 450 photos from Apple Photos."));
        QVERIFY(s.workingFiles().isEmpty());
        // importAndWait waits only for the task to clear, so the request for the image list is
        // polled for separately.
        QVERIFY(eventually([&] { return !s.fake().requestsTo("GET", QStringLiteral("api/images")).isEmpty(); })); // reloaded
    }

    void knownPhotosAreSkipped()
    {
        ImportSetup s;
        s.addAssets(3);
        s.known = {"A/0002"};
        // Both keep the last progress seen while it was set, since it is empty by the time the
        // import has ended.
        int lastDone = 0;
        int lastTotal = 0;
        QObject::connect(s.q->store.get(), &LibraryStore::cloudProcessChanged, s.q->store.get(), [&] {
            if (s.store().cloudProcess()) {
                lastDone = s.store().cloudProcess()->done;
                lastTotal = s.store().cloudProcess()->total;
            }
        });
        QVERIFY(s.importAndWait());
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Imported 2 photos from Apple Photos."));
        // The total still counts the photo the engine already had, while done counts the two that
        // were imported, so the last progress is 2 of 3.
        QCOMPARE(lastTotal, 3);
        QCOMPARE(lastDone, 2);
    }

    // Losing batch 1 of 450 leaves 200 + 50 = 250 imported. The run goes on after the refusal and
    // still removes the refused batch's copies.
    void refusedBatchIsNotCountedAndItsFilesGo()
    {
        ImportSetup s;
        s.addAssets(450);
        s.refusedBatches = {1};
        QVERIFY(s.importAndWait());
        QCOMPARE(s.batches, 3);
        // The refused registration is not repeated within the run: batches 2 and 3 go to
        // api/reindex even though batch 1 failed.
        QCOMPARE(s.fake().requestsTo("POST", QStringLiteral("api/sources")).size(), 1);
        QCOMPARE(s.fake().requestsTo("POST", QStringLiteral("api/reindex")).size(), 2);
        QCOMPARE(s.refRequests().size(), 2);
        QVERIFY(s.workingFiles().isEmpty());
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Imported 250 photos from Apple Photos."));

        // The next run exports the refused photos again; the folder it registers holds only its
        // own first batch, so nothing is taken in without its label.
        s.known.clear();
        s.refusedBatches.clear();
        // Keeps the first 200 assets, which are exactly those of the refused batch.
        s.library->assets = s.library->assets.mid(0, 200);
        QVERIFY(s.importAndWait());
        // This is batch 4, as the counter runs on between imports. Finding 200 files shows that
        // nothing from the earlier run was left to be registered along with them.
        QCOMPARE(s.folderFilesAtBatch.last(), 200);
        QCOMPARE(s.batchBodies.last(), (QJsonObject{{"path", s.workingFolder()}, {"purpose", "analyze"}}));
        QCOMPARE(s.refRequests().last().json().value("refs").toArray().size(), 200);
        QVERIFY(s.workingFiles().isEmpty());
    }

    void refusedBatchMessageUntilTheEnd()
    {
        ImportSetup s;
        s.addAssets(1);
        s.refusedBatches = {1};
        QStringList messages;
        // A cleared message would be recorded as an empty string, so the exact list below also
        // proves that none came between the two.
        QObject::connect(s.q->store.get(), &LibraryStore::lastMessageChanged, s.q->store.get(),
                         [&] { messages.append(s.store().lastMessage().value_or(QString())); });
        QVERIFY(s.importAndWait());
        QCOMPARE(messages, (QStringList{"Couldn't import a batch from Apple Photos: Engine returned HTTP 500",
                                        "No photos were imported from Apple Photos."}));
    }

    // Here the engine accepts the batch and job 101 fails afterwards. References are sent only for
    // a job that ends done, and the photos do not count as imported.
    void failedBatchJobSendsNoReferences()
    {
        ImportSetup s;
        s.addAssets(3);
        s.failedBatchJobs = {1};
        QVERIFY(s.importAndWait());
        QVERIFY(s.refRequests().isEmpty());
        QVERIFY(s.workingFiles().isEmpty()); // exported again by the next run
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("No photos were imported from Apple Photos."));
    }

    void stopDuringTheThirdBatch()
    {
        ImportSetup s;
        s.addAssets(450);
        QObject::connect(s.q->store.get(), &LibraryStore::cloudDownloadChanged, s.q->store.get(), [&] {
            std::optional<TaskHandle> task = s.store().cloudImportTask();
            // 420 is two full batches plus 20 files of the third, so the cancel lands while the
            // third is still being written. The test needs progress to pass through exactly 420;
            // coarser steps would skip the cancel.
            if (s.store().cloudDownload() && s.store().cloudDownload()->done == 420 && task)
                task->cancel();
        });
        QVERIFY(s.importAndWait());
        QCOMPARE(s.batches, 2);
        // Batch 3 was never sent, and the 20 files already written for it stay in the folder after
        // a cancel.
        QCOMPARE(s.workingFiles().size(), 20);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Apple Photos import cancelled."));
        QVERIFY(s.everythingIdle());
        // A new run starts again and registers the folder once more.
        s.library->assets.clear();
        // Shows that a cancelled run does not block the next start. With the library emptied, it
        // ends with the message for nothing imported.
        QVERIFY(s.importAndWait());
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("No photos were imported from Apple Photos."));
    }

    void secondStartChangesNothing()
    {
        ImportSetup s;
        s.addAssets(2);
        s.store().importFromApplePhotos(s.chosen.path());
        const std::optional<TaskHandle> first = s.store().cloudImportTask();
        QVERIFY(first);
        // A different folder is passed on purpose: if the second call took effect, the task would
        // change or the list of known ids would be requested twice.
        s.store().importFromApplePhotos(QStringLiteral("/elsewhere"));
        QVERIFY(s.store().cloudImportTask() == first);
        // Waits by hand, because importAndWait would start yet another import.
        QVERIFY(eventually([&] { return !s.store().cloudImportTask().has_value(); }));
        QCOMPARE(s.fake().requestsTo("GET", QStringLiteral("api/sources/applephotos")).size(), 1);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>("Imported 2 photos from Apple Photos."));
    }

    void refusedAccess()
    {
        ImportSetup s;
        s.addAssets(2);
        s.library->access = false;
        QVERIFY(s.importAndWait());
        QCOMPARE(s.store().lastMessage(),
                 std::optional<QString>(QStringLiteral("Apple Photos import failed: Photo Library access was denied. Enable it in "
                                                       "Settings \u25B8 Photo Library, then try again.")));
        // Access is checked before the folder is created, so a denied import leaves nothing on
        // disk.
        QVERIFY(!QFileInfo::exists(s.workingFolder()));
        QVERIFY(s.everythingIdle());
    }

    // The taken name makes the export pick "0001 2.jpg", and the reference must carry that name.
    // Clean-up removes only the import's own copy, so the user's file is still there with its
    // content unchanged.
    void fileAlreadyInTheWorkingFolderIsLeftAlone()
    {
        ImportSetup s;
        s.addAssets(1);
        QVERIFY(QDir().mkpath(s.workingFolder()));
        QFile mine(QDir(s.workingFolder()).filePath("0001.jpg"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        QVERIFY(s.importAndWait());
        QCOMPARE(s.refRequests().first().json().value("refs").toArray().first().toObject().value("path").toString(),
                 QDir(s.workingFolder()).filePath("0001 2.jpg"));
        QCOMPARE(s.workingFiles(), QStringList{"0001.jpg"});
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
KORIMBEL_TEST_MAIN(PhotosImportTest)
#include "tst_photosimport.moc"
