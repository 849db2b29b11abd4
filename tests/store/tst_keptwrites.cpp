// Writes the engine could not take or confirm: one typed while no engine listens is kept and sent once
// the engine answers (in the order the user made them), or named as not saved once the engine is
// given up; one whose answer was lost is read back, and the message line says what is.

#include "LibraryLists.h"
#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "engine/EngineClient.h"
#include "engine/models/Bookmarks.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonArray>

using testing::StoreFixture;
using Status = LibraryStore::Status;

namespace {

// The engine's catalog of decisions: each PUT is stored and answered with the photo, and a read of
// one photo answers what is stored.
struct DecisionCatalog {
    QHash<qint64, ImageItem> photos;
    QList<QPair<qint64, qint64>> stored; // (id, stars) in the order the engine stored them

    void serve(FakeEngine &fake)
    {
        fake.onPrefix("PUT", QStringLiteral("api/images/"), [this](const RecordedRequest &r) {
            const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
            const QJsonObject body = r.json();
            photos[id] = testing::decidedPhoto(id, body.value("decision").toString(), body.value("stars").toInteger());
            stored.append({id, body.value("stars").toInteger()});
            return FakeResponse::json(wire::encodeObject(photos[id]));
        });
        fake.onPrefix("GET", QStringLiteral("api/images/"), [this](const RecordedRequest &r) {
            const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
            return FakeResponse::json(wire::encodeObject(photos.value(id, testing::photo(id))));
        });
    }
};

// An engine that answers, and a store connected to it with the photos shown.
struct Connected {
    FakeEngine fake;
    DecisionCatalog catalog;
    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<LibraryStore> store;

    explicit Connected(const QList<ImageItem> &shown = {testing::photo(1), testing::photo(2)})
    {
        fake.on("GET", QStringLiteral("healthz"), FakeResponse::json(QJsonObject{{QStringLiteral("build"), QString()}}));
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(2, 0)));
        catalog.serve(fake);
        fixture = std::make_unique<StoreFixture>(&fake);
        store = fixture->makeStore();
        store->setImages(shown);
        store->setStatus(Status::connected());
    }
    ~Connected()
    {
        // The tasks still asking end before the engine goes.
        store.reset();
        fake.listenAgain();
        fake.waitForQuiet();
    }
};

} // namespace

class KeptWritesTest : public QObject {
    Q_OBJECT
private slots:
    // Keys pressed while the engine is away are kept, and sent once it answers: the photo ends as the
    // last key said, the engine stored them in the order they were typed, and nothing failed.
    void aDecisionTypedWhileTheEngineIsDownIsSentOnceItAnswers()
    {
        Connected engine;
        LibraryStore &store = *engine.store;
        engine.fake.stopListening();
        store.setDecision(1, QStringLiteral("keep"), 3);
        store.setDecision(1, QStringLiteral("keep"), 4);
        store.setDecision(2, QStringLiteral("delete"), 0);
        // The first refusal says the engine is not there.
        QVERIFY(testing::eventually([&] { return !store.engineAnswering(); }));
        QCOMPARE(store.images().at(0), testing::photo(1));
        QVERIFY(!store.lastMessage());

        QVERIFY(engine.fake.listenAgain());
        QVERIFY(testing::eventually([&] {
            return store.images().at(0) == testing::decidedPhoto(1, QStringLiteral("keep"), 4)
                   && store.images().at(1) == testing::decidedPhoto(2, QStringLiteral("delete"), 0);
        }));
        QVERIFY(store.engineAnswering());
        QCOMPARE(engine.catalog.stored.size(), 3);
        QVERIFY(engine.catalog.stored.indexOf(qMakePair(qint64(1), qint64(3)))
                < engine.catalog.stored.indexOf(qMakePair(qint64(1), qint64(4))));
        QVERIFY(!store.lastMessage());
    }

    // An engine given up (the store's status failed): the key is not lost in silence, the message
    // names the photo that was not saved, and the photo stays as it was.
    void aDecisionTypedWhileTheEngineIsDownIsNamedWhenTheEngineIsGivenUp()
    {
        Connected engine;
        LibraryStore &store = *engine.store;
        engine.fake.stopListening();
        bool done = false;
        auto ended = [](LibraryStore &on, bool &flag) -> QCoro::Task<> {
            co_await on.setDecision(1, QStringLiteral("keep"), 3);
            flag = true;
        };
        ended(store, done);
        QVERIFY(testing::eventually([&] { return !store.engineAnswering(); }));
        QVERIFY(!done);
        store.setStatus(Status::failed(QStringLiteral("The engine stopped responding.")));
        QVERIFY(testing::eventually([&] { return done; }));
        QVERIFY(store.lastMessage());
        QVERIFY2(store.lastMessage()->startsWith(QStringLiteral("Couldn't save decision: \u201C000001.jpg\u201D was not saved: "
                                                                "no engine answered (")),
                 qPrintable(*store.lastMessage()));
        QCOMPARE(store.images().at(0), testing::photo(1));
        QVERIFY(engine.catalog.stored.isEmpty());
    }

