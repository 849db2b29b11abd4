// Collections, albums and smart collections: requests, reloads, selection fixes and messages.
#include "LibraryLists.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>

#include <utility>

using testing::await;
using testing::eventually;
using testing::album;
using testing::collection;
using testing::smart;
using testing::StoreFixture;

namespace {

// The text the store puts after its own words when the engine answers 500. The error's own text
// ("no" in these tests) does not show up in it.
const QString engineRefusal = QStringLiteral("Engine returned HTTP 500");
// A keyed write the engine refuses; a server error instead would leave it unconfirmed, to be read
// back (tst_keptwrites).
const QString writeRefusal = QStringLiteral("Engine returned HTTP 409");

// A store on a fake engine that serves the three lists as the test keeps them; every list read can
// be made to fail.
struct CollectionsFixture {
    // The order of the members matters: the fixture takes the engine's address and the store is
    // made by the fixture, so each must exist before the next. They are destroyed the other way
    // round, after the destructor's body has waited for the open requests.
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    // These are the lists as the engine has them, not as the store shows them. A handler may
    // change them while it answers a write; the store sees the change only through a reload, so
    // comparing the two shows that a reload took place.
    QList<Album> albums;
    QList<PhotoCollection> collections;
    QList<SmartCollection> smartCollections;
    bool listsFail = false;
    // While set, the next list read is answered as the lists stand when it comes in, and held
    // until the gate opens.
    QPointer<AnswerGate> holdNextRead;

    FakeResponse held(const FakeResponse &response)
    {
        // A QPointer also turns null when its gate is destroyed, so a gate that went out of scope
        // is never touched here.
        if (!holdNextRead)
            return response;
        // The gate is taken away as it is used, so one read is held and the next passes freely.
        // Tests that let a newer read overtake an older one depend on this.
        AnswerGate *gate = std::exchange(holdNextRead, nullptr);
        return response.heldBy(*gate);
    }

    CollectionsFixture()
    {
        engine.on("GET", QStringLiteral("api/albums"), [this](const RecordedRequest &) {
            // The failing branch doesn't go through held(), so a refused read leaves a waiting
            // gate in place for the next good one.
            return listsFail ? FakeResponse::error(QStringLiteral("down"), 500)
                             : held(FakeResponse::json(testing::albumsReply(albums)));
        });
        engine.on("GET", QStringLiteral("api/collections"), [this](const RecordedRequest &) {
            return listsFail ? FakeResponse::error(QStringLiteral("down"), 500)
                             : held(FakeResponse::json(testing::collectionsReply(collections)));
        });
        engine.on("GET", QStringLiteral("api/smart-collections"), [this](const RecordedRequest &) {
            return listsFail ? FakeResponse::error(QStringLiteral("down"), 500)
                             : held(FakeResponse::json(testing::smartCollectionsReply(smartCollections)));
        });
        // Selecting an album or collection makes the store read photos. An empty page keeps those
        // reads from failing and leaving a message in tests that are not about photos.
        engine.on("GET", QStringLiteral("api/images"),
                  FakeResponse::json(QJsonObject{{QStringLiteral("count"), 0}, {QStringLiteral("images"), QJsonArray()}}));
    }

    // The writes in the order sent, each as method and path, for example "DELETE api/albums/3".
    // Comparing the whole list also shows that no other write went out.
    QList<QByteArray> changes() const
    {
        QList<QByteArray> result;
        for (const RecordedRequest &request : engine.requests()) {
            if (request.method != "GET")
                result.append(request.method + ' ' + request.path.toUtf8());
        }
        return result;
    }

    int reads(const QString &path) const { return engine.count("GET", path); }

    // The tasks an operation leaves running (a scope's reload, the background reads of a reconnect)
    // finish before the store goes.
    ~CollectionsFixture() { waitForQuiet(); }

    void waitForQuiet() { engine.waitForQuiet(); }

    // Waits for the reloads that selecting a scope starts by itself, then forgets every request.
    void settle()
    {
        // The wait has to come before the clearing, or a late reload would be counted among the
        // requests of the operation under test.
        waitForQuiet();
        engine.clearRequests();
    }
};

} // namespace

// Most tests look at the body sent, the lists read again and the message left. The rules differ by
// operation: a refused rename of an album or smart collection is silent and still reloads its
// list, while a refused rename of a collection is reported and reloads nothing.
class CollectionsTest : public QObject {
    Q_OBJECT
private slots:
    // A drop starts these without waiting: the store can go while the engine still answers.
    void anAdditionToAnAlbumOutlivingTheStoreTouchesNothing_data()
    {
        QTest::addColumn<bool>("wholeCollection");
        QTest::addColumn<bool>("fails");
        QTest::newRow("photos") << false << false;
        QTest::newRow("photos, refused") << false << true;
        QTest::newRow("collection") << true << false;
        QTest::newRow("collection, refused") << true << true;
    }
    void anAdditionToAnAlbumOutlivingTheStoreTouchesNothing()
    {
        QFETCH(bool, wholeCollection);
        QFETCH(bool, fails);
        CollectionsFixture f;
        AnswerGate reply;
        const FakeResponse answer = fails ? FakeResponse::error(QStringLiteral("no"), 500)
                                          : FakeResponse::json(QJsonObject{{QStringLiteral("added"), 1}});
        f.engine.on("POST", QStringLiteral("api/albums/3/files"), answer.heldBy(reply));
        if (wholeCollection)
            f.store->addCollectionToAlbum(3, 5);
        else
            f.store->addToAlbum(3, {12, 40});
        // The store may go only once the request is in. If it went earlier, the test would not
        // cover a reply that arrives for a store already destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(f.engine.count("POST", QStringLiteral("api/albums/3/files")), 1, testing::hangGuardMs);
        f.store.reset();
        // The reply comes and is decoded after the store is gone (the sanitizer build checks it).
        reply.open();
        // There is no result left to compare. The wait gives the reply time to be handled, and the
        // test passes if nothing goes wrong meanwhile.
        QTest::qWait(500);
    }

