// The store's small services for the jobs, duplicates and faces features.
#include "LibraryLists.h"
#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using testing::await;
using testing::eventually;
using testing::collection;
using testing::StoreFixture;

namespace {

// A photo list reply with the ids.
QJsonObject personPhotosReply(const QList<qint64> &ids)
{
    // One whole photo per id, in the order given, so a person's reply is read through the same
    // photo list format as a library listing.
    QList<ImageItem> photos;
    for (const qint64 id : ids)
        photos.append(testing::photo(id));
    return testing::imagesReply(photos);
}

// Ids run on from firstID, so groupsPage(501, 3) holds 501, 502 and 503. A count of zero gives an
// empty "groups" array, which is how a read past the end is answered.
QJsonObject groupsPage(qint64 firstID, int count)
{
    QJsonArray groups;
    for (int i = 0; i < count; ++i) {
        DupGroup group;
        group.id = firstID + i;
        group.kind = QStringLiteral("exact");
        groups.append(wire::encodeObject(group));
    }
    return QJsonObject{{QStringLiteral("groups"), groups}};
}

// Only the id and the state are set; the rest of the job keeps its defaults, since the running
// count is tested on these two alone.
Job listedJob(qint64 id, const QString &state)
{
    Job j;
    j.id = id;
    j.state = state;
    return j;
}

} // namespace

// Where a test uses an engine, it is declared before the fixture and the store. Locals are
// destroyed in reverse order, so the store goes first and never outlives the engine its requests
// go to.
class StoreServicesTest : public QObject {
    Q_OBJECT
private slots:
    // ---- AI status ----

    void aiStatus_data()
    {
        QTest::addColumn<QVariant>("reply"); // invalid: the request fails
        QTest::addColumn<int>("status");
        // An invalid load means that the store must report none, which is not the same as a load
        // of 0.
        QTest::addColumn<QVariant>("load");
        using S = LibraryStore::AIStatus;
        QTest::newRow("ready")
            << QVariant(QJsonObject{{"installed", true}, {"running", true}, {"cpu", 37}}) << int(S::ready) << QVariant(37);
        QTest::newRow("ready without load")
            << QVariant(QJsonObject{{"installed", true}, {"running", true}}) << int(S::ready) << QVariant();
        // The engine still names a load of 5 here, but a service that is not running must not show
        // one.
        QTest::newRow("installed only")
            << QVariant(QJsonObject{{"installed", true}, {"running", false}, {"cpu", 5}}) << int(S::notRunning) << QVariant();
        QTest::newRow("not installed")
            << QVariant(QJsonObject{{"installed", false}, {"running", false}}) << int(S::notInstalled) << QVariant();
        // A failed request can't tell whether anything is installed, and the store settles on
        // notInstalled.
        QTest::newRow("request fails") << QVariant() << int(S::notInstalled) << QVariant();
    }

    void aiStatus()
    {
        QFETCH(QVariant, reply);
        QFETCH(int, status);
        QFETCH(QVariant, load);
        FakeEngine fake;
        if (reply.isValid())
            fake.on("GET", QStringLiteral("api/ollama"), FakeResponse::json(reply.toJsonObject()));
        else
            fake.on("GET", QStringLiteral("api/ollama"), FakeResponse::error(QStringLiteral("no"), 500));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // An old load that occurs in no row. A refresh that left it in place, for instance after a
        // failed request, would fail here.
        store->setAiLoad(99);
        await(store->refreshAIStatus());
        QCOMPARE(int(store->aiStatus()), status);
        QCOMPARE(store->aiLoad(), load.isValid() ? std::optional<qint64>(load.toLongLong()) : std::nullopt);
    }

    // ---- Interrupted passes ----

    void pendingPasses()
    {
        FakeEngine fake;
        const QJsonObject pass{{"id", 4}, {"kind", "describe"}, {"label", "AI descriptions"}};
        fake.on("GET", QStringLiteral("api/pending-passes"), FakeResponse::json(QJsonObject{{"passes", QJsonArray{pass}}}));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->loadPendingPasses());
        QCOMPARE(store->pendingResume().size(), 1);
        QCOMPARE(store->pendingResume().first().id, 4);

