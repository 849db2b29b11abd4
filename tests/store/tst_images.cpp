/*
 * Checks how LibraryStore loads the photos of the scope shown (all photos, a collection or an
 * album), pages through them and drops replies that come too late, and also its search, bookmarks,
 * filters and counts. A test typically sets up a FakeEngine, often answered by a FakeCatalog,
 * makes a store through StoreFixture, and then compares the store's state with the requests the
 * fake recorded. The catalog is consulted when a request arrives, so its photos, delays and
 * failures can be changed after it was installed. Loads return tasks: a test awaits one to let it
 * finish, or holds it to change something while the reply is out. Scope and order changes start
 * loads of their own, so those tests wait on bookmarksRead or eventually instead.
 */
#include "DuplicateGroups.h"
#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "engine/EngineClient.h"
#include "engine/TransferThread.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>

using namespace std::chrono_literals;
using testing::FakeCatalog;
using testing::StoreFixture;

namespace {

// Photos in collection `collection` whose name order and date order differ.
QList<ImageItem> shoot(int count, qint64 collection = 0)
{
    QList<ImageItem> photos;
    for (int i = 0; i < count; ++i) {
        ImageItem p = testing::photo(i + 1);
        p.collectionId = collection;
        // A fixed shuffle of the capture times, so that "date" is not "name" read backwards.
        const int minute = (i * 7919) % count;
        // With 5 photos the minutes are 0, 4, 3, 2, 1. 7919 is prime, so no two photos share a
        // minute while count is below it, and the date order has no ties. The first photo always
        // gets minute 0, the oldest, which the paging test relies on.
        p.datetimeOriginal = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(minute) * 60).toString(Qt::ISODate);
        photos.append(p);
    }
    return photos;
}

// A group as one line: id and member ids.
QStringList describeGroups(const QList<PhotoGroup> &groups)
{
    // Text lines let QCOMPARE check the ids, the members and the order of both at once, and a
    // failure shows the group that differs.
    QStringList lines;
    for (const PhotoGroup &group : groups) {
        QStringList ids;
        for (const qint64 id : testing::idsOf(group.members))
            ids.append(QString::number(id));
        lines.append(group.id + QStringLiteral(": ") + ids.join(u' '));
    }
    return lines;
}

// A first page is sent without an offset, which reads as 0 here, so offset 0 matches it. The
// collection is not looked at: a page of any scope with this order and offset matches.
bool isPageRequest(const RecordedRequest &request, const QString &order, int offset)
{
    return request.path == u"api/images" && testing::queryValue(request, QStringLiteral("order")) == order &&
           testing::queryValue(request, QStringLiteral("offset")).toInt() == offset;
}

} // namespace

// Each test builds its own fake and store, so none relies on what another one left behind or on
// the order they run in.
class ImagesTest : public QObject {
    Q_OBJECT
private slots:
    // ---- Sort order per scope ----

    void sortOrderKeyFollowsTheScope_data()
    {
        QTest::addColumn<std::optional<qint64>>("album");
        QTest::addColumn<std::optional<qint64>>("collection");
        QTest::addColumn<QString>("key");
        QTest::newRow("all photos") << std::optional<qint64>() << std::optional<qint64>() << "sortOrder.all";
        QTest::newRow("collection") << std::optional<qint64>() << std::optional<qint64>(12) << "sortOrder.col.12";
        QTest::newRow("album") << std::optional<qint64>(4) << std::optional<qint64>() << "sortOrder.album.4";
        // Both scopes are set in this row, and the album's key must be the one used.
        QTest::newRow("album wins") << std::optional<qint64>(4) << std::optional<qint64>(12) << "sortOrder.album.4";
    }
    void sortOrderKeyFollowsTheScope()
    {
        QFETCH(std::optional<qint64>, album);
        QFETCH(std::optional<qint64>, collection);
        QFETCH(QString, key);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // A change of collection starts a bookmark read. Waiting for it here keeps it from still
        // being under way when the album is set and the key is compared.
        if (collection) {
            store->setSelectedCollectionID(collection);
            QVERIFY(testing::bookmarksRead(*store, 1));
        }
        store->setSelectedAlbumID(album); // after the collection, whose change would clear it
        QCOMPARE(store->sortOrderKey(), key);
    }

    void eachScopeReloadsWithItsOwnOrder()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(5, 3);
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        // Only collection 3 has a saved order, so all photos must fall back to "name" both before
        // and after the collection was shown.
        fixture.defaults->setValue(QStringLiteral("sortOrder.col.3"), QStringLiteral("date"));
        auto store = fixture.makeStore();

