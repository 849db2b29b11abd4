// The store's side of the people filter: choosing persons, the match mode, the cache of each
// person's photo ids, overlapping recomputes, and a person's photos for the opened person.

#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using testing::StoreFixture;
using testing::await;
using testing::eventually;

namespace {

// Each id becomes one photo in the JSON reply, in the order given, so a test can state a person's
// photos by their ids alone.
FakeResponse personPhotosReply(const QList<qint64> &ids)
{
    QList<ImageItem> photos;
    for (const qint64 id : ids)
        photos.append(testing::photo(id));
    return FakeResponse::json(testing::imagesReply(photos));
}

using IDSet = std::optional<QSet<qint64>>;

} // namespace

// Each test builds its own engine, fixture and store, so request counts and cached ids never carry
// over from another test. The engine is declared first: locals are destroyed in reverse order, so
// it outlives the fixture and the store that hold on to it.
class PeopleFilterTest : public QObject {
    Q_OBJECT
private slots:
    void choosingOnePersonTwiceTurnsTheFilterOnThenOff()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), personPhotosReply({10, 11}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // Attached before the first toggle, so that turning the filter on and turning it off are
        // both counted.
        QSignalSpy changed(store.get(), &LibraryStore::peopleFilterFileIDsChanged);

        await(store->togglePerson(1));
        QCOMPARE(store->selectedPeople(), QSet<qint64>{1});
        // The filter has three states: no value when it is off, an empty set when it is on and
        // nothing matches, and otherwise the ids to show. Wrapping in IDSet keeps the first two
        // apart.
        QCOMPARE(store->peopleFilterFileIDs(), IDSet(QSet<qint64>{10, 11}));
        await(store->togglePerson(1));
        QVERIFY(store->selectedPeople().isEmpty());
        QCOMPARE(store->peopleFilterFileIDs(), IDSet());
        QCOMPARE(changed.size(), 2);
        // Turning the person off again asks the engine for nothing.
        QCOMPARE(fake.count("GET", QStringLiteral("api/persons/1/photos")), 1);
    }

    void matchModesComeFromTheCache_data()
    {
        QTest::addColumn<LibraryStore::PeopleMatch>("match");
        QTest::addColumn<QSet<qint64>>("expected");
        QTest::newRow("any: the union") << LibraryStore::PeopleMatch::any << QSet<qint64>{10, 11, 12};
        QTest::newRow("all: the intersection") << LibraryStore::PeopleMatch::all << QSet<qint64>{11};
    }
    void matchModesComeFromTheCache()
    {
        QFETCH(LibraryStore::PeopleMatch, match);
        QFETCH(QSet<qint64>, expected);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), personPhotosReply({10, 11}));
        fake.on("GET", QStringLiteral("api/persons/2/photos"), personPhotosReply({11, 12}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->togglePerson(1));
        await(store->togglePerson(2));
        QCOMPARE(fake.requests().size(), 2);

        // Going through "all" first makes the "any" row a real change. Both toggles already left
        // {10, 11, 12} under "any", so setting "any" directly would change nothing and prove
        // nothing.
        store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        store->setPeopleMatch(match);
        // The setter hands back nothing to await, so the result is polled for.
        QVERIFY(eventually([&] { return store->peopleFilterFileIDs() == expected; }));
        // A request sent late would escape the count below if the engine were not given time to
        // settle.
        fake.waitForQuiet();
        QCOMPARE(fake.requests().size(), 2); // no request: both sets were cached
    }

    void twoPersonsWithoutSharedPhotosShowNothingWhenAllMustMatch()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), personPhotosReply({10}));
        fake.on("GET", QStringLiteral("api/persons/2/photos"), personPhotosReply({20}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // With "all" set before anyone is chosen, the first toggle gives {10}, and the second
        // intersects it with {20}, which leaves nothing.
        store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        await(store->togglePerson(1));
        await(store->togglePerson(2));
        QCOMPARE(store->peopleFilterFileIDs(), IDSet(QSet<qint64>{})); // on, and empty
    }

    void anUnchangedMatchStartsNothing()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), personPhotosReply({10}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->togglePerson(1));
        // Both spies start after the toggle, whose own change would otherwise be counted.
        QSignalSpy changed(store.get(), &LibraryStore::peopleFilterFileIDsChanged);
        QSignalSpy match(store.get(), &LibraryStore::peopleMatchChanged);
        store->setPeopleMatch(LibraryStore::PeopleMatch::any);
        // A recompute started by mistake would finish later, so the zero counts mean something
        // only after a short wait.
        QTest::qWait(50);
        QCOMPARE(match.size(), 0);
        QCOMPARE(changed.size(), 0);
    }

    void noPersonChosenLeavesTheFilterOff()
    {
        FakeEngine fake;
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        QSignalSpy changed(store.get(), &LibraryStore::peopleFilterFileIDsChanged);
        store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        // Awaiting the recompute directly makes sure one has run to its end before the filter, the
        // signal and the requests are checked.
        await(store->recomputePeopleFilter());
        QVERIFY(!store->peopleFilterFileIDs());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(fake.requests().size(), 0);
    }

    void aFailedFetchIsNotCached()
    {
        FakeEngine fake;
        int asked = 0;
        fake.on("GET", QStringLiteral("api/persons/3/photos"), [&](const RecordedRequest &) {
            // Only the first request fails; each later one gets photos 30 and 31.
            return ++asked == 1 ? FakeResponse::error(QStringLiteral("busy"), 500) : personPhotosReply({30, 31});
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->togglePerson(3));
        QCOMPARE(store->peopleFilterFileIDs(), IDSet(QSet<qint64>{})); // counts as no photos
        QVERIFY(!store->personPhotoIDCache().contains(3));
        // This toggle takes person 3 out and the next puts them back. As the failure left no cache
        // entry, the second one has to fetch again and gets the good reply.
        await(store->togglePerson(3));
        await(store->togglePerson(3));
        QCOMPARE(store->peopleFilterFileIDs(), IDSet(QSet<qint64>{30, 31}));
        QCOMPARE(store->personPhotoIDCache().value(3), (QSet<qint64>{30, 31}));
    }

    void onlyTheLatestRecomputeIsStored()
    {
        // The first toggle's fetch answers late; the second toggle (off again) finishes first.
        FakeEngine fake;
        AnswerGate late;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), personPhotosReply({10}).heldBy(late));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        bool firstDone = false;
        // The coroutine reaches its captures through this lambda object, so the lambda must stay
        // alive until the coroutine ends. A temporary called in place would leave them dangling.
        auto first = [&]() -> QCoro::Task<> {
            co_await store->togglePerson(1);
            firstDone = true;
        };
        // Started but not awaited: its reply is held until the gate opens, so waiting here would
        // never end.
        first();
        // The older recompute must be inside its fetch before the second toggle begins, or the two
        // would not overlap.
        QVERIFY(fake.waitForRequests(1));
        await(store->togglePerson(1)); // nobody chosen now
        QVERIFY(!store->peopleFilterFileIDs());
        late.open();
        // Without waiting for the first toggle to finish, the last check could pass simply because
        // the late reply had not been handled yet.
        QVERIFY(eventually([&] { return firstDone; }));
        QVERIFY(!store->peopleFilterFileIDs()); // the late reply of the older recompute is dropped
    }

    void personPhotosFollowTheSelectedCollection()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/5/photos"), personPhotosReply({50, 51}));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({})));
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(0)));
        testing::answerBookmarks(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->loadPersonPhotos(5));
        QCOMPARE(testing::idsOf(store->personPhotos()), (QList<qint64>{50, 51}));
        // With no collection selected the request carries no query at all.
        QVERIFY(!fake.requestsTo("GET", QStringLiteral("api/persons/5/photos")).constLast().hasQuery);

        store->setSelectedCollectionID(7);
        QVERIFY(testing::bookmarksRead(*store, 1));
        await(store->loadPersonPhotos(5));
        // The last request is the one made after the collection changed; the earlier one, without
        // a query, is still in the record.
        QCOMPARE(testing::queryValue(fake.requestsTo("GET", QStringLiteral("api/persons/5/photos")).constLast(),
                                     QStringLiteral("collection")),
                 QStringLiteral("7"));
    }

    void personPhotosAreEmptyWhenTheyCannotBeRead()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/5/photos"), FakeResponse::error(QStringLiteral("gone"), 500));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // The store starts with a photo, so the empty list at the end comes from the failed load
        // and not from a fresh store.
        store->setPersonPhotos({testing::photo(1)});
        await(store->loadPersonPhotos(5));
        QVERIFY(store->personPhotos().isEmpty());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PeopleFilterTest)
#include "tst_peoplefilter.moc"
