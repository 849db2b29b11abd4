// Work that awaits and then acts does so only for what the user confirmed: for each such
// operation, another library opened, another scope picked or the store destroyed at each of its
// awaits leaves nothing further sent to the engine, moved or reported. Work on a target it was
// given (a collection's backup) goes on when the user only browses elsewhere.

#include "store/JobQueueScript.h"
#include "store/PhotoCatalog.h"
#include "store/SupervisorFixture.h"
#include "support/Await.h"
#include "support/FakePhotoLibrary.h"
#include "support/HookedVolume.h"
#include "support/TestMain.h"

#include "app/RejectsTrash.h"
#include "engine/EngineClient.h"
#include "engine/Keychain.h"
#include "engine/KeychainBackend.h"
#include "engine/MemoryKeychain.h"
#include "engine/WireCoding.h"
#include "views/library/ExportSheet.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QUrlQuery>

using namespace testing;
using namespace std::chrono_literals;

namespace {

// Runs operations of the store and its sheets against a fake engine and changes the library, the
// scope or the store itself while one of them waits. An Operation describes one piece of work: its
// replies, its waits, its start and the requests that count as its own. runToTheEnd() prepares a
// Rig, arms the change and sees the work to its end, while Rig::makeChange() marks the place in
// the request log. The tests then judge what was sent after that mark, the last message and the
// files. A second test runs operations undisturbed, to show that the expected requests do occur.
enum class Change { library, scope, store };

// A keyring whose read takes a moment, as the Secret Service does while it asks to unlock.
class SlowKeychain : public KeychainBackend {
public:
    // Public, so that a test can plant an entry directly, without a coroutine.
    MemoryKeychain items;
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override
    {
        // This pause suspends publish() before its first request, which lets runToTheEnd() make
        // the change between the start and that request. The strings are parameters by value, so
        // the coroutine's frame keeps them across the pause.
        co_await QCoro::sleepFor(30ms);
        co_return co_await items.read(service, account);
    }
    QCoro::Task<> write(QString service, QString account, QByteArray data) override
    {
        co_await items.write(service, account, data);
    }
    QCoro::Task<> remove(QString service, QString account) override { co_await items.remove(service, account); }
};

// Where an operation waits: for an engine request (the first one of that route after it started),
// right after it started (its first wait is not the engine's), or inside the move of its files.
struct Await {
    // The kind decides who makes the change: the connection in Rig's constructor for request,
    // runToTheEnd() itself for start, and the hook in the volume for move. Method, path and offset
    // matter for request alone.
    enum class Kind { request, start, move };
    QString name;
    Kind kind = Kind::request;
    QByteArray method;
    QString path;
    QString offset; // for "api/images": the page asked for

    // An empty offset accepts any page. With offset 1000, the request for the first page of
    // api/images passes by and the next page matches. The other kinds match no request.
    bool matches(const RecordedRequest &request) const
    {
        if (kind != Kind::request || request.method != method || request.path != path)
            return false;
        return offset.isEmpty() || queryValue(request, QStringLiteral("offset")) == offset;
    }
};

Await onRequest(const QString &name, const QByteArray &method, const QString &path, const QString &offset = {})
{
    // The kind stays at its default, request.
    Await at;
    at.name = name;
    at.method = method;
    at.path = path;
    at.offset = offset;
    return at;
}

Await onLocal(const QString &name, Await::Kind kind)
{
    // Method and path stay empty, since matches() turns this kind away before it looks at them.
    Await at;
    at.name = name;
    at.kind = kind;
    return at;
}

// The one text form in which requests are compared with Operation::acts. An offset of 0 reads like
// none, so the first page is "GET api/images" and the next "GET api/images offset=1000". Other
// query items are dropped.
QString line(const RecordedRequest &request)
{
    QString text = QString::fromLatin1(request.method) + u' ' + request.path;
    const QString offset = queryValue(request, QStringLiteral("offset"));
    if (!offset.isEmpty() && offset != u"0")
        text += QStringLiteral(" offset=") + offset;
    return text;
}

ImageItem rejected(qint64 id, const QString &path, qint64 collection)
{
    ImageItem item = photo(id, path);
    // This decision is what makes the photo a reject; the path names the file that would be moved.
    item.userDecision = QStringLiteral("delete");
    item.collectionId = collection;
    return item;
}

// The reply to a request that starts a job. The job is only queued, so its end has to be learnt
// from later requests.
QJsonObject jobReply(qint64 id)
{
    return wire::encodeObject(job(id, QStringLiteral("queued")));
}

// Declared ahead because the callbacks of Operation take a Rig by reference, while Rig is defined
// after it.
struct Rig;

// One row source for the tests. The position of a wait in `awaits` is what the data rows store,
// and `name` is how they find the operation again.
struct Operation {
    QString name;
    QList<Await> awaits;
    // What the operation would still send once it should have ended ("METHOD path", a trailing
    // "*" for any path below).
    QStringList acts;
    // Runs before the change is armed, so requests sent here cannot trigger it.
    std::function<void(Rig &)> setUp;
    // Gives the task to await, or nothing when the work was started without one; then `ended` has
    // to tell when it is over.
    std::function<std::optional<QCoro::Task<>>(Rig &)> run;
    // Ended: the operation is over (for one nobody can await).
    std::function<bool(Rig &)> ended;
};

// Everything one run needs, built anew for each row. Members are destroyed in reverse order: the
// sheet and the rejects go before the store they work on, and the store before the services and
// the fake engine it was given.
struct Rig {
    FakeEngine fake;
    SupervisorFixture env{fake};
    QTemporaryDir libraries;
    QTemporaryDir folder;
    HookedVolume volume; // the move waits for the change when it is there
    FakeCatalog catalog;
    QueueScript queue;
    std::shared_ptr<SlowKeychain> keychain = std::make_shared<SlowKeychain>();
    std::shared_ptr<FakePhotoLibrary> photoLibrary = std::make_shared<FakePhotoLibrary>();
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<RejectsTrash> rejects;
    std::unique_ptr<ExportSheet> exportSheet;
    // Set by the callback handed to the export sheet.
    bool exportDone = false;
    // The opening of the other library, kept here because makeChange() cannot wait for it.
    std::optional<QCoro::Task<>> opening;