    // ---- Names ----

    void blankNamesSendNothing_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("name");
        // Six operations with three names each give 18 rows. The numbers are the cases of the
        // switch in the test, and a number without a case would send nothing and so pass without
        // testing anything.
        for (const auto &[operation, label] : {std::pair{0, "create album"}, std::pair{1, "album from photos"},
                                               std::pair{2, "rename album"}, std::pair{3, "rename smart collection"},
                                               std::pair{4, "rename collection"}, std::pair{5, "create collection"}}) {
            QTest::addRow("%s, spaces", label) << operation << "   ";
            QTest::addRow("%s, line breaks and tabs", label) << operation << "\n\t \r\n";
            QTest::addRow("%s, empty", label) << operation << "";
        }
    }

    void blankNamesSendNothing()
    {
        QFETCH(int, operation);
        QFETCH(QString, name);
        CollectionsFixture f;
        LibraryStore &store = *f.store;
        switch (operation) {
        // The type of the second argument picks the overload: an optional id is the parent of an
        // empty album, a list of ids is the photos to put in a new top-level one. An untyped empty
        // value would hide which one is meant.
        case 0: await(store.createAlbum(name, std::optional<qint64>())); break;
        case 1: await(store.createAlbum(name, QList<qint64>{1, 2})); break;
        case 2: await(store.renameAlbum(4, name)); break;
        case 3: await(store.renameSmartCollection(4, name)); break;
        case 4: await(store.renameCollection(4, name)); break;
        case 5: await(store.createCollection(name, std::nullopt)); break;
        }
        QVERIFY(f.engine.requests().isEmpty());
        // A blank name is dropped without a word; it is not treated as a failure.
        QCOMPARE(store.lastMessage(), std::nullopt);
    }

    // ---- Albums ----

    void createAlbumSendsTheTrimmedNameAndSelectsTheNewAlbum_data()
    {
        QTest::addColumn<std::optional<qint64>>("parent");
        QTest::addColumn<int>("sentParent");
        // An album without a parent is sent with parent_id 0, not with the key left out.
        QTest::newRow("top level") << std::optional<qint64>() << 0;
        QTest::newRow("under an album") << std::optional<qint64>(3) << 3;
    }

    void createAlbumSendsTheTrimmedNameAndSelectsTheNewAlbum()
    {
        QFETCH(std::optional<qint64>, parent);
        QFETCH(int, sentParent);
        CollectionsFixture f;
        // The album joins the engine's list before the answer goes out, so the reload after the
        // creation already finds album 12.
        f.engine.on("POST", QStringLiteral("api/albums"), [&f](const RecordedRequest &) {
            f.albums.append(album(12, QStringLiteral("Trip")));
            return FakeResponse::json(QJsonObject{{QStringLiteral("id"), 12}});
        });
        // A collection is selected first so that the later check means something: selecting the
        // new album has to clear the selected collection.
        f.store->setSelectedCollectionID(5);
        f.settle();

        await(f.store->createAlbum(QStringLiteral("  Trip\n"), parent));
        const RecordedRequest create = f.engine.requestsTo("POST", QStringLiteral("api/albums")).value(0);
        QCOMPARE(create.json(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("Trip")},
                                             {QStringLiteral("parent_id"), sentParent}}));
        QCOMPARE(f.store->albums(), QList<Album>{album(12, QStringLiteral("Trip"))});
        QCOMPARE(f.store->selectedAlbumID(), std::optional<qint64>(12));
        QCOMPARE(f.store->selectedCollectionID(), std::nullopt);
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }

    void createAlbumWithoutAnIdSelectsNothing()
    {
        CollectionsFixture f;
        // The engine accepts the request, but its body is no JSON and holds no id. That still
        // counts as created, so the albums are read again; there is just no album to select.
        f.engine.on("POST", QStringLiteral("api/albums"), FakeResponse::raw("created"));
        await(f.store->createAlbum(QStringLiteral("Trip"), std::optional<qint64>()));
        QCOMPARE(f.reads(QStringLiteral("api/albums")), 1);
        QCOMPARE(f.store->selectedAlbumID(), std::nullopt);
    }

    void aRefusedCreationIsReportedAndNothingReloads()
    {
        CollectionsFixture f;
        f.engine.on("POST", QStringLiteral("api/albums"), FakeResponse::error(QStringLiteral("no"), 409));
        f.engine.on("POST", QStringLiteral("api/collections"), FakeResponse::error(QStringLiteral("no"), 409));

        await(f.store->createAlbum(QStringLiteral("Trip"), std::optional<qint64>()));
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't create album: ") + writeRefusal));
        // The next call is expected to leave the same text. Closing the first message makes sure
        // that the second one was really set anew.
        f.store->closeLastMessage();
        await(f.store->createAlbum(QStringLiteral("Trip"), QList<qint64>{1}));
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't create album: ") + writeRefusal));
        await(f.store->createCollection(QStringLiteral("Shoot"), 2));
        QCOMPARE(f.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't create collection: ") + writeRefusal));

        QCOMPARE(f.reads(QStringLiteral("api/albums")), 0);
        QCOMPARE(f.reads(QStringLiteral("api/collections")), 0);
        // Without an id from the creation, the photos must not be sent on to an album numbered 0.
        QCOMPARE(f.engine.count("POST", QStringLiteral("api/albums/0/files")), 0);
    }

    void albumFromPhotosReportsThePhotosChosen_data()
    {
        QTest::addColumn<QList<qint64>>("photos");
        QTest::addColumn<bool>("addFails");
        QTest::addColumn<QString>("message");
        // The number is that of the photos chosen, not of those the engine says it added: the fake
        // answers 1 in each row, and the line still says 3.
        QTest::newRow("three") << QList<qint64>{4, 5, 6} << false << "Created \u201CTrip\u201D with 3 photos.";
        QTest::newRow("one") << QList<qint64>{4} << false << "Created \u201CTrip\u201D with 1 photo.";
        // The album is made; that the photos are not in it is said.
        QTest::newRow("adding fails") << QList<qint64>{4, 5, 6} << true
                                      << "Created \u201CTrip\u201D, but couldn't add the photos: Engine returned HTTP 409";
        QTest::newRow("none") << QList<qint64>{} << false << "Created \u201CTrip\u201D with 0 photos.";
    }

    void albumFromPhotosReportsThePhotosChosen()
    {
        QFETCH(QList<qint64>, photos);
        QFETCH(bool, addFails);
        QFETCH(QString, message);
        CollectionsFixture f;
        f.engine.on("POST", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{QStringLiteral("id"), 9}}));
        f.engine.on("POST", QStringLiteral("api/albums/9/files"),
                    addFails ? FakeResponse::error(QStringLiteral("no"), 409)
                             : FakeResponse::json(QJsonObject{{QStringLiteral("added"), 1}}));

        await(f.store->createAlbum(QStringLiteral(" Trip "), photos));
        QCOMPARE(f.engine.requestsTo("POST", QStringLiteral("api/albums")).value(0).json().value(QStringLiteral("parent_id")),
                 QJsonValue(0));
        const auto adds = f.engine.requestsTo("POST", QStringLiteral("api/albums/9/files"));
        // An empty choice skips the second request, though the message still tells of 0 photos.
        QCOMPARE(adds.size(), photos.isEmpty() ? 0 : 1);
        if (!photos.isEmpty()) {
            QJsonArray ids;
            for (qint64 id : photos)
                ids.append(id);
            QCOMPARE(adds.first().json(), (QJsonObject{{QStringLiteral("file_ids"), ids}}));
        }
        // Creating and filling the album takes two writes but only one reading of the list.
        QCOMPARE(f.reads(QStringLiteral("api/albums")), 1);
        // The album exists even when adding the photos fails, so it is selected in that row too.
        QCOMPARE(f.store->selectedAlbumID(), std::optional<qint64>(9));
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(message));
    }

    void albumFromPhotosWithoutAnIdStillSaysSo()
    {
        CollectionsFixture f;
        f.engine.on("POST", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{}));
        await(f.store->createAlbum(QStringLiteral("Trip"), QList<qint64>{1, 2}));
        QCOMPARE(f.changes(), QList<QByteArray>{"POST api/albums"}); // nothing to add the photos to
        QCOMPARE(f.store->selectedAlbumID(), std::nullopt);
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(QStringLiteral("Created \u201CTrip\u201D with 2 photos.")));
    }

    void renamingAnAlbumIgnoresARefusal()
    {
        CollectionsFixture f;
        f.albums = {album(3, QStringLiteral("Old"))};
        f.engine.on("PUT", QStringLiteral("api/albums/3"), FakeResponse::error(QStringLiteral("no"), 500));
        await(f.store->renameAlbum(3, QStringLiteral("\tNew ")));
        // The last request is the reading of the albums, so the list is brought up to date
        // although the rename was refused. The store then shows the name the engine still has.
        QCOMPARE(f.engine.last().path, QStringLiteral("api/albums"));
        QCOMPARE(f.engine.requestsTo("PUT", QStringLiteral("api/albums/3")).value(0).json(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("New")}}));
        QCOMPARE(f.store->albums(), f.albums);
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }

    void deletingTheShownAlbumShowsAllPhotosEvenWhenRefused_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<std::optional<qint64>>("shownAfter");
        QTest::newRow("deleted, was shown") << false << qint64(3) << std::optional<qint64>();
        // A refusal makes no difference to the selection: asking to delete the shown album is
        // enough to leave it.
        QTest::newRow("refused, was shown") << true << qint64(3) << std::optional<qint64>();
        QTest::newRow("another album shown") << false << qint64(4) << std::optional<qint64>(4);
    }

    void deletingTheShownAlbumShowsAllPhotosEvenWhenRefused()
    {
        QFETCH(bool, refused);
        QFETCH(qint64, shown);
        QFETCH(std::optional<qint64>, shownAfter);
        CollectionsFixture f;
        f.albums = {album(4, QStringLiteral("Kept"))};
        f.engine.on("DELETE", QStringLiteral("api/albums/3"),
                    refused ? FakeResponse::error(QStringLiteral("no"), 500) : FakeResponse::empty());
        f.store->setSelectedAlbumID(shown);
        await(f.store->deleteAlbum(3));
        QCOMPARE(f.changes(), QList<QByteArray>{"DELETE api/albums/3"});
        QCOMPARE(f.store->selectedAlbumID(), shownAfter);
        QCOMPARE(f.store->selectedCollectionID(), std::nullopt);
        // The list is read again in the refused row as well, since the store had no albums before
        // this call.
        QCOMPARE(f.store->albums(), f.albums);
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }

    void movingAnAlbum_data()
    {
        QTest::addColumn<std::optional<qint64>>("parent");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("message");
        // Tree: 1 > 2 > 3, and 4 on its own.
        QTest::newRow("to the top level") << std::optional<qint64>() << true << "";
        QTest::newRow("under another album") << std::optional<qint64>(4) << true << "";
        // Dropping an album on itself is ignored without a message, while dropping it on one of
        // its own albums is explained.
        QTest::newRow("onto itself") << std::optional<qint64>(2) << false << "";
        QTest::newRow("under its child")
            << std::optional<qint64>(3) << false << "Couldn't move album: it can't go inside one of its own albums.";
    }

    void movingAnAlbum()
    {
        QFETCH(std::optional<qint64>, parent);
        QFETCH(bool, sent);
        QFETCH(QString, message);
        CollectionsFixture f;
        f.albums = {album(1, QStringLiteral("A")), album(2, QStringLiteral("B"), 1), album(3, QStringLiteral("C"), 2),
                    album(4, QStringLiteral("D"))};
        // The tree is put into the store directly. Loading it would leave requests behind, and the
        // rows that send nothing check that the engine saw none at all.
        f.store->setAlbums(f.albums);
        f.engine.on("POST", QStringLiteral("api/albums/2/move"), FakeResponse::empty());
        await(f.store->moveAlbum(2, parent));
        if (sent) {
            QCOMPARE(f.engine.requestsTo("POST", QStringLiteral("api/albums/2/move")).value(0).json(),
                     (QJsonObject{{QStringLiteral("parent_id"), parent.value_or(0)}}));
            QCOMPARE(f.reads(QStringLiteral("api/albums")), 1);
        } else {
            QVERIFY(f.engine.requests().isEmpty());
        }
        // An empty text in the table stands for no message, so both kinds of row can share this
        // one comparison.
        QCOMPARE(f.store->lastMessage().value_or(QString()), message);
    }

    void aRefusedMoveIsReportedWithoutReload()
    {
        CollectionsFixture f;
        f.engine.on("POST", QStringLiteral("api/albums/2/move"), FakeResponse::error(QStringLiteral("no"), 500));
        f.engine.on("POST", QStringLiteral("api/collections/2/move"), FakeResponse::error(QStringLiteral("no"), 500));
        // The store has no albums here, so it knows of nothing that speaks against the move. The
        // request goes out and the refusal comes from the engine.
        await(f.store->moveAlbum(2, 5));
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't move album: ") + engineRefusal));
        await(f.store->moveCollection(2, std::nullopt));
        QCOMPARE(f.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't move collection: ") + engineRefusal));
        QCOMPARE(f.reads(QStringLiteral("api/albums")) + f.reads(QStringLiteral("api/collections")), 0);
    }

    void addingPhotosToAnAlbum_data()
    {
        // The variant tells two cases apart that a number could not: 0 is a valid answer meaning
        // that nothing was new, an invalid one stands for a refusal.
        QTest::addColumn<QVariant>("added"); // invalid: the engine refuses
        QTest::addColumn<qint64>("albumID");
        QTest::addColumn<QString>("message");
        QTest::newRow("all already there") << QVariant(0) << qint64(7) << "Already in \u201CTrip\u201D.";
        QTest::newRow("one new") << QVariant(1) << qint64(7) << "Added 1 photo to \u201CTrip\u201D.";
        QTest::newRow("several new") << QVariant(5) << qint64(7) << "Added 5 photos to \u201CTrip\u201D.";
        // Album 8 is not in the list, so no name is known for it and the word "album" takes its
        // place in the message.
        QTest::newRow("album not listed") << QVariant(2) << qint64(8) << "Added 2 photos to \u201Calbum\u201D.";
        QTest::newRow("refused") << QVariant() << qint64(7) << "Couldn't add to the album: Engine returned HTTP 409";
    }

    void addingPhotosToAnAlbum()
    {
        QFETCH(QVariant, added);
        QFETCH(qint64, albumID);
        QFETCH(QString, message);
        CollectionsFixture f;
        f.albums = {album(7, QStringLiteral("Trip"))};
        const QString path = QStringLiteral("api/albums/%1/files").arg(albumID);
        f.engine.on("POST", path,
                    added.isValid() ? FakeResponse::json(QJsonObject{{QStringLiteral("added"), added.toInt()}})
                                    : FakeResponse::error(QStringLiteral("no"), 409));
        await(f.store->addToAlbum(albumID, {1, 2}));
        QCOMPARE(f.engine.requestsTo("POST", path).value(0).json(),
                 (QJsonObject{{QStringLiteral("file_ids"), QJsonArray{1, 2}}}));
        // The list is read after each accepted answer, even when the engine added 0 photos. Only a
        // refusal skips it.
        QCOMPARE(f.reads(QStringLiteral("api/albums")), added.isValid() ? 1 : 0);
        // The count comes from the engine's answer and not from the request: two ids are sent in
        // each row, while the message may say 5 photos.
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(message));
    }

    void addingNoPhotosDoesNothing()
    {
        CollectionsFixture f;
        // An empty list ends the call at once, so not even "Already in" is said.
        await(f.store->addToAlbum(7, {}));
        QVERIFY(f.engine.requests().isEmpty());
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }

    void addingToTheShownAlbumReloadsItsPhotos()
    {
        CollectionsFixture f;
        f.albums = {album(7, QStringLiteral("Trip"))};
        f.engine.on("POST", QStringLiteral("api/albums/7/files"),
                    FakeResponse::json(QJsonObject{{QStringLiteral("added"), 1}}));
        f.store->setSelectedAlbumID(7);
        await(f.store->addToAlbum(7, {1}));
        QCOMPARE(f.reads(QStringLiteral("api/images")), 1);

        f.engine.clearRequests();
        // Album 8 is shown now, so photos added to album 7 don't change what is on screen and no
        // photos need to be read.
        f.store->setSelectedAlbumID(8);
        await(f.store->addToAlbum(7, {1}));
        QCOMPARE(f.reads(QStringLiteral("api/images")), 0);
    }

    void addingACollectionToAnAlbum_data()
    {
        QTest::addColumn<QVariant>("added");
        QTest::addColumn<QString>("message");
        // Here 0 is told as a plain count. The "Already in" wording belongs to adding single
        // photos, and this message doesn't name the album.
        QTest::newRow("nothing new") << QVariant(0) << "Added 0 photos to the album.";
        QTest::newRow("one") << QVariant(1) << "Added 1 photo to the album.";
        QTest::newRow("many") << QVariant(40) << "Added 40 photos to the album.";
        QTest::newRow("refused") << QVariant() << "Couldn't add the collection: Engine returned HTTP 409";
    }

    void addingACollectionToAnAlbum()
    {
        QFETCH(QVariant, added);
        QFETCH(QString, message);
        CollectionsFixture f;
        f.engine.on("POST", QStringLiteral("api/albums/7/files"),
                    added.isValid() ? FakeResponse::json(QJsonObject{{QStringLiteral("added"), added.toInt()}})
                                    : FakeResponse::error(QStringLiteral("no"), 409));
        f.store->setSelectedAlbumID(7);
        await(f.store->addCollectionToAlbum(7, 3));
        // Only the collection's id is sent, so the engine works out which photos belong to it. The
        // path is the same as for single photos; the key in the body tells the two apart.
        QCOMPARE(f.engine.requestsTo("POST", QStringLiteral("api/albums/7/files")).value(0).json(),
                 (QJsonObject{{QStringLiteral("collection_id"), 3}}));
        QCOMPARE(f.reads(QStringLiteral("api/albums")), added.isValid() ? 1 : 0);
        QCOMPARE(f.reads(QStringLiteral("api/images")), added.isValid() ? 1 : 0);
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(message));
    }

    // ---- Smart collections ----

    void renamingASmartCollectionReloadsEvenWhenRefused()
    {
        CollectionsFixture f;
        f.smartCollections = {smart(2, QStringLiteral("Best"))};
        f.engine.on("PUT", QStringLiteral("api/smart-collections/2"), FakeResponse::error(QStringLiteral("no"), 500));
        await(f.store->renameSmartCollection(2, QStringLiteral(" Best ")));
        QCOMPARE(f.engine.requestsTo("PUT", QStringLiteral("api/smart-collections/2")).value(0).json(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Best")}}));
        // The store had no smart collections before, so an equal list shows that it was read again
        // after the refusal.
        QCOMPARE(f.store->smartCollections(), f.smartCollections);
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }

    void aFailedReloadEmptiesOnlyTheSmartCollections()
    {
        CollectionsFixture f;
        f.store->setSmartCollections({smart(2, QStringLiteral("Best"))});
        f.store->setAlbums({album(1, QStringLiteral("A"))});
        f.store->setCollections({collection(1, 0)});
        f.engine.on("PUT", QStringLiteral("api/smart-collections/2"), FakeResponse::empty());
        f.engine.on("PUT", QStringLiteral("api/albums/1"), FakeResponse::empty());
        f.engine.on("PUT", QStringLiteral("api/collections/1"), FakeResponse::empty());
        // Set after the lists are in place. The renames themselves succeed and only the readings
        // that follow them fail, which is the case tested here.
        f.listsFail = true;
        await(f.store->renameSmartCollection(2, QStringLiteral("Better")));
        await(f.store->renameAlbum(1, QStringLiteral("B")));
        await(f.store->renameCollection(1, QStringLiteral("C")));
        // A failed reading is taken as an empty list for smart collections, while albums and
        // collections keep what they last showed, old names included.
        QVERIFY(f.store->smartCollections().isEmpty());
        QCOMPARE(f.store->albums(), QList<Album>{album(1, QStringLiteral("A"))});
        QCOMPARE(f.store->collections(), QList<PhotoCollection>{collection(1, 0)});
    }

    // ---- Collections ----

    // A reload that left before a rename (a follow cycle's) lands after the rename's own reload: it
    // is older than the list shown, and the new name stays.
    void aListReadBeforeARenameNeverUndoesIt_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("collections") << QStringLiteral("collections");
        QTest::newRow("albums") << QStringLiteral("albums");
        QTest::newRow("smart collections") << QStringLiteral("smart-collections");
    }
    void aListReadBeforeARenameNeverUndoesIt()
    {
        QFETCH(QString, list);
        CollectionsFixture f;
        f.collections = {collection(1, 0)};
        f.albums = {album(1, QStringLiteral("Old"))};
        f.smartCollections = {smart(1, QStringLiteral("Old"))};
        // One handler serves the three kinds of rename. It changes the engine's list before
        // answering, so a reading after the rename brings the new name and one before it the old
        // name.
        f.engine.onPrefix("PUT", QStringLiteral("api/"), [&f](const RecordedRequest &request) {
            const QString name = request.json().value(QStringLiteral("name")).toString();
            if (request.path.startsWith(u"api/collections/"))
                f.collections.first().name = name;
            else if (request.path.startsWith(u"api/albums/"))
                f.albums.first().name = name;
            else
                f.smartCollections.first().name = name;
            return FakeResponse::empty();
        });
        const auto shownName = [&]() -> QString {
            if (list == u"collections")
                return f.store->collections().value(0).name;
            if (list == u"albums")
                return f.store->albums().value(0).name;
            return f.store->smartCollections().value(0).name;
        };
        await(f.store->reloadCollections());
        await(f.store->reloadAlbums());
        await(f.store->reloadSmartCollections());

        AnswerGate older;
        // Set only now, after the three first readings, so that the gate catches the reload
        // started below and not one of those.
        f.holdNextRead = &older;
        const int before = f.reads(QStringLiteral("api/") + list);
        QCoro::Task<> reload = list == u"collections" ? f.store->reloadCollections()
                               : list == u"albums"    ? f.store->reloadAlbums()
                                                      : f.store->reloadSmartCollections();
        // The old reading must be in and held with the old name before the rename starts.
        // Otherwise the gate could catch the rename's own reading and the two would not cross.
        QVERIFY(eventually([&] { return older.heldCount() == 1 && f.reads(QStringLiteral("api/") + list) > before; }));
        const QString renamed = QStringLiteral("Renamed");
        if (list == u"collections")
            await(f.store->renameCollection(1, renamed));
        else if (list == u"albums")
            await(f.store->renameAlbum(1, renamed));
        else
            await(f.store->renameSmartCollection(1, renamed));
        // The rename's reading is not held, as the gate was used up by the older one, so the new
        // name shows while the old reply is still waiting.
        QCOMPARE(shownName(), renamed);
        older.open();
        // Waiting for the reload itself makes sure its old reply has been dealt with before the
        // name is compared a second time.
        await(std::move(reload));
        QCOMPARE(shownName(), renamed);
    }

    void renamingACollection()
    {
        CollectionsFixture f;
        f.collections = {collection(1, 0)};
        f.engine.on("PUT", QStringLiteral("api/collections/1"), FakeResponse::empty());
        await(f.store->renameCollection(1, QStringLiteral(" Holidays\n")));
        QCOMPARE(f.engine.requestsTo("PUT", QStringLiteral("api/collections/1")).value(0).json(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Holidays")}}));
        QCOMPARE(f.store->collections(), f.collections);

        f.engine.clearRequests();
        // Takes the place of the accepting answer above for the second half. Only here must the
        // rename be reported and the list left unread.
        f.engine.on("PUT", QStringLiteral("api/collections/1"), FakeResponse::error(QStringLiteral("no"), 500));
        await(f.store->renameCollection(1, QStringLiteral("Other")));
        QCOMPARE(f.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't rename collection: ") + engineRefusal));
        QCOMPARE(f.reads(QStringLiteral("api/collections")), 0);
    }

    void creatingACollectionSelectsIt()
    {
        CollectionsFixture f;
        // The engine's list grows before the reply, so the reload that follows contains collection
        // 21 and the new selection points at a collection the store knows.
        f.engine.on("POST", QStringLiteral("api/collections"), [&f](const RecordedRequest &) {
            f.collections.append(collection(21, 4));
            return FakeResponse::json(QJsonObject{{QStringLiteral("id"), 21}});
        });
        // As with a new album, the other kind of selection is set first, to show that selecting
        // the new collection clears it.
        f.store->setSelectedAlbumID(3);
        await(f.store->createCollection(QStringLiteral("Shoot "), 4));
        QCOMPARE(f.engine.requestsTo("POST", QStringLiteral("api/collections")).value(0).json(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Shoot")}, {QStringLiteral("parent_id"), 4}}));
        QCOMPARE(f.store->collections(), f.collections);
        QCOMPARE(f.store->selectedCollectionID(), std::optional<qint64>(21));
        QCOMPARE(f.store->selectedAlbumID(), std::nullopt);
    }

    void movingACollection_data()
    {
        QTest::addColumn<std::optional<qint64>>("parent");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("message");
        const QString refusal = QStringLiteral("Couldn't move collection: it can't go inside one of its own collections.");
        // Tree: 1 > 2 > 3 > 5, and 4 on its own.
        QTest::newRow("to the top level") << std::optional<qint64>() << true << "";
        QTest::newRow("under another collection") << std::optional<qint64>(4) << true << "";
        // Moving a collection to the parent it already has is not filtered out; the request is
        // sent and the list is read again.
        QTest::newRow("under its parent again") << std::optional<qint64>(1) << true << "";
        QTest::newRow("onto itself") << std::optional<qint64>(2) << false << "";
        QTest::newRow("under its child") << std::optional<qint64>(3) << false << refusal;
        // The check goes through the whole subtree, not just the direct children: 5 lies in 3,
        // which lies in 2.
        QTest::newRow("under a grandchild") << std::optional<qint64>(5) << false << refusal;
    }

    void movingACollection()
    {
        QFETCH(std::optional<qint64>, parent);
        QFETCH(bool, sent);
        QFETCH(QString, message);
        CollectionsFixture f;
        // The second number is the parent, 0 for the top level. A move to the top level sends the
        // same 0 as parent_id.
        f.collections = {collection(1, 0), collection(2, 1), collection(3, 2), collection(4, 0), collection(5, 3)};
        f.store->setCollections(f.collections);
        f.engine.on("POST", QStringLiteral("api/collections/2/move"), FakeResponse::empty());
        await(f.store->moveCollection(2, parent));
        if (sent) {
            QCOMPARE(f.engine.requestsTo("POST", QStringLiteral("api/collections/2/move")).value(0).json(),
                     (QJsonObject{{QStringLiteral("parent_id"), parent.value_or(0)}}));
            QCOMPARE(f.reads(QStringLiteral("api/collections")), 1);
        } else {
            QVERIFY(f.engine.requests().isEmpty());
        }
        QCOMPARE(f.store->lastMessage().value_or(QString()), message);
    }

    void aTreeWithALoopOrRepeatedIdsStaysUsable()
    {
        CollectionsFixture f;
        // 1 and 2 are each other's parent, 3 is its own parent, 4 is listed twice.
        f.store->setCollections({collection(1, 2, 10), collection(2, 1, 5), collection(3, 3, 1), collection(4, 1, 2),
                                 collection(4, 1, 2)});
        // From 1 the children are 2 and 4. The child of 2 is 1 again, which has been visited, so
        // the walk ends there and the repeated 4 adds nothing.
        QCOMPARE(f.store->collectionSubtreeIDs(1), (QSet<qint64>{1, 2, 4}));
        // Each id counts once: 10 for collection 1, 5 for 2 and 2 for 4 make 17. Counting the
        // repeated 4 twice would give 19.
        QCOMPARE(f.store->subtreePhotoCount(1), 17);
        QCOMPARE(f.store->subtreePhotoCount(3), 1);

        // A move along the loop is refused before anything is sent.
        await(f.store->moveCollection(1, 2));
        // The subtree of 2 contains 1 through the loop, and through 1 also 4, so this target lies
        // inside the collection being moved.
        await(f.store->moveCollection(2, 4));
        QVERIFY(f.engine.requests().isEmpty());

        f.store->setAlbums({album(1, QStringLiteral("A"), 2), album(2, QStringLiteral("B"), 1)});
        // Albums follow the same rule with a tree of their own: 1 and 2 are each other's parent,
        // the walk still ends, and the move below is refused for that reason.
        QCOMPARE(f.store->albumSubtreeIDs(1), (QSet<qint64>{1, 2}));
        await(f.store->moveAlbum(1, 2));
        QVERIFY(f.engine.requests().isEmpty());
    }

    void subtreePhotoCount_data()
    {
        QTest::addColumn<qint64>("root");
        QTest::addColumn<qint64>("count");
        // 1 holds 2 photos, its children 2 and 3 hold 10 and 5; 3 has a child 4 with 1; 9 is unknown
        // but named as the parent of 6 (7 photos).
        QTest::newRow("parent with children") << qint64(1) << qint64(18);
        QTest::newRow("a leaf") << qint64(2) << qint64(10);
        QTest::newRow("middle of the tree") << qint64(3) << qint64(6);
        // The root need not be in the list itself. Id 9 has no photos of its own to add, but 6
        // names it as parent, so the count is 7.
        QTest::newRow("unknown id, with children") << qint64(9) << qint64(7);
        QTest::newRow("unknown id, alone") << qint64(99) << qint64(0);
    }

    void subtreePhotoCount()
    {
        QFETCH(qint64, root);
        QFETCH(qint64, count);
        CollectionsFixture f;
        f.store->setCollections({collection(1, 0, 2), collection(2, 1, 10), collection(3, 1, 5), collection(4, 3, 1),
                                 collection(6, 9, 7)});
        QCOMPARE(f.store->subtreePhotoCount(root), count);
    }

    void aRefusedDeleteIsReportedAndNothingReloads()
    {
        CollectionsFixture f;
        f.engine.on("DELETE", QStringLiteral("api/collections/2"), FakeResponse::error(QStringLiteral("no"), 500));
        f.store->setSelectedCollectionID(2);
        // Selecting the collection starts reads of its own. They are let through and forgotten so
        // that the checks below see only what the deletion does.
        f.settle();
        await(f.store->deleteCollection(collection(2, 0)));
        QCOMPARE(f.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't delete collection: ") + engineRefusal));
        QCOMPARE(f.changes(), QList<QByteArray>{"DELETE api/collections/2"});
        QCOMPARE(f.reads(QStringLiteral("api/collections")), 0);
        // The selection stays after a refusal. Deleting an album behaves differently and leaves
        // the shown album in either case.
        QCOMPARE(f.store->selectedCollectionID(), std::optional<qint64>(2));
    }

    void aProtectedCollectionIsDeletedWithItsPassword()
    {
        CollectionsFixture f;
        PhotoCollection family = collection(2, 1);
        family.locked = true;
        f.collections = {collection(1, 0), family, collection(3, 2), collection(4, 0)};
        f.store->setCollections(f.collections);
        // Protection is seen from both sides of the locked collection 2: its parent 1 contains it
        // and its child 3 lies within it. Collection 4 has no tie to it and stays unprotected.
        QVERIFY(f.store->collectionTreeProtected(1));
        QVERIFY(f.store->collectionTreeProtected(2));
        QVERIFY(f.store->collectionTreeProtected(3));
        QVERIFY(!f.store->collectionTreeProtected(4));
        f.engine.on("DELETE", QStringLiteral("api/collections/2"), FakeResponse::error(QStringLiteral("Wrong password."), 403));
        f.settle();
        await(f.store->deleteCollection(family, QStringLiteral("nope")));
        // The password travels in the body of the DELETE request. That this is the last request
        // also shows that nothing was read after the refusal.
        QCOMPARE(f.engine.requests().last().json(), (QJsonObject{{"password", "nope"}}));
        // The engine's own words, as for the other operations that take a password.
        QCOMPARE(f.store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't delete collection: Wrong password.")));
        QCOMPARE(f.reads(QStringLiteral("api/collections")), 0);
    }

    void deletingACollectionReloadsTheLibraryAndFixesTheSelection_data()
    {
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<std::optional<qint64>>("selectedAfter");
        QTest::newRow("the deleted one was selected") << qint64(2) << std::optional<qint64>();
        // Collection 3 goes together with its parent 2, so a selection inside the deleted subtree
        // is cleared just like one on the deleted collection.
        QTest::newRow("its child was selected") << qint64(3) << std::optional<qint64>();
        QTest::newRow("another was selected") << qint64(4) << std::optional<qint64>(4);
    }

    void deletingACollectionReloadsTheLibraryAndFixesTheSelection()
    {
        QFETCH(qint64, selected);
        QFETCH(std::optional<qint64>, selectedAfter);
        CollectionsFixture f;
        f.collections = {collection(1, 0), collection(2, 1), collection(3, 2), collection(4, 0)};
        f.store->setCollections(f.collections);
        f.engine.on("DELETE", QStringLiteral("api/collections/2"), [&f](const RecordedRequest &) {
            // The store is not told about the child separately; it finds out from the list it
            // reads afterwards, which now holds only 1 and 4.
            f.collections = {collection(1, 0), collection(4, 0)}; // the engine drops the subtree
            return FakeResponse::empty();
        });
        f.store->setSelectedCollectionID(selected);
        f.settle();
        await(f.store->deleteCollection(collection(2, 1)));
        // The earlier reads were forgotten by settle(), so this one belongs to the deletion.
        QCOMPARE(f.reads(QStringLiteral("api/collections")), 1);
        QCOMPARE(f.store->collections(), f.collections);
        // The reload after the deletion has to end with the store connected, not merely with a new
        // list of collections.
        QVERIFY(f.store->status().is(LibraryStore::Status::Kind::connected));
        QCOMPARE(f.store->selectedCollectionID(), selectedAfter);
        QCOMPARE(f.store->lastMessage(), std::nullopt);
    }
};

KORIMBEL_TEST_MAIN(CollectionsTest)
#include "tst_collections.moc"