        // Answering the same route again takes the place of the first reply. The failure must
        // empty the list, not leave pass 4 on offer.
        fake.on("GET", QStringLiteral("api/pending-passes"), FakeResponse::error(QStringLiteral("gone"), 500));
        await(store->loadPendingPasses());
        QVERIFY(store->pendingResume().isEmpty());
    }

    // ---- Duplicates ----

    void duplicatesAreReadInPages()
    {
        FakeEngine fake;
        const QJsonObject report{{"exact_groups", 1003}, {"optical_groups", 0}, {"duplicate_files", 1003},
                                 {"reclaimable_bytes", 10}, {"flagged_files", 0}, {"flagged_bytes", 0}};
        fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(report));
        // The reply is computed from the offset asked for: 0 gives ids 1 to 500, 500 gives 501 to
        // 1000, and 1000 gives 1001 to 1003.
        fake.on("GET", QStringLiteral("api/dedup/groups"), [](const RecordedRequest &r) {
            const QUrlQuery query(r.rawQuery);
            const int offset = query.queryItemValue(QStringLiteral("offset")).toInt();
            return FakeResponse::json(groupsPage(offset + 1, offset < 1000 ? 500 : 3));
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->loadDuplicates());

        QVERIFY(store->dupReport());
        QCOMPARE(store->dupReport()->exactGroups, 1003);
        QCOMPARE(store->dupGroups().size(), 1003);
        // The last id equals the count, so the pages were joined in order with no group skipped at
        // a page border.
        QCOMPARE(store->dupGroups().last().id, 1003);
        const QList<RecordedRequest> pages = fake.requestsTo("GET", QStringLiteral("api/dedup/groups"));
        // The third page holds 3 groups where 500 were asked for, and that short page ends the
        // reading. A fourth request would be a wasted one.
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].rawQuery, QStringLiteral("offset=0&limit=500"));
        QCOMPARE(pages[1].rawQuery, QStringLiteral("offset=500&limit=500"));
        QCOMPARE(pages[2].rawQuery, QStringLiteral("offset=1000&limit=500"));
        QVERIFY(!fake.requestsTo("GET", QStringLiteral("api/dedup/report")).first().hasQuery);
    }

    void groupsReadAgainNotifyOnlyWhenChanged_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("notifications");
        // Thousands of groups are compared on a pool thread, a few right away.
        QTest::newRow("few, same") << 3 << false << 0;
        QTest::newRow("few, one changed") << 3 << true << 1;
        // 1003 groups need three pages, so the comparison has to cover the joined list and not one
        // page.
        QTest::newRow("many, same") << 1003 << false << 0;
        QTest::newRow("many, one changed") << 1003 << true << 1;
    }
    void groupsReadAgainNotifyOnlyWhenChanged()
    {
        QFETCH(int, count);
        QFETCH(bool, changed);
        QFETCH(int, notifications);
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::error(QStringLiteral("none"), 404));
        // The handler captures this by reference, so setting it between the two loads changes what
        // the second one reads.
        bool secondRead = false;
        fake.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &r) {
            const int offset = QUrlQuery(r.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
            // For 1003 groups the page at offset 1000 gets 3. For 3 groups an offset of 500 would
            // give -497, which the clamp turns into an empty page.
            QJsonObject page = groupsPage(offset + 1, std::clamp(count - offset, 0, 500));
            // Just the kind of the first group changes; ids, order and count stay as they were. A
            // comparison by size or by id would miss it.
            if (secondRead && changed && offset == 0) {
                QJsonArray groups = page.value(QStringLiteral("groups")).toArray();
                QJsonObject first = groups.at(0).toObject();
                first.insert(QStringLiteral("kind"), QStringLiteral("likely"));
                groups.replace(0, first);
                page.insert(QStringLiteral("groups"), groups);
            }
            return FakeResponse::json(page);
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->loadDuplicates());
        QCOMPARE(store->dupGroups().size(), count);

        secondRead = true;
        // Attached after the first load, whose own notification must not be counted.
        QSignalSpy notified(store.get(), &LibraryStore::dupGroupsChanged);
        await(store->loadDuplicates());
        QCOMPARE(notified.size(), notifications);
        QCOMPARE(store->dupGroups().size(), count);
        QCOMPARE(store->dupGroups().first().kind, changed ? QStringLiteral("likely") : QStringLiteral("exact"));
    }

    // The page at offset 0 succeeds and the next one, at 500, answers 503. The 500 groups already
    // read are shown instead of being thrown away with the error.
    void aFailingPageKeepsTheGroupsReadSoFar()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::error(QStringLiteral("none"), 404));
        fake.on("GET", QStringLiteral("api/dedup/groups"), [](const RecordedRequest &r) {
            const QUrlQuery query(r.rawQuery);
            if (query.queryItemValue(QStringLiteral("offset")) == u"0")
                return FakeResponse::json(groupsPage(1, 500));
            return FakeResponse::error(QStringLiteral("busy"), 503);
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // A report from an earlier read. When the new one can't be read it must go, as its totals
        // would no longer belong to the groups shown.
        DupReport old;
        old.exactGroups = 9;
        store->setDupReport(old);
        await(store->loadDuplicates());
        QVERIFY(!store->dupReport());
        QCOMPARE(store->dupGroups().size(), 500);
    }

    void collectionSubtree_data()
    {
        QTest::addColumn<qint64>("root");
        QTest::addColumn<QList<qint64>>("ids");
        // 1 ─ 2 ─ 4
        //   └ 3      5 (a root of its own)
        QTest::newRow("whole branch") << qint64(1) << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("inner node") << qint64(2) << QList<qint64>{2, 4};
        QTest::newRow("leaf") << qint64(4) << QList<qint64>{4};
        // An id without a collection still gives a set with itself in it, so a caller never gets
        // an empty set back.
        QTest::newRow("unknown id") << qint64(42) << QList<qint64>{42};
    }

    void collectionSubtree()
    {
        QFETCH(qint64, root);
        QFETCH(QList<qint64>, ids);
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // The second argument is the parent's id, with 0 for a root. Collection 4 hangs below 2,
        // so the walk from 1 has to go down more than one level.
        store->setCollections({collection(1, 0), collection(2, 1), collection(3, 1), collection(4, 2), collection(5, 0)});
        QCOMPARE(store->collectionSubtreeIDs(root), QSet<qint64>(ids.begin(), ids.end()));
    }

    // Each of the two names the other as its parent. The walk must remember the ids it has seen,
    // or it would go round forever.
    void collectionSubtreeEndsOnALoop()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections({collection(1, 2), collection(2, 1)});
        QCOMPARE(store->collectionSubtreeIDs(1), (QSet<qint64>{1, 2}));
    }

    // ---- Running work ----

    void runningWorkCount()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QCOMPARE(store->runningWorkCount(), 0);
        // Three of the four are running. The queued job 2 waits and does not count as work.
        store->setJobs({listedJob(1, QStringLiteral("running")), listedJob(2, QStringLiteral("queued")),
                        listedJob(3, QStringLiteral("running")), listedJob(4, QStringLiteral("running"))});
        QCOMPARE(store->runningWorkCount(), 3);
        store->setCloudBatchJobIDs({4}); // the Apple Photos import's own batches count once, as the import
        QCOMPARE(store->runningWorkCount(), 2);
        // These four phases add one each to the two jobs left, which makes 6. A phase counts as
        // soon as it is set, even with nothing done yet: the reconcile value is 0 and still
        // counts.
        store->setCloudDownload(LibraryStore::CloudPhase{1, 10, 0, QDateTime()});
        store->setCloudProcess(LibraryStore::CloudPhase{0, 10, 0, QDateTime()});
        store->setFaceScan(LibraryStore::FaceScanProgress{0, 5});
        store->setCloudReconcile(0);
        QCOMPARE(store->runningWorkCount(), 6);
    }

    // ---- People filter ----

    void changingTheMatchModeRecomputesTheFilter()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), FakeResponse::json(personPhotosReply({10, 11})));
        fake.on("GET", QStringLiteral("api/persons/2/photos"), FakeResponse::json(personPhotosReply({11, 12})));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedPeople({1, 2});

        // Matching all people intersects the sets: {10, 11} and {11, 12} leave 11. The setter
        // gives nothing to await, so the result is polled for.
        store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        QVERIFY(eventually([&] { return store->peopleFilterFileIDs() == QSet<qint64>{11}; }));
        // One request per chosen person. Each person's ids are kept, and the union below is built
        // from them without asking again.
        QCOMPARE(fake.requests().size(), 2);
        QVERIFY(!fake.last().hasQuery); // the whole library, not one collection

        store->setPeopleMatch(LibraryStore::PeopleMatch::any);
        QVERIFY(eventually([&] { return store->peopleFilterFileIDs() == QSet<qint64>{10, 11, 12}; }));
        QCOMPARE(fake.requests().size(), 2); // answered from the cache

        QSignalSpy spy(store.get(), &LibraryStore::peopleFilterFileIDsChanged);
        store->setPeopleMatch(LibraryStore::PeopleMatch::any); // unchanged: nothing runs
        // Gives a recompute started by mistake the time to show itself; without the wait the count
        // would be 0 in any case.
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
    }

    void withNoPersonChosenTheFilterIsOff()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // A filter left over from an earlier choice, so the test sees it being taken away.
        store->setPeopleFilterFileIDs(QSet<qint64>{3});
        await(store->recomputePeopleFilter());
        // No value means no filter at all. An empty set would be a filter that no photo passes.
        QVERIFY(!store->peopleFilterFileIDs());
    }

    void anUnreadablePersonCountsAsNoPhotos()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons/1/photos"), FakeResponse::json(personPhotosReply({10})));
        fake.on("GET", QStringLiteral("api/persons/2/photos"), FakeResponse::garbage());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedPeople({1, 2});
        await(store->recomputePeopleFilter());
        // The readable person's photos still count: {10} joined with nothing is {10}.
        QCOMPARE(store->peopleFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{10}));
        // Not kept: the next recompute asks again, so one passing fault hides nothing for long.
        QVERIFY(!store->personPhotoIDCache().contains(2));
        QVERIFY(store->personPhotoIDCache().contains(1));

        // Person 2 counts as having no photos, so nothing is common to both. The result is an
        // empty set and not a missing one: the filter stays on and matches nothing.
        store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        QVERIFY(eventually([&] { return store->peopleFilterFileIDs() == QSet<qint64>{}; }));
    }
};

// The class is defined in a .cpp file, so the moc output has to be included below it; without that
// the signal and slot code of Q_OBJECT would be missing at link time.
KORIMBEL_TEST_GUILESS_MAIN(StoreServicesTest)
#include "tst_storeservices.moc"