    // The change and where it happens.
    Change change = Change::library;
    std::optional<Await> at;
    // Stays false during setUp, whose requests may use the same routes as the wait.
    bool armed = false;
    // Keeps a second matching request from making the change again, and tells the test that the
    // wait was reached at all.
    bool changed = false;
    // The length of the request log at the change; what follows from this index on came later.
    qsizetype mark = 0;
    std::optional<QString> messageAtChange;

    Rig()
    {
        LibraryStore::Services services = env.services();
        services.trasher = volume.trasher();
        services.keychain = keychain;
        services.photoLibrary = photoLibrary;
        // Finds no faces in any picture, so the scan on this computer can run without a real
        // detector.
        services.faceAnalyser = [](qint64, const QByteArray &, double) { return QList<FaceScanner::Detected>(); };
        store = std::make_unique<LibraryStore>(services);

        catalog.install(fake);
        answerBookmarks(fake);
        queue.serveOn(fake);
        fake.on("GET", QStringLiteral("api/collections"),
                FakeResponse::json(QJsonObject{{QStringLiteral("collections"), QJsonArray()}}));
        // By default any job asked for is already done. The id is the last part of the path:
        // api/jobs/8 answers for job 8.
        fake.onPrefix("GET", QStringLiteral("api/jobs/"), [](const RecordedRequest &request) {
            const qint64 id = request.path.section(u'/', -1).toLongLong();
            Job ended = job(id, QStringLiteral("done"));
            ended.result = QStringLiteral("https://gallery.example/sub");
            return FakeResponse::json(wire::encodeObject(ended));
        });
        // The change is made from within the signal for the arriving request, while the operation
        // is still waiting for its answer.
        QObject::connect(&fake, &FakeEngine::requestReceived, &fake, [this](const RecordedRequest &request) {
            if (armed && !changed && at && at->matches(request))
                makeChange();
        });
    }

    ~Rig()
    {
        // These two work on the store, so they go first. The wait then lets requests still under
        // way finish while the store and the fake are alive; the members are destroyed only after
        // this body.
        rejects.reset();
        exportSheet.reset();
        fake.waitForQuiet();
    }

    QString file(const QString &name) { return volume.file(name); }

    void makeChange()
    {
        changed = true;
        // Taken before the change is made, so requests sent by the change itself are also counted
        // as coming after it.
        mark = fake.requests().size();
        messageAtChange = store->lastMessage();
        switch (change) {
        case Change::library:
            // The engine of the other library never comes up: opening it asks nothing but its health.
            env.health = [] { return SupervisorFixture::unhealthy(); };
            // The call runs to its first suspension here, possibly inside the fake's signal.
            // runToTheEnd() awaits the rest once the operation is over.
            opening.emplace(store->openLibrary(makeLibrary(libraries, QStringLiteral("Other.korimbel"))));
            break;
        case Change::scope:
            // This loads the first page of collection 5. That request is no act of the reject run,
            // whose pattern asks for an offset.
            store->selectCollection(5);
            break;
        case Change::store:
            // Destroys the store while its coroutine is suspended. From here on `store` is null,
            // which the `ended` callbacks and the checks of the test have to allow for.
            store.reset();
            break;
        }
    }