        testing::await(store->reloadImages());
        QCOMPARE(store->sortOrder(), QStringLiteral("name"));
        // The whole query is compared, so a stray collection or offset would fail here as well as
        // a wrong order.
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("api/images")).last().rawQuery, QStringLiteral("order=name&limit=1000"));

        store->selectCollection(3);
        QVERIFY(testing::bookmarksRead(*store, 1));
        QCOMPARE(store->sortOrder(), QStringLiteral("date"));
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("api/images")).last().rawQuery,
                 QStringLiteral("order=date&collection=3&limit=1000"));
        // The counts are asked for the same scope as the list, without order or limit, which do
        // not affect them.
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("api/stats")).last().rawQuery, QStringLiteral("collection=3"));

        // Back to all photos: its own (absent) order, not the collection's.
        store->selectCollection(std::nullopt);
        // Waits for the second read: the one made for collection 3 has already been counted and
        // must not end this wait early.
        QVERIFY(testing::bookmarksRead(*store, 2));
        QCOMPARE(store->sortOrder(), QStringLiteral("name"));
    }

    void settingTheOrderRemembersItAndReloads()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(4);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        fake.clearRequests();

        store->setSortOrder(QStringLiteral("name")); // the current one
        // Gives the event loop time to send a request, so that one wrongly started by setting the
        // same order would be recorded before the check.
        QTest::qWait(50);
        QCOMPARE(fake.requests().size(), 0);
        QVERIFY(!fixture.defaults->contains(QStringLiteral("sortOrder.all")));

        const QList<ImageItem> dateOrder = catalog.ordered(QStringLiteral("date"), QUrlQuery());
        // Makes sure the two orders really differ; otherwise the last wait of this test would pass
        // with the old list still shown.
        QVERIFY(dateOrder != store->images());
        QSignalSpy changed(store.get(), &LibraryStore::sortOrderChanged);
        store->setSortOrder(QStringLiteral("date"));
        // The signal and the saved setting are checked before any waiting, so both must be done by
        // the time setSortOrder returns, whatever becomes of the reload.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.defaults->stringValue(QStringLiteral("sortOrder.all")), QStringLiteral("date"));
        QVERIFY(testing::eventually([&] { return fake.count("GET", QStringLiteral("api/images")) == 1; }));
        // The list's read, not whatever the store asked last (on a busy machine, something else).
        QCOMPARE(testing::queryValue(fake.requestsTo("GET", QStringLiteral("api/images")).constLast(), QStringLiteral("order")),
                 QStringLiteral("date"));
        QVERIFY(testing::eventually([&] { return store->images() == dateOrder; }));
    }

    // ---- First page ----

    void reloadKeepsTheLoadedCountOfTheShownScope_data()
    {
        QTest::addColumn<std::optional<qint64>>("collection");
        QTest::addColumn<bool>("shownBefore"); // the scope was reloaded before the photos were loaded
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("limit");
        QTest::newRow("all photos, none loaded") << std::optional<qint64>() << true << 0 << "1000";
        QTest::newRow("all photos, 2500 loaded") << std::optional<qint64>() << true << 2500 << "2500";
        QTest::newRow("collection shown, 2500 loaded") << std::optional<qint64>(9) << true << 2500 << "2500";
        QTest::newRow("collection just picked, 2500 loaded") << std::optional<qint64>(9) << false << 2500 << "1000";
    }
    // The engine answers with an empty list, so the loaded count comes from setImages alone. The
    // limit of the last reload is that count, but at least a page of 1000, and only if the photos
    // were loaded for the scope now shown: 2500 loaded for all photos ask for 1000 in collection
    // 9.
    void reloadKeepsTheLoadedCountOfTheShownScope()
    {
        QFETCH(std::optional<qint64>, collection);
        QFETCH(bool, shownBefore);
        QFETCH(int, loaded);
        QFETCH(QString, limit);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(0)));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({})));
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        if (!shownBefore) {
            // The photos loaded belong to all photos; then the collection is picked.
            testing::await(store->reloadImages());
            store->setImages(shoot(loaded));
        }
        if (collection) {
            store->setSelectedCollectionID(collection);
            QVERIFY(testing::bookmarksRead(*store, 1));
        }
        if (shownBefore) {
            testing::await(store->reloadImages());
            store->setImages(shoot(loaded));
        }
        // Only the reload under test may be left in the record, as the page is picked as the first
        // list request.
        fake.clearRequests();
        testing::await(store->reloadImages());
        const RecordedRequest page = fake.requestsTo("GET", QStringLiteral("api/images")).value(0);
        QCOMPARE(testing::queryValue(page, QStringLiteral("limit")), limit);
        QVERIFY(!page.rawQuery.contains(QStringLiteral("offset")));
    }

    void firstPageSetsCountsListAndPaging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("more");
        // A page of exactly 1000 counts as having more, although the scope ends there: a full page
        // decides, not the total. 999 photos end the paging at once.
        QTest::newRow("full page") << 1000 << 1000 << true;
        QTest::newRow("short page") << 999 << 999 << false;
        QTest::newRow("more than a page") << 1200 << 1000 << true;
    }
    void firstPageSetsCountsListAndPaging()
    {
        QFETCH(int, total);
        QFETCH(int, shown);
        QFETCH(bool, more);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(total);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        QCOMPARE(store->images().size(), shown);
        QCOMPARE(store->stats().total, total);
        QCOMPARE(store->hasMoreImages(), more);
        QCOMPARE(store->imagesLoadToken(), 1);
    }

    void failedFirstPageKeepsWhatWasShown()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(1000);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        const PhotoList before = store->images();

        // Only the list fails; the counts are still answered. The failed page must leave the list
        // and the paging state as the first reload set them.
        catalog.fails = [](const RecordedRequest &r) { return r.path == u"api/images"; };
        testing::await(store->reloadImages());
        QCOMPARE(store->images(), before);
        QCOMPARE(store->stats().total, 1000);
        QVERIFY(store->hasMoreImages());
        // The token moves on for a reload that failed too, so it counts loads that ended, not
        // loads that brought photos.
        QCOMPARE(store->imagesLoadToken(), 2);
    }

    // A list the engine refuses says why: the HTTP status and the engine's own words, not what a
    // decoder missed in its error page.
    void aRefusedListSaysTheStatusAndTheEnginesWords_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << FakeResponse::error(QStringLiteral("not found"), 404) << "Engine returned HTTP 404: not found";
        QTest::newRow("409") << FakeResponse::error(QStringLiteral("conflict: the library is busy"), 409)
                             << "Engine returned HTTP 409: conflict: the library is busy";
        // For an HTML error page the reason is the text of its title, and the rest of the page
        // stays out of the message.
        QTest::newRow("500, an HTML page")
            << FakeResponse::raw("<html><head><title>Internal Server Error</title></head><body>Traceback…</body></html>", 500, "text/html")
            << "Engine returned HTTP 500: Internal Server Error";
    }
    void aRefusedListSaysTheStatusAndTheEnginesWords()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, reason);
        FakeEngine fake;
        StoreFixture fixture(&fake);
        fake.on("GET", QStringLiteral("api/images"), answer);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        // The message for the user carries a lead-in, while imagesLoadError holds the bare reason;
        // both must come from the same reply.
        QCOMPARE(store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't load the photos: ") + reason));
        QCOMPARE(store->imagesLoadError(), std::optional<QString>(reason));
    }

    void aReloadNotifiesOnlyWhenTheListChanged_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("album");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("notifications");
        // A full page is compared on a pool thread, a few photos right away.
        for (const int count : {3, 1000}) {
            for (const bool album : {false, true}) {
                const QByteArray scope = QByteArray::number(count) + (album ? " in an album" : " in all photos");
                QTest::newRow(scope + ", same") << count << album << false << 0;
                QTest::newRow(scope + ", one rated") << count << album << true << 1;
            }
        }
    }
    void aReloadNotifiesOnlyWhenTheListChanged()
    {
        QFETCH(int, count);
        QFETCH(bool, album);
        QFETCH(bool, changed);
        QFETCH(int, notifications);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(count);
        // The album holds the very photos of the catalog, so both scopes expect the same list and
        // differ only in how it is loaded.
        catalog.albums.insert(5, testing::idsOf(catalog.photos));
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        if (album)
            store->setSelectedAlbumID(5);
        testing::await(store->reloadImages());
        QCOMPARE(store->images().size(), count);

        if (changed)
            catalog.photos.last().stars = 4;
        // The spy starts after the first load, whose own notification would otherwise be counted.
        // What it sees comes from the second reload alone.
        QSignalSpy notified(store.get(), &LibraryStore::imagesChanged);
        testing::await(store->reloadImages());
        QCOMPARE(notified.size(), notifications);
        QCOMPARE(store->images(), catalog.ordered(QStringLiteral("name"), QUrlQuery()));
        // The token goes up even when the reload found nothing new and imagesChanged stayed
        // silent, so it can tell that a load has ended.
        QCOMPARE(store->imagesLoadToken(), 2);
    }

    void failedCountsGiveZerosWithTheNewPage()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(3);
        catalog.install(fake);
        catalog.fails = [](const RecordedRequest &r) { return r.path == u"api/stats"; };
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // Counts other than zero are set first, so the zeros at the end must come from the failed
        // read and not from a fresh store. The photos of the same reload are still taken.
        store->setStats(CollectionStats{9, 9, 0, 0, 0});
        testing::await(store->reloadImages());
        QCOMPARE(store->stats(), CollectionStats{});
        QCOMPARE(store->images().size(), 3);
    }

    // ---- Stale replies ----

    // A reload of the list shown (each job follow cycle makes one) writes the rows whose records
    // changed, row by row, and keeps the rest of the list, its place and its groups; only a reply
    // in another order replaces the list.
    void aReloadWritesOnlyTheRowsThatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("one rated") << QStringLiteral("rated") << true;
        QTest::newRow("one into another group") << QStringLiteral("regrouped") << true;
        QTest::newRow("one more at the end") << QStringLiteral("added") << true;
        QTest::newRow("a decision saved meanwhile") << QStringLiteral("decided meanwhile") << true;
        QTest::newRow("one renamed to the front") << QStringLiteral("reordered") << false;
        QTest::newRow("one removed") << QStringLiteral("removed") << false;
    }
    // Loads 600 photos, changes the catalog in one way and reloads. Signals tell which rows the
    // store says it wrote, and block sharing with the old list tells which parts it really
    // touched; the two must agree.
    void aReloadWritesOnlyTheRowsThatChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, inPlace);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(600); // several blocks of the list; name order is id order
        for (qsizetype i = 0; i < catalog.photos.size(); ++i) {
            // Neighbours are paired, which gives 300 groups: rows 0 and 1 are c0, rows 450 and 451
            // are c225. In the "regrouped" case photo 451 leaves photo 452 alone in c225 and
            // becomes the third member of c10.
            catalog.photos[i].clusterId = QStringLiteral("c%1").arg(i / 2);
            catalog.photos[i].clusterSize = 2;
        }
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        QCOMPARE(store->groups().size(), 300);
        // This copy keeps the blocks of the first load alive, so that later the new list can be
        // asked which of them it still shares.
        const PhotoList before = store->images();

        const qsizetype row = 450; // photo 451
        ImageItem &photo = catalog.photos[row];
        if (change == u"rated" || change == u"decided meanwhile")
            photo.stars = 5;
        else if (change == u"regrouped")
            photo.clusterId = QStringLiteral("c10");
        else if (change == u"added")
            catalog.photos.append(testing::photo(601));
        else if (change == u"reordered")
            photo.path = QStringLiteral("/photos/000000-first.jpg");
        else if (change == u"removed")
            catalog.photos.removeAt(row);

        QSignalSpy written(store.get(), &LibraryStore::imageRowsReplaced);
        QSignalSpy appended(store.get(), &LibraryStore::imagesAppended);
        QSignalSpy notified(store.get(), &LibraryStore::imagesChanged);
        AnswerGate listAnswers;
        if (change == u"decided meanwhile") {
            // The gate holds the list's answer back until it is opened, which fixes the order of
            // the two replies without relying on delays.
            catalog.installDecisions(fake);
            catalog.listGate = &listAnswers;
        }
        // The first load has already asked for the list, so the wait below needs a count to
        // compare with; any list request at all would not prove that the reload's own is out.
        const int listsAsked = fake.count("GET", QStringLiteral("api/images"));
        auto reload = store->reloadImages();
        if (change == u"decided meanwhile") {
            // The engine has read the list when the user decides; its record of the decision lands
            // first, the list after it: the list is older than the decision, which stays.
            QVERIFY(testing::eventually([&] { return fake.count("GET", QStringLiteral("api/images")) > listsAsked; }));
            // Photo 101 is at row 100, away from row 450, which the reload changes. The two writes
            // can thus be told apart in the signals and blocks below.
            testing::await(store->setDecision(101, QStringLiteral("keep"), 0));
            QCOMPARE(store->images().at(100).userDecision, QStringLiteral("keep"));
            QCOMPARE(store->groupsCacheKey(), store->imageListKey()); // the groups follow the decision
            listAnswers.open();
        }
        testing::await(std::move(reload));

        // The outcome must match the catalog and freshly built groups in every case. How the store
        // got there, by rows or by a new list, is checked after this.
        QCOMPARE(store->images(), catalog.ordered(QStringLiteral("name"), QUrlQuery()));
        QCOMPARE(describeGroups(store->groups()), describeGroups(LibraryStore::buildPhotoGroups(store->images())));
        QVERIFY(notified.size() >= 1);
        // A replaced list writes no single rows, and even its first block is new, though removing
        // row 450 leaves the photos at the front unchanged.
        if (!inPlace) {
            QVERIFY(written.isEmpty());
            QVERIFY(!store->images().sharesBlock(0, before));
            return;
        }
        // Every block but those written (the changed photo's, the one decided meanwhile, the last
        // when a photo is added into it) is still shared by the lists before and after.
        QSet<qsizetype> writtenBlocks;
        if (change != u"added")
            writtenBlocks.insert(PhotoList::blockOf(row));
        if (change == u"decided meanwhile")
            writtenBlocks.insert(PhotoList::blockOf(100));
        // A photo added at the end goes into the last block if that has room, so that block is
        // written. If 600 were a multiple of the block size, a new block would begin and all the
        // old ones would stay shared.
        if (change == u"added" && before.size() % PhotoList::blockSize != 0)
            writtenBlocks.insert(PhotoList::blockOf(before.size() - 1));
        for (qsizetype block = 0; block < before.blockCount(); ++block)
            QCOMPARE(store->images().sharesBlock(block, before), !writtenBlocks.contains(block));
        QCOMPARE(store->groupsCacheKey(), store->imageListKey()); // updated, not rebuilt
        // One signal may carry several rows, and there may be several signals, so the rows are
        // joined in the order they were reported.
        QList<qsizetype> rows;
        for (const QList<QVariant> &signal : std::as_const(written))
            rows.append(signal.at(0).value<QList<qsizetype>>());
        // An added photo is reported by imagesAppended alone, with 600, the size before, which is
        // also the row of the new photo. Reporting it as a replaced row would name a row the old
        // list did not have.
        if (change == u"added") {
            QVERIFY(rows.isEmpty());
            QCOMPARE(appended.size(), 1);
            QCOMPARE(appended.at(0).at(0).value<qsizetype>(), 600);
        } else if (change == u"decided meanwhile") {
            QCOMPARE(rows.last(), row); // the decided photo was written first, then the reload's rows
            QVERIFY(rows.contains(100));
        } else {
            QCOMPARE(rows, QList<qsizetype>{row});
        }
    }

    void anOlderReloadArrivingLastIsDropped()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(6);
        catalog.install(fake);
        // The first reload's page is slow, the second's is quick.
        int pages = 0;
        // The path is tested first, so the counter goes up for list requests only and the counts'
        // request does not use up the slow turn.
        catalog.delay = [&](const RecordedRequest &r) {
            return r.path == u"api/images" && ++pages == 1 ? 400ms : 0ms;
        };
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        auto first = store->reloadImages();
        QVERIFY(fake.waitForRequests(2)); // its counts and its page are out
        // Written straight into the defaults: setSortOrder would start a reload of its own, and
        // there would be three instead of two. The first reload has sent its request by now, so it
        // keeps the name order.
        fixture.defaults->setValue(QStringLiteral("sortOrder.all"), QStringLiteral("date"));
        testing::await(store->reloadImages());
        const QList<ImageItem> dateOrder = catalog.ordered(QStringLiteral("date"), QUrlQuery());
        QCOMPARE(store->images(), dateOrder);
        testing::await(std::move(first));
        // The late reply is thrown away and not asked for again, so the two reloads make two list
        // requests in all.
        QCOMPARE(fake.count("GET", QStringLiteral("api/images")), 2);
        QCOMPARE(store->images(), dateOrder);
    }

    void aPageOfTheOldScopeIsDroppedAfterASwitch()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(1500, 1) + shoot(10, 7).mid(0, 10);
        for (int i = 0; i < 10; ++i)
            catalog.photos[1500 + i].id = 5000 + i; // ids of their own
        catalog.install(fake);
        // Only the second page is slow. The first page of collection 7 has offset 0 and comes at
        // once, so it is shown before the old scope's page arrives.
        catalog.delay = [](const RecordedRequest &r) { return isPageRequest(r, QStringLiteral("name"), 1000) ? 400ms : 0ms; };
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        QVERIFY(store->hasMoreImages());

        auto page = store->loadMoreImages();
        QVERIFY(store->loadingMore());
        store->selectCollection(7);
        QVERIFY(testing::bookmarksRead(*store, 1));
        // The new scope is complete while the old page is still out. The checks are repeated after
        // that page has come, when a wrong append would show up as more than 10 photos.
        QCOMPARE(store->images().size(), 10);
        testing::await(std::move(page));

        QCOMPARE(store->images().size(), 10);
        for (const ImageItem &p : store->images())
            QCOMPARE(p.collectionId, 7);
        // Ten photos are a short page, so nothing is left to load. The late page was a request
        // with offset 1000 for another scope and must neither turn paging back on nor leave the
        // loading flag set.
        QVERIFY(!store->hasMoreImages());
        QVERIFY(!store->loadingMore());
    }

    // A load the store began by itself may get its reply after the store is gone (a window closed
    // while a page or a scope's photos were out): it ends without touching the store.
    void aReplyAfterTheStoreIsGoneIsDropped_data()
    {
        QTest::addColumn<bool>("paging");
        QTest::newRow("next page") << true;
        QTest::newRow("another collection") << false;
    }
    void aReplyAfterTheStoreIsGoneIsDropped()
    {
        QFETCH(bool, paging);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(1500, 1) + shoot(10, 7);
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        // Set after the first load, so only the request made next is slow. The delay leaves time
        // to destroy the store before the reply is there.
        catalog.delay = [](const RecordedRequest &) { return 200ms; };

        const qsizetype asked = fake.requests().size();
        if (paging)
            store->loadMoreImages();
        else
            store->selectCollection(7);
        // The store must go while a request is out; destroyed any earlier, it might not have asked
        // at all and the test would prove nothing.
        QVERIFY(fake.waitForRequests(int(asked) + 1));
        store.reset();
        // A page, and the first photos of a scope, are read on the transfer thread and the pool;
        // then the load resumes on this thread.
        QVERIFY(testing::eventually([&] { return TransferThread::readsInFlight() == 0; }));
        // The order of the waits follows the reply: transfer thread, then pool, then this thread's
        // event loop, where the load resumes. There is no check after that, as a load touching the
        // destroyed store would show as a crash.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
    }

    // ---- Paging ----

    void pagesAppendOnlyPhotosNotLoadedYet()
    {
        FakeEngine fake;
        QList<ImageItem> first;
        for (int i = 1; i <= 1000; ++i)
            first.append(testing::photo(i));
        // The second page repeats 400 photos (the order moved under us) and brings 600 new ones.
        QList<ImageItem> second;
        for (int i = 601; i <= 1600; ++i)
            second.append(testing::photo(i));
        QList<ImageItem> third;
        // These are 999 photos, one short of a full page, which is what ends the paging: 1600
        // known after the second page and 999 new make 2599.
        for (int i = 1601; i <= 2599; ++i)
            third.append(testing::photo(i));
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(2599)));
        // Offsets other than 0 and 1000 get the third page, so the test does not settle which
        // offset the store sends after a page with repeats. A first page has no offset, which
        // reads as 0.
        fake.on("GET", QStringLiteral("api/images"), [&](const RecordedRequest &r) {
            const int offset = testing::queryValue(r, QStringLiteral("offset")).toInt();
            return FakeResponse::json(testing::imagesReply(offset == 0 ? first : offset == 1000 ? second : third));
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());

        testing::await(store->loadMoreImages());
        QCOMPARE(fake.last().rawQuery, QStringLiteral("order=name&limit=1000&offset=1000"));
        // The second page holds ids 601 to 1600, and 601 to 1000 were loaded before, so 600 of its
        // 1000 photos are appended.
        QCOMPARE(store->images().size(), 1600);
        QVERIFY(store->hasMoreImages()); // the page was full, even if much of it was known

        testing::await(store->loadMoreImages());
        QCOMPARE(store->images().size(), 2599);
        QVERIFY(!store->hasMoreImages());
        QList<qint64> expected;
        for (int i = 1; i <= 2599; ++i)
            expected.append(i);
        QCOMPARE(testing::idsOf(store->images()), expected);

        fake.clearRequests();
        testing::await(store->loadMoreImages()); // nothing more to ask for
        QCOMPARE(fake.requests().size(), 0);
    }

    void aFailedPageStopsPaging()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(2500);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        // The first page was read without trouble and only later list requests fail, so the 1000
        // photos loaded must stay.
        catalog.fails = [](const RecordedRequest &r) { return r.path == u"api/images"; };
        testing::await(store->loadMoreImages());
        // Paging ends although 1500 photos are left; otherwise a view that asks for more at the
        // end of the list would repeat the failing request.
        QVERIFY(!store->hasMoreImages());
        QVERIFY(!store->loadingMore());
        QCOMPARE(store->images().size(), 1000);
    }

    void oneNextPageAtATime()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(2500);
        catalog.install(fake);
        catalog.delay = [](const RecordedRequest &r) { return isPageRequest(r, QStringLiteral("name"), 1000) ? 200ms : 0ms; };
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->reloadImages());
        auto page = store->loadMoreImages();
        // The first call has marked a page as loading before it returned its task, and this call
        // sees that mark and asks for nothing. Without it the same 1000 photos would be requested
        // twice.
        testing::await(store->loadMoreImages()); // returns at once
        testing::await(std::move(page));
        // One request for the first page and one for the next, although loadMoreImages was called
        // twice.
        QCOMPARE(fake.count("GET", QStringLiteral("api/images")), 2);
        QCOMPARE(store->images().size(), 2000);
    }

    // The order changes while the list is being paged in: whatever the timing, paging to the end
    // gives every photo of the scope exactly once, in the new order.
    void pagingSurvivesAnOrderChange_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("page out while the order changes") << 0;
        QTest::newRow("page asked while the reload is out") << 1;
        QTest::newRow("page of the old order fails late") << 2;
    }
    void pagingSurvivesAnOrderChange()
    {
        QFETCH(int, scenario);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(3500, 2);
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->selectCollection(2);
        QVERIFY(testing::bookmarksRead(*store, 1));
        testing::await(store->loadMoreImages());
        QCOMPARE(store->images().size(), 2000);

        std::optional<QCoro::Task<>> page;
        // The delay and the failure are tied to the name order at offset 2000, which is the page
        // asked here, so no request of the date order is held up or refused. The page is asked
        // before the order changes; the other way round it would belong to the new order.
        if (scenario == 0 || scenario == 2) {
            // The old order's next page comes back after the reload in the new order.
            catalog.delay = [](const RecordedRequest &r) { return isPageRequest(r, QStringLiteral("name"), 2000) ? 400ms : 0ms; };
            if (scenario == 2)
                catalog.fails = [](const RecordedRequest &r) { return isPageRequest(r, QStringLiteral("name"), 2000); };
            page.emplace(store->loadMoreImages());
            store->setSortOrder(QStringLiteral("date"));
        } else {
            // The reload is slow; a next page asked meanwhile would come back after it.
            catalog.delay = [](const RecordedRequest &r) {
                // The reload takes 200 ms and any other page 400 ms, so a page asked during the
                // reload would come back after it and could spoil the new list.
                if (isPageRequest(r, QStringLiteral("date"), 0))
                    return 200ms;
                return r.path == u"api/images" ? 400ms : 0ms;
            };
            store->setSortOrder(QStringLiteral("date"));
            page.emplace(store->loadMoreImages());
        }
        testing::await(std::move(*page));
        // In name order the first photo has the oldest time, so the date test cannot pass on the
        // old list. Together with the size of 1000 it shows that the reload has replaced the 2000
        // photos and that no late page was added.
        QVERIFY(testing::eventually([&] { return store->sortOrder() == u"date" && store->images().size() == 1000 &&
                                                 store->images().first().datetimeOriginal > store->images().last().datetimeOriginal; }));
        QVERIFY(testing::eventually([&] { return !store->loadingMore(); }));
        // The rest of the paging runs without delays or failures, so it tests only the state the
        // order change left behind.
        catalog.delay = nullptr;
        catalog.fails = nullptr;

        QVERIFY(store->hasMoreImages());
        while (store->hasMoreImages())
            testing::await(store->loadMoreImages());
        const QList<ImageItem> expected = catalog.ordered(QStringLiteral("date"), QUrlQuery(QStringLiteral("collection=2")));
        QCOMPARE(store->images().size(), 3500);
        // Comparing the ids in order catches a photo that is missing, repeated or out of place,
        // which the size alone would not.
        QCOMPARE(testing::idsOf(store->images()), testing::idsOf(expected));
    }

    // ---- Albums ----

    void anAlbumLoadsWholeWithItsOwnCounts()
    {
        FakeEngine fake;
        QList<ImageItem> photos{testing::photo(1), testing::photo(2), testing::photo(3), testing::photo(4)};
        photos[0].userDecision = QStringLiteral("keep");
        photos[1].userDecision = QStringLiteral("delete");
        photos[1].hardReject = true; // a decision counts first
        photos[2].hardReject = true;
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply(photos)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // Paging is switched on first, so the false found below must come from loading the album
        // and not from a new store.
        store->setHasMoreImages(true);
        store->selectAlbum(4);
        QVERIFY(testing::eventually([&] { return store->images().size() == 4; }));
        // An album is asked for without a limit, so the one reply holds all of it and there is no
        // next page.
        QCOMPARE(fake.last().rawQuery, QStringLiteral("order=name&album=4"));
        // The store works out an album's counts from the photos themselves. The bookmarks are not
        // read either, because the collection did not change; choosing an album from within a
        // collection does read them.
        QCOMPARE(fake.count("GET", QStringLiteral("api/stats")), 0);
        QCOMPARE(fake.count("GET", QStringLiteral("api/bookmarks")), 0);
        // Photo 2 has a delete decision and hardReject as well but counts only as a delete, so
        // there is one keep, one delete and one reject among the four, although two photos have
        // hardReject set.
        QCOMPARE(store->stats(), (CollectionStats{4, 2, 1, 1, 1}));
        QVERIFY(!store->hasMoreImages());

        fake.clearRequests();
        testing::await(store->loadMoreImages());
        QCOMPARE(fake.requests().size(), 0);
    }

    void aFailedAlbumEmptiesTheList_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("not a photo list") << FakeResponse::json(QJsonObject{{"error", "no album"}}, 404);
        QTest::newRow("dropped") << FakeResponse::dropped();
    }
    // Unlike a first page of all photos, which keeps the old list when it fails, a failed album
    // clears the list and the counts. Both are filled first so that the clearing can be seen.
    void aFailedAlbumEmptiesTheList()
    {
        QFETCH(FakeResponse, response);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/images"), response);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setImages({testing::photo(1)});
        store->setStats(CollectionStats{1, 1, 0, 0, 0});
        store->setSelectedAlbumID(8);
        testing::await(store->reloadImages());
        QVERIFY(store->images().isEmpty());
        QCOMPARE(store->stats(), CollectionStats{});
    }

    // The reply has status 500 but a readable list, and the list is shown. For an album the body
    // decides, not the status; the 404 in the test above fails because its body is no photo list.
    void anAlbumReplyIsReadWhateverTheStatus()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({testing::photo(3)}), 500));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedAlbumID(8);
        testing::await(store->reloadImages());
        QCOMPARE(testing::idsOf(store->images()), QList<qint64>{3});
    }

    // ---- Scope selection ----

    void selectingTheSameScopeAgainLoadsNothing()
    {
        FakeEngine fake;
        fake.setFallback(FakeResponse::json(QJsonObject{}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // The duplicate review is open but holds no decision, so leaving it for the collection
        // already selected needs no reload. The next test has the same step with a decision.
        store->setDuplicatesActive(true);
        store->selectCollection(std::nullopt);
        QVERIFY(!store->duplicatesActive());
        QTest::qWait(50);
        QCOMPARE(fake.requests().size(), 0);
    }

    // Leaving an album or a smart collection for the same collection reads its photos again; so
    // does leaving the duplicate review after a decision there, which changes the photo records
    // (their reasons).
    void leavingAnotherScopeForTheSameCollectionReloads_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("album") << "album";
        QTest::newRow("smart collection") << "smart collection";
        QTest::newRow("duplicate review after a decision") << "duplicates";
    }
    void leavingAnotherScopeForTheSameCollectionReloads()
    {
        QFETCH(QString, left);
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(3);
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        if (left == u"album") {
            store->setSelectedAlbumID(5);
        } else if (left == u"smart collection") {
            store->setActiveSmartCollectionID(5);
        } else {
            store->setDuplicatesActive(true);
            // The delete decision on the second member is what makes the reload necessary; without
            // a decided member the records could not have changed.
            store->setDupGroups({testing::dupGroup(1, {testing::dupMember(1, 0), testing::dupMember(2, 0, QStringLiteral("delete"))})});
        }
        store->selectCollection(std::nullopt);
        QVERIFY(!store->selectedAlbumID());
        QVERIFY(!store->activeSmartCollectionID());
        QVERIFY(!store->duplicatesActive());
        QVERIFY(testing::bookmarksRead(*store, 1));
        // Exactly one list request: clearing several scopes at once must not start a reload for
        // each of them.
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("api/images")).size(), 1);
        // All photos have no collection id, and the bookmark requests send 0 in its place.
        QCOMPARE(testing::queryValue(fake.requestsTo("GET", QStringLiteral("api/bookmarks")).first(), QStringLiteral("collection")),
                 QStringLiteral("0"));
    }

    void choosingACollectionLeavesTheOtherScopes()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.install(fake);
        fake.on("GET", QStringLiteral("api/bookmarks"), FakeResponse::json(QJsonObject{{"group", "g"}, {"photo", "7"}}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // All the other scopes are set at once, so each must be cleared by the single call to
        // selectCollection.
        store->setSelectedAlbumID(5);
        store->setActiveSmartCollectionID(6);
        store->setDuplicatesActive(true);
        store->selectCollection(3);
        QCOMPARE(store->selectedCollectionID(), std::optional<qint64>(3));
        QVERIFY(!store->selectedAlbumID());
        QVERIFY(!store->activeSmartCollectionID());
        QVERIFY(!store->duplicatesActive());
        // The engine sends the photo id as text, "7", and the store shows it as a number. Waiting
        // for it also makes the bookmark read the last request, which the next check needs.
        QVERIFY(testing::eventually([&] { return store->bookmarkedPhotoID() == 7; }));
        QCOMPARE(testing::queryValue(fake.last(), QStringLiteral("collection")), QStringLiteral("3"));
    }

    void anAlbumChosenInACollectionReloadsWithBookmarks()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = shoot(3);
        // The album holds two of the three photos, so a list of all photos could not be mistaken
        // for it.
        catalog.albums.insert(4, {1, 2});
        catalog.install(fake);
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedCollectionID(3);
        QVERIFY(testing::bookmarksRead(*store, 1));
        store->setActiveSmartCollectionID(9);

        store->selectAlbum(4);
        QVERIFY(!store->activeSmartCollectionID());
        QVERIFY(!store->selectedCollectionID());
        QCOMPARE(store->selectedAlbumID(), std::optional<qint64>(4)); // going to all photos keeps the album
        // The second read: choosing the album drops collection 3, and that change of collection
        // reads the bookmarks again, now for all photos.
        QVERIFY(testing::bookmarksRead(*store, 2));
        QCOMPARE(testing::idsOf(store->images()), (QList<qint64>{1, 2}));
        QCOMPARE(testing::queryValue(fake.last(), QStringLiteral("collection")), QStringLiteral("0"));
    }

    // ---- Search ----

    void blankSearchClearsWithoutAsking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces and tabs") << " \t  ";
        // Blank covers more than ASCII spaces and tabs, but not a line break, which the next test
        // sends as a search.
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00A0\u3000");
    }
    void blankSearchClearsWithoutAsking()
    {
        QFETCH(QString, text);
        FakeEngine fake;
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // A result is put in first, so the empty list shows that a blank text clears the old
        // results and does not just return.
        store->setSearchResults({testing::photo(1)});
        testing::await(store->search(text));
        QVERIFY(store->searchResults().isEmpty());
        QCOMPARE(fake.requests().size(), 0);
    }

    void searchSendsTheTextAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("spaces around a word") << "  red car ";
        QTest::newRow("a line break is not blank") << "\n";
    }
    void searchSendsTheTextAsTyped()
    {
        QFETCH(QString, text);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/search"), FakeResponse::json(testing::imagesReply({testing::photo(5)})));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->search(text));
        // The query value is compared with its outer spaces, so the text may be tested for
        // blankness but must not be trimmed before it is sent.
        QCOMPARE(testing::queryValue(fake.last(), QStringLiteral("q")), text);
        QCOMPARE(testing::idsOf(store->searchResults()), QList<qint64>{5});
    }

    void aFailedSearchEmptiesTheResults()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/search"), FakeResponse::garbage());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSearchResults({testing::photo(1)});
        testing::await(store->search(QStringLiteral("cat")));
        QVERIFY(store->searchResults().isEmpty());
        // A search that fails leaves no results and no message, unlike a list that cannot be
        // loaded, which does set one.
        QVERIFY(!store->lastMessage());
    }

    // ---- Bookmarks ----

    void bookmarksAreRead_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<std::optional<QString>>("groupID");
        QTest::addColumn<std::optional<qint64>>("photoID");
        QTest::newRow("both") << "c-12" << "42" << std::optional<QString>("c-12") << std::optional<qint64>(42);
        QTest::newRow("none") << "" << "" << std::optional<QString>() << std::optional<qint64>();
        // A leading sign is read as part of the number, while a leading blank two rows further on
        // makes the whole text no bookmark.
        QTest::newRow("plus sign") << "" << "+42" << std::optional<QString>() << std::optional<qint64>(42);
        QTest::newRow("minus sign") << "" << "-3" << std::optional<QString>() << std::optional<qint64>(-3);
        QTest::newRow("not a number") << "" << "abc" << std::optional<QString>() << std::optional<qint64>();
        QTest::newRow("blank around") << "" << " 42" << std::optional<QString>() << std::optional<qint64>();
        // Twenty digits are beyond the largest qint64, 9223372036854775807. Such an id gives no
        // bookmark and is not cut down to the limit, which would point at some other photo.
        QTest::newRow("too large") << "" << "99999999999999999999" << std::optional<QString>() << std::optional<qint64>();
    }
    void bookmarksAreRead()
    {
        QFETCH(QString, group);
        QFETCH(QString, photo);
        QFETCH(std::optional<QString>, groupID);
        QFETCH(std::optional<qint64>, photoID);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/bookmarks"), FakeResponse::json(QJsonObject{{"group", group}, {"photo", photo}}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        testing::await(store->loadBookmarks());
        QCOMPARE(fake.last().rawQuery, QStringLiteral("collection=0"));
        QCOMPARE(store->bookmarkedGroupID(), groupID);
        QCOMPARE(store->bookmarkedPhotoID(), photoID);
    }

    void aFailedBookmarkReadClearsBoth()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/bookmarks"), FakeResponse::dropped());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // Both bookmarks are set first, so finding them unset shows that the failed read cleared
        // them.
        store->setBookmarkedGroupID(QStringLiteral("g"));
        store->setBookmarkedPhotoID(3);
        testing::await(store->loadBookmarks());
        QVERIFY(!store->bookmarkedGroupID());
        QVERIFY(!store->bookmarkedPhotoID());
    }

    void bookmarkingToggles()
    {
        FakeEngine fake;
        fake.on("PUT", QStringLiteral("api/bookmarks"), FakeResponse::empty(204));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();

        testing::await(store->bookmarkGroup(QStringLiteral("c-1")));
        QCOMPARE(store->bookmarkedGroupID(), std::optional<QString>(QStringLiteral("c-1")));
        QCOMPARE(fake.last().json(), (QJsonObject{{"collection", 0}, {"kind", "group"}, {"ref", "c-1"}}));
        // The same group again takes the bookmark away. The engine is told by a write with an
        // empty ref, which is also what a read gives when there is no bookmark.
        testing::await(store->bookmarkGroup(QStringLiteral("c-1")));
        QVERIFY(!store->bookmarkedGroupID());
        QCOMPARE(fake.last().json().value("ref").toString(), QString());

        testing::await(store->bookmarkPhoto(42));
        QCOMPARE(store->bookmarkedPhotoID(), std::optional<qint64>(42));
        QCOMPARE(fake.last().json(), (QJsonObject{{"collection", 0}, {"kind", "photo"}, {"ref", "42"}}));
        // Another photo moves the bookmark in one step; only repeating the photo already marked,
        // as below, clears it.
        testing::await(store->bookmarkPhoto(43));
        QCOMPARE(store->bookmarkedPhotoID(), std::optional<qint64>(43));
        testing::await(store->bookmarkPhoto(43));
        QVERIFY(!store->bookmarkedPhotoID());
        QCOMPARE(fake.last().json().value("ref").toString(), QString());
    }

    // A bookmark is shown before the engine answers. Refused, the one the engine keeps is shown
    // again and the message says so; one whose outcome cannot be told (a server error, and no read
    // back while the engine is not connected) stays as set, and the message says it could not be
    // confirmed. Never silent.
    void aFailedBookmarkWriteSaysSo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << 409 << std::optional<QString>()
                                 << QStringLiteral("Couldn't save the bookmark: Engine returned HTTP 409");
        // A 500 does not tell whether the write was made, so the bookmark stays as the user set
        // it. A 409 is a clear no, and as nothing was marked before, nothing is shown.
        QTest::newRow("not confirmed") << 500 << std::optional<QString>(QStringLiteral("c-2"))
                                       << QStringLiteral("Couldn't save the bookmark: the save could not be confirmed "
                                                         "(Engine returned HTTP 500)");
    }
    void aFailedBookmarkWriteSaysSo()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, shown);
        QFETCH(QString, message);
        FakeEngine fake;
        fake.on("PUT", QStringLiteral("api/bookmarks"), FakeResponse::error(QStringLiteral("nope"), status));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        QSignalSpy changed(store.get(), &LibraryStore::bookmarkedGroupIDChanged);
        // The task is held and not awaited, so the signal count on the next line is taken before
        // the reply can be handled.
        auto write = store->bookmarkGroup(QStringLiteral("c-2"));
        QCOMPARE(changed.count(), 1); // shown before the engine answers
        testing::await(std::move(write));
        QCOMPARE(store->bookmarkedGroupID(), shown);
        QCOMPARE(store->lastMessage(), std::optional<QString>(message));
    }

    // ---- Filters and counts ----

    void clearingAFilterAlwaysNotifies()
    {
        // No fake engine is passed, as setting and clearing these filters is tested on the store's
        // own state.
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy people(store.get(), &LibraryStore::selectedPeopleChanged);
        QSignalSpy peopleIDs(store.get(), &LibraryStore::peopleFilterFileIDsChanged);
        QSignalSpy places(store.get(), &LibraryStore::selectedPlacesChanged);
        QSignalSpy placeIDs(store.get(), &LibraryStore::locationFilterFileIDsChanged);
        store->clearPeopleFilter();
        store->clearPlaceFilter();
        // Clearing filters that are already empty still signals the selection once each, while the
        // file id signals stay quiet because those values did not change.
        QCOMPARE(people.count(), 1);
        QCOMPARE(places.count(), 1);
        QCOMPARE(peopleIDs.count(), 0);
        QCOMPARE(placeIDs.count(), 0);

        store->setSelectedPeople({1});
        // An empty set is a filter that lets no photo through, which is not the same as having no
        // filter. Clearing must remove the set itself, not just empty it.
        store->setPeopleFilterFileIDs(QSet<qint64>{});
        store->setSelectedPlaces({QStringLiteral("1.00,2.00")});
        store->setLocationFilterFileIDs(QSet<qint64>{3});
        store->clearPeopleFilter();
        store->clearPlaceFilter();
        QVERIFY(store->selectedPeople().isEmpty());
        QVERIFY(!store->peopleFilterFileIDs());
        QVERIFY(store->selectedPlaces().isEmpty());
        QVERIFY(!store->locationFilterFileIDs());
    }

    void localCountsTestDecisionsFirst()
    {
        QList<ImageItem> photos{testing::photo(1), testing::photo(2), testing::photo(3), testing::photo(4)};
        photos[0].userDecision = QStringLiteral("keep");
        photos[0].hardReject = true;
        photos[1].userDecision = QStringLiteral("delete");
        photos[2].hardReject = true;
        // Photo 1 is a keep and photo 2 a delete; photo 1's hardReject is ignored because the
        // decision is tested first. That leaves photo 3 as the one reject, the same counts the
        // album test expects.
        QCOMPARE(LibraryStore::localCollectionStats(photos), (CollectionStats{4, 2, 1, 1, 1}));
        // An empty list gives all zeros, equal to counts that were never set.
        QCOMPARE(LibraryStore::localCollectionStats({}), CollectionStats{});
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ImagesTest)
#include "tst_images.moc"