    // The same for a bookmark: kept while the engine is away, then saved; given up, the bookmark the
    // engine keeps is shown again and the message says so.
    void aBookmarkSetWhileTheEngineIsDownIsKeptOrNamed_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("the engine comes back") << true;
        QTest::newRow("the engine is given up") << false;
    }
    void aBookmarkSetWhileTheEngineIsDownIsKeptOrNamed()
    {
        QFETCH(bool, comesBack);
        Connected engine;
        LibraryStore &store = *engine.store;
        QString saved;
        engine.fake.on("PUT", QStringLiteral("api/bookmarks"), [&](const RecordedRequest &r) {
            saved = r.json().value("ref").toString();
            return FakeResponse::empty(204);
        });
        engine.fake.stopListening();
        bool done = false;
        auto ended = [](LibraryStore &on, bool &flag) -> QCoro::Task<> {
            co_await on.bookmarkPhoto(2);
            flag = true;
        };
        ended(store, done);
        QCOMPARE(store.bookmarkedPhotoID(), std::optional<qint64>(2));
        QVERIFY(testing::eventually([&] { return !store.engineAnswering(); }));
        if (comesBack)
            QVERIFY(engine.fake.listenAgain());
        else
            store.setStatus(Status::failed(QStringLiteral("Engine stopped. Reopen the library to start it again.")));
        QVERIFY(testing::eventually([&] { return done; }));
        if (comesBack) {
            QCOMPARE(saved, QStringLiteral("2"));
            QCOMPARE(store.bookmarkedPhotoID(), std::optional<qint64>(2));
            QVERIFY(!store.lastMessage());
        } else {
            QVERIFY(saved.isEmpty());
            QCOMPARE(store.bookmarkedPhotoID(), std::nullopt);
            QVERIFY(store.lastMessage());
            QVERIFY2(store.lastMessage()->startsWith(QStringLiteral("Couldn't save the bookmark: no engine answered (")),
                     qPrintable(*store.lastMessage()));
        }
    }

    // A bookmark whose answer was lost is read back: held, nothing is said; not held, the message
    // says it was not saved and the bookmark shown is the one the engine keeps.
    void aBookmarkWhoseAnswerWasLostIsReadBack_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<std::optional<qint64>>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved") << QStringLiteral("2") << std::optional<qint64>(2) << QString();
        QTest::newRow("not saved") << QStringLiteral("1") << std::optional<qint64>(1)
                                   << QStringLiteral("Couldn't save the bookmark: no answer came, and the engine doesn't hold it");
    }
    void aBookmarkWhoseAnswerWasLostIsReadBack()
    {
        QFETCH(QString, held);
        QFETCH(std::optional<qint64>, shown);
        QFETCH(QString, message);
        Connected engine;
        LibraryStore &store = *engine.store;
        engine.fake.on("GET", QStringLiteral("api/bookmarks"),
                       FakeResponse::json(QJsonObject{{"group", ""}, {"photo", held}}));
        testing::await(store.loadBookmarks());
        QCOMPARE(store.bookmarkedPhotoID(), std::optional<qint64>(held.toLongLong()));
        // Set photo 1 first when the test expects the engine to keep it.
        store.setBookmarkedPhotoID(1);
        engine.fake.on("PUT", QStringLiteral("api/bookmarks"), FakeResponse::dropped());
        testing::await(store.bookmarkPhoto(2));
        QCOMPARE(store.bookmarkedPhotoID(), shown);
        QCOMPARE(store.lastMessage().value_or(QString()), message);
    }

    // Photos added to an album whose answer was lost: read back, the album holds them and the usual
    // words say so; a create whose answer was lost finds the album it made.
    void albumWritesWhoseAnswerWasLostAreReadBack()
    {
        Connected engine;
        LibraryStore &store = *engine.store;
        store.setAlbums({testing::album(3, QStringLiteral("Trip"))});
        engine.fake.on("POST", QStringLiteral("api/albums/3/files"), FakeResponse::dropped());
        engine.fake.on("GET", QStringLiteral("api/albums/3/file-ids"),
                       FakeResponse::json(QJsonObject{{"file_ids", QJsonArray{1, 2, 9}}}));
        engine.fake.on("GET", QStringLiteral("api/albums"),
                       FakeResponse::json(testing::albumsReply({testing::album(3, QStringLiteral("Trip"))})));
        testing::await(store.addToAlbum(3, {1, 2}));
        QCOMPARE(store.lastMessage(), std::optional<QString>(QStringLiteral("Added 2 photos to \u201CTrip\u201D.")));

        // Not there when read back: not saved, and named.
        engine.fake.on("GET", QStringLiteral("api/albums/3/file-ids"), FakeResponse::json(QJsonObject{{"file_ids", QJsonArray{9}}}));
        testing::await(store.addToAlbum(3, {1, 2}));
        QCOMPARE(store.lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't add to the album: \u201CTrip\u201D was not saved: no answer came, "
                                                       "and the engine doesn't hold it")));

        // A create: the album named so that was not there before is the one it made.
        store.closeLastMessage();
        engine.fake.on("POST", QStringLiteral("api/albums"), FakeResponse::dropped());
        engine.fake.on("GET", QStringLiteral("api/albums"), FakeResponse::json(testing::albumsReply(
                                                                  {testing::album(3, QStringLiteral("Trip")),
                                                                   testing::album(8, QStringLiteral("Beach"))})));
        testing::await(store.createAlbum(QStringLiteral("Beach"), std::optional<qint64>()));
        QCOMPARE(store.selectedAlbumID(), std::optional<qint64>(8));
        QCOMPARE(store.lastMessage(), std::nullopt);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(KeptWritesTest)
#include "tst_keptwrites.moc"