    QStringList sentAfterChange() const
    {
        // The texts have the form that isAct() compares, in the order of arrival.
        QStringList sent;
        const QList<RecordedRequest> all = fake.requests();
        for (qsizetype i = mark; i < all.size(); ++i) {
            // The engine's health and the throttle level say nothing about the work; a throttle
            // sent before the change may come in after it.
            if (all.at(i).path != u"healthz" && all.at(i).path != u"api/throttle")
                sent.append(line(all.at(i)));
        }
        return sent;
    }
};

// ---- The operations ----

Operation rejectRun()
{
    Operation op;
    op.name = QStringLiteral("reject run");
    // A page holds 1000 photos, so offset 1000 is the second page, the first request the run needs
    // for itself.
    op.awaits = {onRequest(QStringLiteral("the rest of the pages"), "GET", QStringLiteral("api/images"), QStringLiteral("1000")),
                 onLocal(QStringLiteral("the move"), Await::Kind::move)};
    // The counts that follow (statistics, collections, albums) are the store's upkeep of a catalog
    // that changed, whatever scope is shown by then.
    op.acts = {QStringLiteral("POST api/images/delete"), QStringLiteral("GET api/images offset=*")};
    op.setUp = [](Rig &r) {
        // Collection 2 has its two rejects on its second page; collection 5, picked meanwhile,
        // has a reject of its own there too.
        for (int i = 1; i <= 1000; ++i) {
            // Ids 1 to 1000 fill the first page of collection 2 and 5001 to 6000 that of
            // collection 5, which puts 1001, 1002 and 6001 beyond offset 1000.
            ImageItem item = photo(i);
            item.collectionId = 2;
            r.catalog.photos.append(item);
            ImageItem other = photo(5000 + i);
            other.collectionId = 5;
            r.catalog.photos.append(other);
        }
        r.catalog.photos.append(rejected(1001, r.file(QStringLiteral("a.jpg")), 2));
        r.catalog.photos.append(rejected(1002, r.file(QStringLiteral("b.jpg")), 2));
        r.catalog.photos.append(rejected(6001, r.file(QStringLiteral("other.jpg")), 5));
        r.fake.on("POST", QStringLiteral("api/images/delete"), FakeResponse::json(QJsonObject{{"deleted", 2}}));
        r.store->selectCollection(2);
        // The run has to start with just the first page in the store and nothing loading;
        // otherwise the request for offset 1000 might not be its own.
        QVERIFY(eventually([&] { return r.store->images().size() == 1000 && !r.store->imagesPending(); }));
        r.rejects = std::make_unique<RejectsTrash>(r.store.get(), nullptr);
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.rejects->run(); };
    return op;
}

Operation trash()
{
    Operation op;
    op.name = QStringLiteral("trash");
    // The files move first and the catalog follows, so a change during the move must keep the
    // catalog request from being sent.
    op.awaits = {onLocal(QStringLiteral("the move"), Await::Kind::move),
                 onRequest(QStringLiteral("the catalog"), "POST", QStringLiteral("api/images/delete"))};
    op.acts = {QStringLiteral("POST api/images/delete")};
    op.setUp = [](Rig &r) {
        // A refused catalog change would be reported: it must not be, once the work is over.
        r.fake.on("POST", QStringLiteral("api/images/delete"), FakeResponse::error(QStringLiteral("locked"), 500));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        const QList<ImageItem> photos{photo(1, r.file(QStringLiteral("a.jpg"))), photo(2, r.file(QStringLiteral("b.jpg")))};
        // The store and the photos are passed as parameters instead of captures: the lambda object
        // is a temporary that is gone before the coroutine resumes, while parameters live in its
        // frame. Awaiting inside also gives run() a plain Task<>, whatever trashPhotos() yields.
        return [](LibraryStore *store, QList<ImageItem> items) -> QCoro::Task<> { co_await store->trashPhotos(items); }(
            r.store.get(), photos);
    };
    return op;
}

Operation restore()
{
    Operation op;
    op.name = QStringLiteral("restore");
    // Putting the files back runs on a pool thread that may be done before the wait begins: the
    // rows start at the re-index.
    op.awaits = {onRequest(QStringLiteral("the re-index"), "POST", QStringLiteral("api/reindex")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs")),
                 onRequest(QStringLiteral("the duplicates"), "GET", QStringLiteral("api/dedup/report"))};
    // The groups are asked for after the report, so a change at the last wait shows up as a
    // missing request for them.
    op.acts = {QStringLiteral("POST api/reindex"), QStringLiteral("GET api/jobs"), QStringLiteral("GET api/dedup/groups")};
    op.setUp = [](Rig &r) {
        const QString location = r.file(QStringLiteral("trashed.jpg"));
        // The pair names the place the file came from and then where it lies now. The next line
        // creates the folder it goes back to.
        r.store->setLastTrashRestore({{r.volume.folder.filePath(QStringLiteral("back/a.jpg")), location}});
        QDir().mkpath(r.volume.folder.filePath(QStringLiteral("back")));
        r.fake.on("POST", QStringLiteral("api/reindex"), FakeResponse::json(jobReply(5)));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.store->restoreFromTrash(); };
    return op;
}

Operation keepOnly()
{
    Operation op;
    op.name = QStringLiteral("keep only");
    op.awaits = {onRequest(QStringLiteral("the keep"), "POST", QStringLiteral("api/dedup/mark")),
                 onRequest(QStringLiteral("the report"), "GET", QStringLiteral("api/dedup/report"))};
    // An undisturbed run marks at least twice, as runsToItsEndWhenNothingChanges() checks. A
    // change at the first mark therefore has to stop the others.
    op.acts = {QStringLiteral("POST api/dedup/mark")};
    op.setUp = [](Rig &r) { r.fake.on("POST", QStringLiteral("api/dedup/mark"), FakeResponse::empty(200)); };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        DupMember a, b, c;
        a.fileId = 1;
        b.fileId = 2;
        c.fileId = 3;
        return r.store->keepOnly(1, {a, b, c});
    };
    return op;
}

Operation forgetDeletedFiles()
{
    Operation op;
    op.name = QStringLiteral("forget deleted files");
    op.awaits = {onRequest(QStringLiteral("the catalog"), "POST", QStringLiteral("api/images/delete")),
                 onRequest(QStringLiteral("the report"), "GET", QStringLiteral("api/dedup/report"))};
    // The report is both a wait and an act: a change at the catalog request must prevent it, and a
    // change at the report must prevent the groups.
    op.acts = {QStringLiteral("GET api/dedup/report"), QStringLiteral("GET api/dedup/groups")};
    op.setUp = [](Rig &r) {
        // Plants the id for the same path that run() passes.
        r.store->setPendingDupIDByPath({{QStringLiteral("/v/a.jpg"), 7}});
        r.fake.on("POST", QStringLiteral("api/images/delete"), FakeResponse::json(QJsonObject{{"deleted", 1}}));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        return r.store->forgetDeletedFiles({QStringLiteral("/v/a.jpg")}, {});
    };
    return op;
}

Operation publish()
{
    Operation op;
    op.name = QStringLiteral("publish");
    // The first wait is for the keyring, which the engine does not see, so the change is made
    // right after the start, during the pause of SlowKeychain.
    op.awaits = {onLocal(QStringLiteral("the keyring"), Await::Kind::start),
                 onRequest(QStringLiteral("the request"), "POST", QStringLiteral("api/web-publish")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs")),
                 onRequest(QStringLiteral("the job"), "GET", QStringLiteral("api/jobs/7"))};
    op.acts = {QStringLiteral("POST api/web-publish"), QStringLiteral("GET api/jobs/7")};
    op.setUp = [](Rig &r) {
        // The server comes from the settings and the token from the keyring; both are in place so
        // that the run gets as far as its request.
        r.store->defaults().setValue(QStringLiteral("publishServerURL"), QStringLiteral("https://gallery.example"));
        r.keychain->items.plant(Keychain::service, Keychain::publishToken, "secret");
        r.fake.on("POST", QStringLiteral("api/web-publish"), FakeResponse::json(jobReply(7)));
        // A job that ended failed is reported: once the work is over it must not be.
        r.fake.on("GET", QStringLiteral("api/jobs/7"), [](const RecordedRequest &) {
            return FakeResponse::json(wire::encodeObject(failedJob(7, QStringLiteral("no space"))));
        });
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        // The store is a parameter for the same reason as in trash(). The arguments are named
        // locals of this coroutine, so they stay alive until publish() has ended.
        return [](LibraryStore *store) -> QCoro::Task<> {
            const QList<qint64> ids{1, 2};
            const QString subdomain = QStringLiteral("sub");
            const QString title = QStringLiteral("Trip");
            const QString none;
            co_await store->publish(ids, subdomain, title, false, none, false, none);
        }(r.store.get());
    };
    return op;
}

Operation backup()
{
    Operation op;
    op.name = QStringLiteral("backup");
    op.awaits = {onRequest(QStringLiteral("the export"), "POST", QStringLiteral("api/export")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs")),
                 onRequest(QStringLiteral("the job"), "GET", QStringLiteral("api/jobs/8"))};
    // The backup's own request is not listed, but isAct() would count a second one anyway, as it
    // is no GET.
    op.acts = {QStringLiteral("GET api/jobs"), QStringLiteral("GET api/jobs/8")};
    op.setUp = [](Rig &r) { r.fake.on("POST", QStringLiteral("api/export"), FakeResponse::json(jobReply(8))); };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        // Collection 4 is fixed in the call and not taken from the scope shown;
        // aBackupGoesOnWhileTheUserBrowses() relies on that.
        return r.store->backup(LibraryStore::BackupScope::collection(4), QStringLiteral("Trip"),
                               LibraryStore::BackupMode::cached, r.folder.path());
    };
    return op;
}

Operation lock()
{
    Operation op;
    op.name = QStringLiteral("lock");
    op.awaits = {onRequest(QStringLiteral("the request"), "POST", QStringLiteral("api/collections/4/lock")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs"))};
    // Both follow the lock request: the new job is looked up in the queue, and the collections are
    // loaded again.
    op.acts = {QStringLiteral("GET api/jobs"), QStringLiteral("GET api/collections")};
    op.setUp = [](Rig &r) {
        r.fake.on("POST", QStringLiteral("api/collections/4/lock"), FakeResponse::json(jobReply(9)));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.store->lockCollection(4, QStringLiteral("pw")); };
    return op;
}

Operation unlock()
{
    Operation op;
    op.name = QStringLiteral("unlock");
    op.awaits = {onRequest(QStringLiteral("the request"), "POST", QStringLiteral("api/collections/4/unlock")),
                 onRequest(QStringLiteral("the reload"), "GET", QStringLiteral("api/collections"))};
    // After an unlock the collections are read again and then photos, so a change at either wait
    // must cut off what comes next.
    op.acts = {QStringLiteral("GET api/collections"), QStringLiteral("GET api/images")};
    op.setUp = [](Rig &r) {
        r.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(200));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        // Wrapped so that run() can hand back a plain Task<>; the store is a parameter and so
        // outlasts the lambda object.
        return [](LibraryStore *store) -> QCoro::Task<> { co_await store->unlockCollection(4, QStringLiteral("pw")); }(
            r.store.get());
    };
    return op;
}

QCoro::Task<QList<qint64>> albumPhotos(QUrl engine)
{
    // The client is a temporary, but it lives until the end of the full expression and so across
    // the co_await.
    co_return co_await EngineClient(engine).albumFileIDs(3);
}

Operation exportPhotos()
{
    Operation op;
    op.name = QStringLiteral("export");
    op.awaits = {onRequest(QStringLiteral("the photos"), "GET", QStringLiteral("api/albums/3/file-ids")),
                 onRequest(QStringLiteral("the export"), "POST", QStringLiteral("api/export")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs"))};
    op.acts = {QStringLiteral("POST api/export"), QStringLiteral("GET api/jobs")};
    op.setUp = [](Rig &r) {
        r.fake.on("GET", QStringLiteral("api/albums/3/file-ids"), FakeResponse::json(QJsonObject{{"file_ids", QJsonArray{1, 2}}}));
        r.fake.on("POST", QStringLiteral("api/export"), FakeResponse::json(jobReply(8)));
        // Read once, before the change, so the sheet keeps asking the engine of the library it was
        // opened for.
        const QUrl engine = r.store->engineBaseURL();
        r.exportSheet = std::make_unique<ExportSheet>(*r.store, QStringLiteral("Trip"), [engine] { return albumPhotos(engine); },
                                                      [&r] { r.exportDone = true; });
        const QString dest = r.folder.path();
        // Stands in for the folder dialog and answers at once with the temporary folder. The
        // choice has to be made before startExport() is called.
        r.exportSheet->setFolderChooser([dest](const QString &, const QString &) { return std::optional<QString>(dest); });
        r.exportSheet->chooseFolder();
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        // Starting the export gives nothing to await. The sheet's callback marks the end, and it
        // is waited for after a change as well.
        r.exportSheet->startExport();
        return std::nullopt;
    };
    op.ended = [](Rig &r) { return r.exportDone; };
    return op;
}

Operation import()
{
    Operation op;
    op.name = QStringLiteral("import");
    // In the order in which the import reaches them, so a change at one wait must suppress the
    // acts belonging to the later ones.
    op.awaits = {onRequest(QStringLiteral("the known photos"), "GET", QStringLiteral("api/sources/applephotos")),
                 onRequest(QStringLiteral("the first batch"), "POST", QStringLiteral("api/sources")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs")),
                 onRequest(QStringLiteral("the job"), "GET", QStringLiteral("api/jobs/11")),
                 onRequest(QStringLiteral("the labels"), "POST", QStringLiteral("api/source-refs"))};
    op.acts = {QStringLiteral("POST api/sources"), QStringLiteral("POST api/reindex"), QStringLiteral("GET api/jobs/11"),
               QStringLiteral("POST api/source-refs"), QStringLiteral("GET api/images")};
    op.setUp = [](Rig &r) {
        // Two assets, and the engine answers below that it knows none, so both are new and a batch
        // is sent.
        r.photoLibrary->assets = {QStringLiteral("A/1"), QStringLiteral("A/2")};
        r.fake.on("GET", QStringLiteral("api/sources/applephotos"), FakeResponse::json(QJsonObject{{"ids", QJsonArray()}}));
        r.fake.on("POST", QStringLiteral("api/sources"), FakeResponse::json(jobReply(11)));
        r.fake.on("POST", QStringLiteral("api/source-refs"), FakeResponse::empty(204));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> {
        r.store->importFromApplePhotos(r.folder.path());
        return std::nullopt;
    };
    // The import runs as a task of the store, so it is over when that task or the store itself is
    // gone.
    op.ended = [](Rig &r) { return !r.store || !r.store->cloudImportTask(); };
    return op;
}

// The flag decides which way runFaceScan() goes: with true the engine is asked to scan, with false
// the photos are read and examined on this computer.
QJsonObject facesStatus(bool engineRecognition)
{
    return QJsonObject{{"faces", 0}, {"scanned", false}, {"engine_recognition", engineRecognition}};
}

Operation faceScan()
{
    Operation op;
    op.name = QStringLiteral("face scan");
    op.awaits = {onRequest(QStringLiteral("the face status"), "GET", QStringLiteral("api/faces/status")),
                 onRequest(QStringLiteral("the scan"), "POST", QStringLiteral("api/faces/scan")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs"))};
    // The persons are read and consolidated only after the scan, so these must be missing
    // whichever wait the change hits.
    op.acts = {QStringLiteral("POST api/faces/scan"), QStringLiteral("GET api/jobs"), QStringLiteral("GET api/persons"),
               QStringLiteral("POST api/persons/consolidate")};
    op.setUp = [](Rig &r) {
        r.fake.on("GET", QStringLiteral("api/faces/status"), FakeResponse::json(facesStatus(true)));
        r.fake.on("POST", QStringLiteral("api/faces/scan"), FakeResponse::json(jobReply(12)));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.store->runFaceScan(std::nullopt); };
    return op;
}

Operation faceScanOnDevice()
{
    Operation op;
    op.name = QStringLiteral("face scan on this computer");
    op.awaits = {onRequest(QStringLiteral("the face status"), "GET", QStringLiteral("api/faces/status")),
                 onRequest(QStringLiteral("the photos"), "GET", QStringLiteral("api/images"))};
    // The slash before the * matters: it covers requests below api/images/ for single photos, but
    // not the listing "GET api/images", which is the wait itself.
    op.acts = {QStringLiteral("GET api/images/*"), QStringLiteral("POST api/faces/import"), QStringLiteral("GET api/persons")};
    op.setUp = [](Rig &r) {
        r.catalog.photos = {photo(1), photo(2)};
        r.fake.on("GET", QStringLiteral("api/faces/status"), FakeResponse::json(facesStatus(false)));
        r.fake.on("POST", QStringLiteral("api/faces/import"), FakeResponse::json(QJsonObject{{"imported", 0}}));
    };
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.store->runFaceScan(std::nullopt); };
    return op;
}

Operation duplicateScan()
{
    Operation op;
    op.name = QStringLiteral("duplicate scan");
    op.awaits = {onRequest(QStringLiteral("the scan"), "POST", QStringLiteral("api/dedup/scan")),
                 onRequest(QStringLiteral("the queue"), "GET", QStringLiteral("api/jobs"))};
    op.acts = {QStringLiteral("GET api/jobs"), QStringLiteral("GET api/dedup/report"), QStringLiteral("GET api/dedup/groups")};
    op.setUp = [](Rig &r) { r.fake.on("POST", QStringLiteral("api/dedup/scan"), FakeResponse::json(jobReply(13))); };
    // The returned task and the store's dedupTask() are both waited for, since the one may end
    // before the other.
    op.run = [](Rig &r) -> std::optional<QCoro::Task<>> { return r.store->startDuplicateScan(std::nullopt); };
    op.ended = [](Rig &r) { return !r.store || !r.store->dedupTask(); };
    return op;
}

QList<Operation> operations()
{
    // Built anew at each call. An operation left out here gets no rows and cannot be found by
    // operation().
    return {rejectRun(), trash(), restore(), keepOnly(), forgetDeletedFiles(), publish(), backup(), lock(),
            unlock(), exportPhotos(), import(), faceScan(), faceScanOnDevice(), duplicateScan()};
}

std::optional<Operation> operation(const QString &name)
{
    // Data rows carry just the name, as an Operation is made of callbacks. The callers use the
    // result without checking it, so a row's name has to be one of those in operations().
    for (const Operation &op : operations()) {
        if (op.name == name)
            return op;
    }
    return std::nullopt;
}

bool isAct(const Operation &op, const QString &sent)
{
    // Without a * the whole text has to agree: "GET api/jobs" does not cover "GET api/jobs/8".
    // With one, the rest is a prefix: "GET api/images offset=*" covers offset=1000 but not the
    // first page.
    for (const QString &act : op.acts) {
        if (act.endsWith(u'*') ? sent.startsWith(act.chopped(1)) : sent == act)
            return true;
    }
    // Anything that changes the engine's catalog is an act, whatever the operation.
    return !sent.startsWith(QStringLiteral("GET "));
}

// Runs the operation with the change armed at its await, to its end.
void runToTheEnd(Rig &r, const Operation &op, const Await &at, Change change)
{
    op.setUp(r);
    // Requests from the preparation have to be through before the change is armed, or one of them
    // could set it off.
    r.fake.waitForQuiet();
    r.change = change;
    r.at = at;
    r.armed = true;
    if (at.kind == Await::Kind::move)
        r.volume.duringTheMove = [&r] { r.makeChange(); };
    // The call itself runs the operation up to its first suspension, so the hook for the move has
    // to be in place by now.
    std::optional<QCoro::Task<>> task = op.run(r);
    // The operation is now suspended in its first wait, and the change falls into it.
    if (at.kind == Await::Kind::start)
        r.makeChange();
    if (task)
        await(std::move(*task));
    // Comes after the task, as an operation may have both. A failure here leaves just this helper,
    // which is why the caller looks at currentTestFailed().
    if (op.ended)
        QVERIFY(eventually([&] { return op.ended(r); }));
    // Asks for a longer quiet, so that a request sent late is in the log before anyone judges it.
    r.fake.waitForQuiet(150);
    // The other library's opening is awaited last, so it cannot hold up the operation under test.
    if (r.opening)
        await(std::move(*r.opening));
    r.fake.waitForQuiet();
}

} // namespace

class ConfirmedWorkTest : public QObject {
    Q_OBJECT
private slots:
    void endsQuietlyOnceItsLibraryOrScopeIsGone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("await");
        QTest::addColumn<int>("change");
        // One row for each wait and each change that applies. The reject run has 2 waits and 3
        // changes, so 6 rows; the export has 3 waits and takes the library change alone, so 3.
        for (const Operation &op : operations()) {
            for (int i = 0; i < op.awaits.size(); ++i) {
                for (const Change change : {Change::library, Change::store, Change::scope}) {
                    // The scope is the one the user confirmed only for the photos shown; the store
                    // outlives the window's sheets.
                    if (change == Change::scope && op.name != u"reject run")
                        continue;
                    if (change == Change::store && op.name == u"export")
                        continue;
                    const char *what = change == Change::library ? "another library" : change == Change::store ? "store gone" : "another scope";
                    // Gives names such as "trash, at the move: another library".
                    const QString row = op.name + QStringLiteral(", at ") + op.awaits.at(i).name + QStringLiteral(": ") +
                                        QString::fromLatin1(what);
                    QTest::newRow(row.toUtf8().constData()) << op.name << i << int(change);
                }
            }
        }
    }
    void endsQuietlyOnceItsLibraryOrScopeIsGone()
    {
        QFETCH(QString, name);
        QFETCH(int, await);
        QFETCH(int, change);
        const Operation op = *operation(name);
        Rig r;
        runToTheEnd(r, op, op.awaits.at(await), Change(change));
        // A failed check inside runToTheEnd() returns from that function only, so the test has to
        // stop here by itself.
        if (QTest::currentTestFailed())
            return;
        // If the wait was not reached, mark is still 0 and the whole run would be judged as if it
        // came after a change.
        QVERIFY2(r.changed, "the await was never reached");

        QStringList acts;
        for (const QString &sent : r.sentAfterChange()) {
            if (isAct(op, sent))
                acts.append(sent);
        }
        // Files that left their place before the user picked another scope leave the catalog too:
        // it is the same library, and the move was the one the user confirmed.
        const bool movedBeforeTheChange = name == u"reject run" && op.awaits.at(await).kind == Await::Kind::move;
        if (movedBeforeTheChange && Change(change) == Change::scope) {
            QCOMPARE(acts, QStringList{QStringLiteral("POST api/images/delete")});
            // The ids are those of collection 2, though collection 5 with its reject 6001 is the
            // one shown by now.
            QCOMPARE(r.fake.requestsTo("POST", QStringLiteral("api/images/delete")).constFirst().json().value("ids").toArray(),
                     (QJsonArray{1001, 1002}));
        } else {
            // Joined into one text, so that a failure prints the requests that should not have
            // been sent.
            QCOMPARE(acts.join(u'\n'), QString());
        }
        // Neither a success nor an error may be reported after the change. The refused catalog
        // request in trash() and the failed job in publish() are there to provoke one.
        if (r.store)
            QCOMPARE(r.store->lastMessage(), r.messageAtChange);
        // Only for a change at the unlock request itself; at the second wait the engine has
        // already granted the unlock.
        if (r.store && name == u"unlock" && await == 0)
            QVERIFY(!r.store->unlockedCollections().contains(4));
        if (r.store && name == u"lock")
            QVERIFY(!r.store->unlockedCollections().contains(4));
        if (name == u"reject run") {
            // The other scope's reject never moves; neither do this scope's before their move.
            QVERIFY(QFile::exists(r.volume.folder.filePath(QStringLiteral("other.jpg"))));
            // With the change at the second page nothing has been moved yet, so a confirmed reject
            // is still in its place too.
            if (op.awaits.at(await).kind == Await::Kind::request && op.awaits.at(await).path == u"api/images")
                QVERIFY(QFile::exists(r.volume.folder.filePath(QStringLiteral("a.jpg"))));
        }
        // No exported photo may be left behind in the destination. A folder that was not created
        // also lists as empty.
        if (name == u"import")
            QVERIFY(QDir(QDir(r.folder.path()).filePath(QStringLiteral("Apple Photos"))).entryList(QDir::Files).isEmpty());
    }

    // Each operation runs to its end when nothing changes: the acts the rows above look for are
    // really its own.
    void runsToItsEndWhenNothingChanges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("someActs");
        // The lists name a few requests and not the whole run. The album counts here are the
        // store's upkeep after a catalog change.
        QTest::newRow("reject run") << QStringLiteral("reject run")
                                    << QStringList{"GET api/images offset=1000", "POST api/images/delete", "GET api/albums"};
        QTest::newRow("restore") << QStringLiteral("restore") << QStringList{"POST api/reindex", "GET api/dedup/groups"};
        // Named twice on purpose: the test counts, so at least two such requests have to be sent.
        QTest::newRow("keep only") << QStringLiteral("keep only") << QStringList{"POST api/dedup/mark", "POST api/dedup/mark"};
        QTest::newRow("publish") << QStringLiteral("publish") << QStringList{"POST api/web-publish", "GET api/jobs/7"};
        QTest::newRow("import") << QStringLiteral("import") << QStringList{"POST api/sources", "POST api/source-refs"};
        QTest::newRow("face scan on this computer") << QStringLiteral("face scan on this computer")
                                                    << QStringList{"POST api/faces/import"};
    }
    void runsToItsEndWhenNothingChanges()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, someActs);
        const Operation op = *operation(name);
        Rig r;
        Await never;
        // No request has this method, and the kind is request, so neither the hook nor the start
        // makes the change. The Change passed below is therefore not used.
        never.method = "NONE";
        runToTheEnd(r, op, never, Change::library);
        QStringList sent;
        for (const RecordedRequest &request : r.fake.requests())
            sent.append(line(request));
        // Compares counts: an act listed twice must have been sent at least twice, while further
        // requests do no harm.
        for (const QString &act : someActs)
            QVERIFY2(sent.count(act) >= someActs.count(act), qPrintable(act));
    }

    // A backup is of the collection it was given: browsing another one meanwhile changes nothing
    // of it.
    void aBackupGoesOnWhileTheUserBrowses()
    {
        const Operation op = backup();
        Rig r;
        // The first wait is the export request. There the user picks collection 5 while the backup
        // is of collection 4.
        runToTheEnd(r, op, op.awaits.at(0), Change::scope);
        QVERIFY(r.changed);
        // Asking for job 8 after the change shows that the backup was still being followed, and
        // the message below that its end was reported.
        QVERIFY(r.sentAfterChange().contains(QStringLiteral("GET api/jobs/8")));
        QCOMPARE(r.store->lastMessage(), std::optional<QString>(QStringLiteral("Backed up cached copies of \u201CTrip\u201D.")));
    }
};

KORIMBEL_TEST_MAIN(ConfirmedWorkTest)
#include "tst_confirmedwork.moc"
