// The duplicate store on a scripted engine: loading in pages, scans and their follower, Stop,
// clearing, the inspector item, scopes, titles, the sidebar's tree and the keep/delete choices.

#include "DuplicateGroups.h"
#include "JobQueueScript.h"
#include "PhotoCatalog.h"

#include "support/Await.h"
#include "support/PoolGate.h"
#include "support/TestMain.h"

#include "engine/EngineClient.h"
#include "engine/TransferThread.h"

#include <QTimer>

using testing::await;
using testing::dupGroup;
using testing::dupMember;
using testing::eventually;
using testing::namedCollection;
using testing::queueReply;

namespace {

// Group i holds the files 2i and 2i + 1, so no file is shared: group 1 has 2 and 3, group 2 has 4
// and 5. Ids start at 1 and rise with the position, which lets a test tell pages apart by id.
QList<DupGroup> manyGroups(int count)
{
    QList<DupGroup> groups;
    for (int i = 1; i <= count; ++i)
        groups.append(dupGroup(i, {dupMember(2 * i, 1), dupMember(2 * i + 1, 1)}));
    return groups;
}

// Gives the offsets in the order the requests arrived, so a comparison also checks that no page
// was skipped or asked for twice.
QList<qint64> offsetsAsked(const FakeEngine &engine)
{
    QList<qint64> offsets;
    for (const RecordedRequest &request : engine.requestsTo("GET", QStringLiteral("api/dedup/groups")))
        offsets.append(QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toLongLong());
    return offsets;
}

// Keeps the order of the groups, so tests that compare ids check the order too.
QList<qint64> groupIDs(const QList<DupGroup> &groups)
{
    QList<qint64> ids;
    for (const DupGroup &g : groups)
        ids.append(g.id);
    return ids;
}

// P(1) holds "Shots 10"(2) and "shots 2"(3) and "Empty"(6); "Other"(4) stands beside it.
QList<PhotoCollection> scopeCollections()
{
    // The third argument is the parent's id. The list has no collection 5, and the two "shots"
    // names differ in case and in number length to show how the tree sorts them.
    return {namedCollection(1, QStringLiteral("P")), namedCollection(2, QStringLiteral("Shots 10"), 1),
            namedCollection(3, QStringLiteral("shots 2"), 1), namedCollection(4, QStringLiteral("Other")),
            namedCollection(6, QStringLiteral("Empty"), 1)};
}

// The second argument of dupMember is the collection, with 0 for none. A group is exact unless it
// is marked "optical", which counts as likely.
QList<DupGroup> scopeGroups()
{
    return {
        dupGroup(1, {dupMember(11, 2), dupMember(12, 2)}),                        // exact, directly in 2
        dupGroup(2, {dupMember(21, 2), dupMember(22, 2)}, QStringLiteral("optical")), // likely, directly in 2
        dupGroup(3, {dupMember(31, 2), dupMember(32, 3)}),                        // siblings under P
        dupGroup(4, {dupMember(41, 1), dupMember(42, 2)}),                        // P and its child
        dupGroup(5, {dupMember(51, 1), dupMember(52, 4)}),                        // two top-level collections
        dupGroup(6, {dupMember(61, 2), dupMember(62, 0)}),                        // a member without a collection
        dupGroup(7, {dupMember(71, 4), dupMember(72, 4)}, QStringLiteral("optical")), // likely, directly in Other
        dupGroup(8, {dupMember(81, 3), dupMember(82, 3)}),                        // exact, directly in 3
    };
}

// The store may be destroyed while the load is suspended, so after the co_await just the flag is
// written. The flag itself has to outlive the task.
QCoro::Task<> loadAndNote(LibraryStore *store, bool *loaded)
{
    co_await store->loadDuplicates();
    *loaded = true;
}

} // namespace

// Tests that need an engine build a Setup of their own, and those that just compute on given
// groups use a plain StoreFixture. No state passes from one test to the next.
class DuplicatesTest : public QObject {
    Q_OBJECT

    struct Setup : testing::QueueFixture {
        // Gives reads of the collections an empty list; a path without a script is answered with
        // 404.
        Setup() { fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}})); }
    };

private slots:
    // ---- Loading ----

    void loadsEveryPage_data()
    {
        // A full page means that more may follow. Exactly 500 groups therefore cost a second
        // request, at offset 500, which comes back empty. 1234 groups come as 500, 500 and 234,
        // and the short page ends the load.
        QTest::addColumn<int>("groups");
        QTest::addColumn<QList<qint64>>("offsets");
        QTest::newRow("none") << 0 << QList<qint64>{0};
        QTest::newRow("exactly one page") << 500 << QList<qint64>{0, 500};
        QTest::newRow("three pages") << 1234 << QList<qint64>{0, 500, 1000};
    }

    void loadsEveryPage()
    {
        QFETCH(int, groups);
        QFETCH(QList<qint64>, offsets);
        Setup s;
        testing::serveDuplicates(s.fake, manyGroups(groups));
        // Counts how often the list is published. With no groups the list stays empty as it was,
        // so no change is announced.
        int changes = 0;
        QObject::connect(s.store.get(), &LibraryStore::dupGroupsChanged, [&] { ++changes; });
        await(s.store->loadDuplicates());
        QCOMPARE(offsetsAsked(s.fake), offsets);
        QCOMPARE(s.store->dupGroups().size(), groups);
        QCOMPARE(changes, groups > 0 ? 1 : 0); // published once, at the end
        // The load covers the whole library; narrowing to a collection happens later, in the
        // store.
        for (const RecordedRequest &request : s.fake.requestsTo("GET", QStringLiteral("api/dedup/groups")))
            QVERIFY(!request.rawQuery.contains(QStringLiteral("collection")));
        QCOMPARE(s.store->dupReport(), std::optional<DupReport>(testing::dupReport(1)));
    }

    // The window closes (the store goes) while the groups read are compared with those shown, off
    // the UI thread: the comparison's end touches nothing of the store.
    void theStoreGoneDuringTheComparisonIsNotRead()
    {
        Setup s;
        // With exactly two full pages, the request after them starts at the end of the list, and
        // that is the one the script lets fail.
        const QList<DupGroup> groups = manyGroups(2 * LibraryStore::dupGroupsPageSize);
        // Two full pages, then a page that fails: the groups read so far are kept.
        AnswerGate lastPage;
        // The first load runs through without being held. The flag is captured by reference and
        // switched on before the second load.
        bool holdLastPage = false;
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [&, groups](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            const qsizetype offset = query.queryItemValue(QStringLiteral("offset")).toLongLong();
            if (offset >= groups.size()) {
                const FakeResponse gone = FakeResponse::error(QStringLiteral("gone"), 500);
                return holdLastPage ? gone.heldBy(lastPage) : gone;
            }
            return FakeResponse::json(testing::dupGroupsReply(groups.mid(offset, LibraryStore::dupGroupsPageSize)));
        });
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(testing::dupReport(1))));
        // Fills the store first, so that the second load has a shown list to compare its groups
        // with.
        await(s.store->loadDuplicates());
        QCOMPARE(s.store->dupGroups().size(), groups.size());

        // Read again. Once the failing page is asked for, the pages before it are being decoded;
        // every thread of the pool is then held (after those decodes). The failed page's answer is
        // let through alone; the comparison that follows it waits, and the store goes meanwhile.
        holdLastPage = true;
        bool loaded = false;
        // Started and kept, not awaited: the test has to act while the load is under way.
        QCoro::Task<> load = loadAndNote(s.store.get(), &loaded);
        // A held request for the third page shows that both full pages have already been received.
        QVERIFY(eventually([&] { return lastPage.heldCount() == 1; }));
        testing::PoolGate held;
        lastPage.open();
        // The answer of the failing page now waits for a pool thread. The gate lets that one piece
        // of work through, so the load can move on to the comparison while the rest of the pool
        // stays blocked.
        QVERIFY(eventually([] { return TransferThread::takersWaiting() == 1; }));
        held.passFirstInQueue();
        QVERIFY(eventually([] { return TransferThread::readsInFlight() == 0; }));
        // Queued: the load goes on from the answer first, up to the comparison.
        bool comparing = false;
        // If the load had finished before this timer fires, `comparing` would be false and the
        // test would have missed its moment. The store is destroyed before the pool is released,
        // so the comparison ends with the store already gone.
        QTimer::singleShot(0, this, [&] {
            comparing = !loaded;
            s.store.reset();
            held.open();
        });
        await(std::move(load));
        // Confirms that the store went while the load was still running, without which the test
        // would prove nothing.
        QVERIFY(comparing);
        QVERIFY(!s.store);
    }

    void failedSecondPageKeepsTheFirstSilently()
    {
        Setup s;
        // 700 groups make one full page and a second one of 200, and the second is the page that
        // fails.
        const QList<DupGroup> all = manyGroups(700);
        testing::serveDuplicates(s.fake, all);
        // This script takes over from the one serveDuplicates set for the same path. The report is
        // still answered by serveDuplicates.
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [all](const RecordedRequest &request) {
            if (QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")) != u"0")
                return FakeResponse::error(QStringLiteral("busy"), 500);
            return FakeResponse::json(testing::dupGroupsReply(all.mid(0, 500)));
        });
        await(s.store->loadDuplicates());
        QCOMPARE(s.store->dupGroups().size(), 500);
        // A list cut short by a failed page raises no message, unlike a failed scan start or a
        // failed mark.
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    void pagesWithoutAPlainCountAreReadInTurn()
    {
        // An escaped key is the same key to the decode, but the count read off the text gives up:
        // each page then waits for its decode before the next is asked for.
        Setup s;
        const QList<DupGroup> all = manyGroups(1234);
        testing::serveDuplicates(s.fake, all);
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [all](const RecordedRequest &request) {
            const int offset = QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
            QByteArray body = QJsonDocument(testing::dupGroupsReply(all.mid(offset, 500))).toJson(QJsonDocument::Compact);
            body.replace("\"groups\"", "\"gro\\u0075ps\"");
            return FakeResponse::raw(body);
        });
        await(s.store->loadDuplicates());
        // The slower way asks for the same three offsets, and the short page of 234 still ends it.
        QCOMPARE(offsetsAsked(s.fake), (QList<qint64>{0, 500, 1000}));
        QCOMPARE(groupIDs(s.store->dupGroups()), groupIDs(all));
    }

    void anUnreadablePageKeepsTheGroupsBeforeIt()
    {
        // The third page is asked for while the second is decoded; the second's groups cannot be
        // read, so the list ends with the first.
        Setup s;
        // 1010 groups make pages of 500, 500 and 10, so the bad page has a good one on either
        // side.
        const QList<DupGroup> all = manyGroups(1010);
        testing::serveDuplicates(s.fake, all);
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [all](const RecordedRequest &request) {
            const int offset = QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
            QJsonObject page = testing::dupGroupsReply(all.mid(offset, 500));
            // Turns the id of the page's eighth group, 508, into text. Qt's JSON values are
            // copies, so the changed object goes back into the array and the array back into the
            // page.
            if (offset == 500) {
                QJsonArray groups = page.value(QStringLiteral("groups")).toArray();
                QJsonObject broken = groups.at(7).toObject();
                broken.insert(QStringLiteral("id"), QStringLiteral("seven"));
                groups.replace(7, broken);
                page.insert(QStringLiteral("groups"), groups);
            }
            return FakeResponse::json(page);
        });
        await(s.store->loadDuplicates());
        // One unreadable group drops its whole page, and the ten good groups of the third page are
        // dropped with it. The list thus has no gap in its middle.
        QCOMPARE(groupIDs(s.store->dupGroups()), groupIDs(all.mid(0, 500)));
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    void failedReportStillLoadsGroups()
    {
        Setup s;
        testing::serveDuplicates(s.fake, manyGroups(3));
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::error(QStringLiteral("no"), 500));
        // An older report is put in place first, to show that a failed read clears it and does not
        // leave numbers that may no longer fit the groups.
        s.store->setDupReport(testing::dupReport(9));
        await(s.store->loadDuplicates());
        QCOMPARE(s.store->dupReport(), std::nullopt);
        QCOMPARE(s.store->dupGroups().size(), 3);
    }

    void showDuplicatesEntersTheScopeAndLoads()
    {
        Setup s;
        testing::serveDuplicates(s.fake, manyGroups(2));
        // An album and a smart collection are selected beforehand, so the checks below can see
        // that entering the duplicates clears both.
        s.store->setSelectedAlbumID(4);
        s.store->setActiveSmartCollectionID(5);
        s.store->showDuplicates(QStringLiteral("c3|exact"));
        // The scope and the selection change within the call itself, while the groups arrive later
        // and have to be waited for.
        QVERIFY(s.store->duplicatesActive());
        QCOMPARE(s.store->dupScopeKey(), QStringLiteral("c3|exact"));
        QCOMPARE(s.store->selectedAlbumID(), std::nullopt);
        QCOMPARE(s.store->activeSmartCollectionID(), std::nullopt);
        QVERIFY(eventually([&] { return s.store->dupGroups().size() == 2; }));
    }

    // ---- Scans ----

    void scanStartFailureIsReported()
    {
        Setup s;
        s.fake.on("POST", QStringLiteral("api/dedup/scan"), FakeResponse::error(QStringLiteral("nope"), 500));
        await(s.store->startDuplicateScan(std::nullopt));
        QCOMPARE(s.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't start the duplicate scan: Engine returned HTTP 500")));
        // No follower is left behind for a scan that never started.
        QVERIFY(!s.store->dedupTask());
    }

    void secondScanStartsNoSecondFollower()
    {
        Setup s;
        testing::serveDuplicates(s.fake, manyGroups(1));
        // Each scan request gets a new job number, so the two calls are distinct jobs to the
        // engine.
        qint64 nextJob = 1;
        s.fake.on("POST", QStringLiteral("api/dedup/scan"), [&](const RecordedRequest &) {
            return FakeResponse::json(wire::encodeObject(testing::job(nextJob++, QStringLiteral("queued"), QStringLiteral("dedup"))));
        });
        // The queue stays busy until the test lets it go.
        bool busy = true;
        // The handler reads `busy` afresh at each poll, so the test ends the scan by changing the
        // variable.
        s.fake.on("GET", QStringLiteral("api/jobs"), [&](const RecordedRequest &) {
            return FakeResponse::json(busy ? queueReply({testing::job(1, QStringLiteral("running"), QStringLiteral("dedup"))}) : queueReply({}));
        });
        const std::optional<qint64> collection = 12;
        await(s.store->startDuplicateScan(collection));
        const std::optional<TaskHandle> first = s.store->dedupTask();
        QVERIFY(first);
        // The second scan is still sent to the engine. What must not change is the handle, because
        // the follower already running watches the queue for both.
        await(s.store->startDuplicateScan(std::nullopt));
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/dedup/scan")), 2);
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/dedup/scan")).first().json().value("collection").toInt(), 12);
        QCOMPARE(s.store->dedupTask(), first);
        // The running state shows up once the follower has read the queue, which may or may not
        // have happened by now.
        QVERIFY(s.store->isDedupRunning() || eventually([&] { return s.store->isDedupRunning(); }));

        busy = false;
        // An empty queue ends the follower. The groups are compared right after its handle is
        // gone, so the reload has to be complete by then.
        QVERIFY(eventually([&] { return !s.store->dedupTask(); }));
        QCOMPARE(s.store->dupGroups().size(), 1); // reloaded after the scan
        // And the photos, whose records say which are extra copies now.
        QVERIFY(s.fake.count("GET", QStringLiteral("api/images")) >= 1);
    }

    void stopCancelsEveryUnfinishedScanInListOrder()
    {
        Setup s;
        // The second cancel of the three fails, which shows that one refusal does not stop the
        // others.
        s.fake.on("POST", QStringLiteral("api/jobs/1/cancel"), FakeResponse::error(QStringLiteral("gone"), 404));
        // Jobs 3, 1 and 2 are scans that are running, held and queued. Job 4 is not a scan, 5 is
        // done and 6 has failed, so those three are left alone.
        s.store->setJobs({testing::job(3, QStringLiteral("running"), QStringLiteral("dedup")), testing::job(4, QStringLiteral("running")),
                          testing::job(1, QStringLiteral("held"), QStringLiteral("dedup")), testing::job(5, QStringLiteral("done"), QStringLiteral("dedup")),
                          testing::job(2, QStringLiteral("queued"), QStringLiteral("dedup")),
                          testing::job(6, QStringLiteral("failed"), QStringLiteral("dedup"))});
        await(s.store->cancelDedupJobs());
        QStringList paths;
        for (const RecordedRequest &request : s.fake.requests())
            paths.append(request.path);
        QCOMPARE(paths, (QStringList{"api/jobs/3/cancel", "api/jobs/1/cancel", "api/jobs/2/cancel"}));
    }

    // The results and the scope are cleared in the store whatever becomes of the request. The
    // scope falls back to "all", so it does not go on pointing at one collection.
    void clearResultsWithTheEngineDown()
    {
        testing::StoreFixture fixture; // no engine listens
        auto store = fixture.makeStore();
        store->setDupGroups(manyGroups(2));
        store->setDupReport(testing::dupReport(2));
        store->setDupScopeKey(QStringLiteral("c4"));
        await(store->clearDuplicates());
        QVERIFY(store->dupGroups().isEmpty());
        QCOMPARE(store->dupReport(), std::nullopt);
        QCOMPARE(store->dupScopeKey(), QStringLiteral("all"));
    }

    // ---- The inspector item ----

    void inspectorItem()
    {
        Setup s;
        s.fake.on("GET", QStringLiteral("api/images/7"), FakeResponse::json(wire::encodeObject(testing::photo(7))));
        await(s.store->fetchDuplicateInspectorItem(7));
        QVERIFY(s.store->duplicateInspectorItem());
        QCOMPARE(s.store->duplicateInspectorItem()->id, 7);

        // Forgets the first request, so that the empty list below speaks for the nullopt call
        // alone: it clears the item without asking the engine.
        s.fake.clearRequests();
        await(s.store->fetchDuplicateInspectorItem(std::nullopt));
        QCOMPARE(s.store->duplicateInspectorItem(), std::nullopt);
        QVERIFY(s.fake.requests().isEmpty());

        // Starts from an empty item and has to leave it empty when the photo cannot be read.
        await(s.store->fetchDuplicateInspectorItem(8)); // unscripted: 404
        QCOMPARE(s.store->duplicateInspectorItem(), std::nullopt);
    }

    void supersededInspectorFetchWritesNothing()
    {
        Setup s;
        AnswerGate late;
        s.fake.on("GET", QStringLiteral("api/images/7"), FakeResponse::json(wire::encodeObject(testing::photo(7))).heldBy(late));
        s.fake.on("GET", QStringLiteral("api/images/8"), FakeResponse::json(wire::encodeObject(testing::photo(8))));
        // The first fetch is kept as a task because its answer is held. It is awaited at the end,
        // so that its late reply is handled before the check.
        auto slow = s.store->fetchDuplicateInspectorItem(7);
        await(s.store->fetchDuplicateInspectorItem(8));
        late.open();
        await(std::move(slow));
        // The fetch started last decides, even though the answer for photo 7 arrives after the one
        // for 8.
        QCOMPARE(s.store->duplicateInspectorItem()->id, 8);
    }

    // ---- Scopes, titles and the tree ----

    void scopes_data()
    {
        // A key is "all", "across", or "c" and a collection id, with an optional tag after a bar.
        // Without a tag the whole subtree counts: "c1" takes groups 1, 2, 3, 4 and 8, whose
        // members all lie in P or below it. Group 5 spans two top-level collections and group 6
        // has a member without one, so both are "across".
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<qint64>>("groups");
        QTest::newRow("all") << "all" << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("across") << "across" << QList<qint64>{5, 6};
        QTest::newRow("subtree of P") << "c1" << QList<qint64>{1, 2, 3, 4, 8};
        QTest::newRow("subtree of a child") << "c2" << QList<qint64>{1, 2};
        QTest::newRow("empty tag piece") << "c2|" << QList<qint64>{1, 2};
        // A tag narrows the scope to groups lying directly in the collection, and then to one
        // kind. Groups 1 and 2 are both in collection 2, and the tag tells them apart.
        QTest::newRow("exact") << "c2|exact" << QList<qint64>{1};
        QTest::newRow("likely") << "c2|likely" << QList<qint64>{2};
        QTest::newRow("other tag") << "c5|foo" << QList<qint64>{};
        QTest::newRow("other tag acts as likely") << "c4|foo" << QList<qint64>{7};
        // Empty although P's subtree holds exact groups, because none of them has all its members
        // in P itself.
        QTest::newRow("P directly") << "c1|exact" << QList<qint64>{};
        // A key that cannot be read gives an empty scope and not the full list.
        QTest::newRow("letter alone") << "c" << QList<qint64>{};
        QTest::newRow("not a number") << "cX" << QList<qint64>{};
        QTest::newRow("another letter") << "x2" << QList<qint64>{};
        QTest::newRow("all with a tag") << "all|exact" << QList<qint64>{};
        QTest::newRow("empty") << "" << QList<qint64>{};
        QTest::newRow("unknown collection") << "c99" << QList<qint64>{};
    }

    void scopes()
    {
        QFETCH(QString, key);
        QFETCH(QList<qint64>, groups);
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections(scopeCollections());
        store->setDupGroups(scopeGroups());
        store->setDupScopeKey(key);
        // The ids are compared in order, so a scope has to keep the order of the groups it picks.
        QCOMPARE(groupIDs(store->scopedDupGroups()), groups);
    }

    void scopedMembersAreTheOnesMarkedDelete()
    {
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0, QStringLiteral("delete"))}),
                             dupGroup(2, {dupMember(3, 0, QStringLiteral("delete")), dupMember(4, 0)})});
        QList<qint64> ids;
        for (const DupMember &m : store->scopedDupMembers())
            ids.append(m.fileId);
        QCOMPARE(ids, (QList<qint64>{2, 3}));
        // The fixture gives file n a size of 1000 + n bytes, so files 2 and 3 make 1002 + 1003.
        QCOMPARE(store->scopedDupDeleteBytes(), 1002 + 1003);
        // New groups without a delete mark have to empty a result that was already read once.
        store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0)})});
        QVERIFY(store->scopedDupMembers().isEmpty());
    }

    // An exact group keeps 1 and drops its copy 2; a likely group drops 1 for the crop 3.
    void scopedMembersNeverHoldAPhotoKeptElsewhere()
    {
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        // File 1 appears in both groups, and just the second one marks it for deletion.
        store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0, QStringLiteral("delete"))}),
                             dupGroup(2, {dupMember(3, 0), dupMember(1, 0, QStringLiteral("delete"))}, QStringLiteral("optical"))});
        QList<qint64> ids;
        for (const DupMember &m : store->scopedDupMembers())
            ids.append(m.fileId);
        // The choice in group 1 overrules the mark in group 2, so file 1 is neither listed nor
        // counted in the bytes.
        QCOMPARE(ids, (QList<qint64>{2}));
        QCOMPARE(store->scopedDupDeleteBytes(), 1002);
    }

    void acceptingSuggestionsLetsKeepWin()
    {
        Setup s;
        // File 1 is again kept by one group and dropped by another, while group 3 is independent
        // of both.
        s.store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0, QStringLiteral("delete"))}),
                               dupGroup(2, {dupMember(3, 0), dupMember(1, 0, QStringLiteral("delete"))}, QStringLiteral("optical")),
                               dupGroup(3, {dupMember(4, 0), dupMember(5, 0, QStringLiteral("delete"))})});
        // Accepting one group alone still spares a photo that another group keeps.
        await(s.store->acceptDuplicateSuggestions({s.store->dupGroups().at(1)}));
        QList<RecordedRequest> marks = s.fake.requestsTo("POST", QStringLiteral("api/dedup/mark"));
        // Group 2 would keep 3 and drop 1. File 1 is spared, nothing is left to delete, and so the
        // keep request is the only one.
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().json().value("file_ids").toArray(), (QJsonArray{3}));
        QCOMPARE(marks.first().json().value("action").toString(), QStringLiteral("keep"));

        // Over all the groups the keeps are 1, 3 and 4 and the deletes 2 and 5, sent as one
        // request each with the keep first. With the earlier one that makes three.
        await(s.store->acceptDuplicateSuggestions(s.store->dupGroups()));
        marks = s.fake.requestsTo("POST", QStringLiteral("api/dedup/mark"));
        QCOMPARE(marks.size(), 3);
        QCOMPARE(marks.at(1).json().value("file_ids").toArray(), (QJsonArray{1, 3, 4}));
        QCOMPARE(marks.at(2).json().value("file_ids").toArray(), (QJsonArray{2, 5}));
        QCOMPARE(marks.at(2).json().value("action").toString(), QStringLiteral("delete"));
        // Whatever was accepted, no group may end up with all its copies marked for deletion.
        for (const DupGroup &group : s.store->dupGroups())
            QVERIFY(std::any_of(group.members.begin(), group.members.end(), [](const DupMember &m) { return m.action == u"keep"; }));
    }

    // What the review reads at every redraw is kept between reads: after every kind of change it
    // is what a store reading the same state afresh answers.
    void keptReadsFollowEveryChange_data()
    {
        // The keys cover the full list, the groups across collections, a subtree, a single child
        // and both tags, so each way of choosing the groups is read from the cache.
        QTest::addColumn<QString>("key");
        for (const char *key : {"all", "across", "c1", "c2", "c2|exact", "c4|likely"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void keptReadsFollowEveryChange()
    {
        QFETCH(QString, key);
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections(scopeCollections());
        QList<DupGroup> groups = scopeGroups();
        // File 12 gets a delete mark and an Apple Photos reference, which gives the count of cloud
        // deletions something to find.
        groups[0].members[1].action = QStringLiteral("delete");
        groups[0].members[1].sourceRef = QStringLiteral("applephotos:A1");
        // File 51 is in a group across collections, so that scope has a deletion too.
        groups[4].members[0].action = QStringLiteral("delete");
        groups.append(dupGroup(9, {dupMember(11, 2), dupMember(91, 2)})); // 11 is in two groups
        store->setDupGroups(groups);
        store->setDupScopeKey(key);

        testing::StoreFixture freshFixture;
        // A new store gets the same collections, groups and scope, and has nothing cached. Any
        // difference means that a kept read missed a change. QVERIFY2 returns from this lambda
        // alone, so the steps after a failure still run.
        const auto checkAgainstAFreshRead = [&](const char *step) {
            auto fresh = freshFixture.makeStore();
            fresh->setCollections(store->collections());
            fresh->setDupGroups(store->dupGroups());
            fresh->setDupScopeKey(store->dupScopeKey());
            const QByteArray where = QByteArray(step) + " in " + key.toUtf8();
            QVERIFY2(store->scopedDupGroups() == fresh->scopedDupGroups(), where);
            QVERIFY2(store->scopedDupMembers() == fresh->scopedDupMembers(), where);
            QVERIFY2(store->scopedDupDeleteCount() == fresh->scopedDupMembers().size(), where);
            QVERIFY2(store->scopedDupDeleteBytes() == fresh->scopedDupDeleteBytes(), where);
            QVERIFY2(store->scopedDupCloudDeleteCount() == fresh->applePhotosIdentifiers().size(), where);
            QVERIFY2(store->dupTree() == fresh->dupTree(), where);
        };
        // This first read also fills the caches of the store under test. Without it the steps
        // below would have nothing kept to go stale.
        checkAgainstAFreshRead("first read");

        // Decisions edit the kept reads in place and say which groups they touched.
        QCoro::Task<> marked = store->markDuplicates({11, 72}, QStringLiteral("delete"));
        QVERIFY(store->lastDupActionEdit());
        QCOMPARE(groupIDs(*store->lastDupActionEdit()), (QList<qint64>{1, 7, 9}));
        checkAgainstAFreshRead("a decision");
        // One decision raises the revision by exactly one, so a reader can tell that it missed no
        // edit in between.
        const quint64 revision = store->dupGroupsRevision();
        QCoro::Task<> kept = store->markDuplicates({12}, QStringLiteral("keep"));
        QCOMPARE(store->dupGroupsRevision(), revision + 1);
        QCOMPARE(groupIDs(*store->lastDupActionEdit()), (QList<qint64>{1}));
        checkAgainstAFreshRead("a second decision");
        QCOMPARE(store->dupGroupOfMember(91)->id, 9);
        QVERIFY(!store->dupGroupOfMember(1234));

        // Anything else builds them again.
        store->setDupScopeKey(key == u"all" ? QStringLiteral("c2") : QStringLiteral("all"));
        checkAgainstAFreshRead("another scope");
        store->setDupScopeKey(key);
        // The first three collections are P and its two "shots" children. Losing "Other" and
        // "Empty" changes the tree, and the groups that lay in "Other" lose their collection.
        store->setCollections(scopeCollections().mid(0, 3));
        checkAgainstAFreshRead("fewer collections");
        store->editDupGroups([](QList<DupGroup> &all) { all.removeFirst(); });
        // Removing a group is more than a change of marks, so there is no list of touched groups
        // for a reader to go by.
        QVERIFY(!store->lastDupActionEdit());
        checkAgainstAFreshRead("a group gone");
        store->setDupGroups({});
        checkAgainstAFreshRead("no groups");
        // The two marks are awaited last, so that their requests are over before the store and its
        // engine go out of scope.
        await(std::move(marked));
        await(std::move(kept));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::newRow("all") << "all" << "All duplicates";
        QTest::newRow("across") << "across" << "Across collections";
        QTest::newRow("collection") << "c2" << "Shots 10";
        // The tag after the bar does not show in the title.
        QTest::newRow("tagged") << "c3|exact" << "shots 2";
        QTest::newRow("unknown") << "c99" << "Collection 99";
        // Text that is no number reads as id 0, and the title falls back to the form used for an
        // unknown collection.
        QTest::newRow("unreadable") << "cX" << "Collection 0";
    }

    void titles()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections(scopeCollections());
        QCOMPARE(store->dupScopeTitle(key), title);
    }

    void tree()
    {
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections(scopeCollections());
        store->setDupGroups(scopeGroups());
        using Node = LibraryStore::DupTreeNode;
        // A node holds the id, the name, the number of groups in its subtree, those directly
        // inside that are exact and likely, and its children. "Shots 10" has groups 1 and 2, one
        // of each kind. P counts 1, 2, 3, 4 and 8, which makes 5, though none lies directly in it.
        const Node shots2{3, QStringLiteral("shots 2"), 1, 1, 0, {}};
        const Node shots10{2, QStringLiteral("Shots 10"), 2, 1, 1, {}};
        const Node p{1, QStringLiteral("P"), 5, 0, 0, {shots2, shots10}}; // 2 before 10; "Empty" has no node
        const Node other{4, QStringLiteral("Other"), 1, 0, 1, {}};
        // The top level is sorted by name, so "Other" comes before "P". The 2 beside the nodes
        // counts groups 5 and 6, which belong to no single branch.
        QCOMPARE(store->dupTree(), (LibraryStore::DupTree{{other, p}, 2}));

        store->setDupGroups({});
        QCOMPARE(store->dupTree(), LibraryStore::DupTree());
    }

    void nodeWithDuplicatesOnlyBelow()
    {
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setCollections({namedCollection(1, QStringLiteral("P")), namedCollection(2, QStringLiteral("C"), 1)});
        store->setDupGroups({dupGroup(1, {dupMember(1, 2), dupMember(2, 2)}, QStringLiteral("optical"))});
        using Node = LibraryStore::DupTreeNode;
        // The parent gets a node although nothing lies directly in it, because otherwise its child
        // could not be reached in the tree.
        QCOMPARE(store->dupTree(), (LibraryStore::DupTree{{Node{1, "P", 1, 0, 0, {Node{2, "C", 1, 0, 1, {}}}}}, 0}));
    }

    void collectionCycleEnds()
    {
        testing::StoreFixture fixture;
        auto store = fixture.makeStore();
        // Each of the two collections names the other as its parent, so a walk upwards that did
        // not watch for repeats would never stop.
        store->setCollections({namedCollection(7, QStringLiteral("A"), 8), namedCollection(8, QStringLiteral("B"), 7)});
        store->setDupGroups({dupGroup(1, {dupMember(1, 7), dupMember(2, 8)})});
        const QHash<qint64, qint64> parents = LibraryStore::collectionParentMap(store->collections());
        // The walk from 7 goes to 8 and stops when it would come back to 7. The path is given from
        // the top down, hence 8 before 7.
        QCOMPARE(LibraryStore::collectionRootPath(7, parents), (QList<qint64>{8, 7}));
        store->setDupScopeKey(QStringLiteral("across"));
        QCOMPARE(store->scopedDupGroups().size(), 1); // the walks ended; the paths share nothing
        // Neither collection is without a parent, so the tree has no top node, and the group is
        // counted as lying across collections.
        QCOMPARE(store->dupTree(), (LibraryStore::DupTree{{}, 1}));
    }

    // ---- Decisions ----

    void markWritesEveryGroupThenTellsTheEngine()
    {
        Setup s;
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(testing::dupReport(4))));
        // File 2 belongs to both groups, and its id is passed twice below.
        s.store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0)}), dupGroup(2, {dupMember(2, 0), dupMember(3, 0)})});
        await(s.store->markDuplicates({2, 2}, QStringLiteral("delete")));
        QCOMPARE(s.store->dupGroups().at(0).members.at(1).action, QStringLiteral("delete"));
        QCOMPARE(s.store->dupGroups().at(1).members.at(0).action, QStringLiteral("delete"));
        const QJsonObject body = s.fake.requestsTo("POST", QStringLiteral("api/dedup/mark")).first().json();
        // The ids go to the engine as they were given, repeats included, while in the groups a
        // repeat makes no difference.
        QCOMPARE(body.value("file_ids").toArray(), (QJsonArray{2, 2}));
        QCOMPARE(body.value("action").toString(), QStringLiteral("delete"));
        // The report changed with the mark, so it is read again once the engine has accepted it.
        QCOMPARE(s.store->dupReport(), std::optional<DupReport>(testing::dupReport(4)));
    }

    void failedMarkKeepsTheLocalChoice()
    {
        Setup s;
        s.fake.on("POST", QStringLiteral("api/dedup/mark"), FakeResponse::error(QStringLiteral("x"), 503));
        s.store->setDupGroups({dupGroup(1, {dupMember(1, 0), dupMember(2, 0)})});
        await(s.store->markDuplicates({1}, QStringLiteral("delete")));
        // The user's choice stays on screen when the engine cannot store it, and the message tells
        // of the failure. The report is not read again, since nothing changed on the engine.
        QCOMPARE(s.store->dupGroups().at(0).members.at(0).action, QStringLiteral("delete"));
        QCOMPARE(s.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't update the duplicate selection: Engine returned HTTP 503")));
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/dedup/report")), 0);
    }

    void markWithNoIdsSendsNothing()
    {
        Setup s;
        // With no ids the call ends before a request is made, so the engine never sees an empty
        // selection.
        await(s.store->markDuplicates({}, QStringLiteral("delete")));
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/dedup/mark")), 0);
    }

    void keepOnly_data()
    {
        QTest::addColumn<QList<qint64>>("members");
        // Counts the mark requests: one for the photo kept, and a second for the rest if there are
        // others.
        QTest::addColumn<int>("calls");
        QTest::newRow("one member") << QList<qint64>{5} << 1;
        QTest::newRow("three members") << QList<qint64>{4, 5, 6} << 2;
    }

    void keepOnly()
    {
        QFETCH(QList<qint64>, members);
        QFETCH(int, calls);
        Setup s;
        QList<DupMember> list;
        for (const qint64 id : members)
            list.append(dupMember(id, 0));
        // File 5 stands in the middle of the three members, so the delete request has to leave it
        // out and keep the order of the others, 4 and 6.
        await(s.store->keepOnly(5, list));
        const QList<RecordedRequest> marks = s.fake.requestsTo("POST", QStringLiteral("api/dedup/mark"));
        QCOMPARE(marks.size(), calls);
        QCOMPARE(marks.first().json().value("file_ids").toArray(), (QJsonArray{5}));
        QCOMPARE(marks.first().json().value("action").toString(), QStringLiteral("keep"));
        // The keep goes first. Were the second request to fail, the engine would at least know
        // which copy stays.
        if (calls == 2) {
            QCOMPARE(marks.last().json().value("file_ids").toArray(), (QJsonArray{4, 6}));
            QCOMPARE(marks.last().json().value("action").toString(), QStringLiteral("delete"));
        }
    }

    void dismissingAGroupOfOneSendsNothingAndReloadsTheReport()
    {
        Setup s;
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(testing::dupReport(0))));
        // A single member is no pair, so there is nothing to tell the engine about it. The group
        // still leaves the list.
        const DupGroup lone = dupGroup(3, {dupMember(1, 0)});
        s.store->setDupGroups({lone, dupGroup(4, {dupMember(2, 0), dupMember(3, 0)})});
        await(s.store->dismissDuplicateGroup(lone));
        QCOMPARE(groupIDs(s.store->dupGroups()), QList<qint64>{4});
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/dedup/dismiss")), 0);
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/dedup/report")), 1);
        QCOMPARE(s.store->dupReport(), std::optional<DupReport>(testing::dupReport(0)));
    }

    // A load of the groups is as old as its request: a mark or a dismissal the user made after it
    // left (answered before its reply lands), or sent before it and answered after, stays as the
    // user made it. The engine's groups here never learn of the write.
    void aLoadThatLeftBeforeAUserWriteNeverUndoesIt_data()
    {
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("mark answered before the load lands") << false << true;
        QTest::newRow("mark sent before the load, answered after") << false << false;
        QTest::newRow("dismissal answered before the load lands") << true << true;
        QTest::newRow("dismissal sent before the load, answered after") << true << false;
    }
    void aLoadThatLeftBeforeAUserWriteNeverUndoesIt()
    {
        QFETCH(bool, dismiss);
        QFETCH(bool, answeredFirst);
        Setup s;
        const QList<DupGroup> engineGroups{dupGroup(1, {dupMember(1, 0), dupMember(2, 0)}), dupGroup(2, {dupMember(3, 0), dupMember(4, 0)})};
        s.store->setDupGroups(engineGroups);
        AnswerGate loadGate;
        AnswerGate writeGate;
        // Just one side is held in each row: the page of groups if the write is answered first,
        // otherwise the write. The other side answers at once.
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &) {
            const FakeResponse page = FakeResponse::json(testing::dupGroupsReply(engineGroups));
            return answeredFirst ? page.heldBy(loadGate) : page;
        });
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(testing::dupReport(2))));
        const QString writePath = dismiss ? QStringLiteral("api/dedup/dismiss") : QStringLiteral("api/dedup/mark");
        const FakeResponse answer = FakeResponse::empty(204);
        s.fake.on("POST", writePath, answeredFirst ? answer : answer.heldBy(writeGate));
        // The write is wrapped in a lambda so that it starts at the chosen moment in each branch
        // and not here.
        const auto write = [&] {
            return dismiss ? s.store->dismissDuplicateGroup(engineGroups.first())
                           : s.store->markDuplicates({2}, QStringLiteral("delete"));
        };
        // A dismissal leaves group 2 alone in the list. A mark leaves both groups, with file 2 set
        // to delete.
        const auto userWriteShown = [&] {
            const QList<DupGroup> &shown = s.store->dupGroups();
            if (dismiss)
                return groupIDs(shown) == QList<qint64>{2};
            return shown.size() == 2 && shown.at(0).members.at(1).action == u"delete";
        };

        if (answeredFirst) {
            QCoro::Task<> load = s.store->loadDuplicates();
            // A held answer proves that the load's request left before the write was made, which
            // is the order this branch is about.
            QVERIFY(eventually([&] { return loadGate.heldCount() > 0; }));
            await(write());
            loadGate.open();
            await(std::move(load));
            QVERIFY(userWriteShown());
        } else {
            QCoro::Task<> written = write();
            // Here the write has left and its answer is pending, so the load that runs through
            // next brings groups that may not include it yet.
            QVERIFY(eventually([&] { return writeGate.heldCount() > 0; }));
            await(s.store->loadDuplicates());
            QVERIFY(userWriteShown());
            writeGate.open();
            await(std::move(written));
            // Checked a second time because the arriving answer must not undo the choice either.
            QVERIFY(userWriteShown());
        }
        // Once the write is answered, a load sent afterwards is the engine's word again.
        await(s.store->loadDuplicates());
        // Both gates are open by now, so this load is not held. The scripted groups never took in
        // the write, so the list goes back to its first state.
        QCOMPARE(s.store->dupGroups(), engineGroups);
    }

    // Of two loads, the one sent last decides, whatever order they land in; a load sent before the
    // results were cleared brings nothing back.
    void anOlderLoadNeverReplacesANewerList_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("a newer load") << false;
        QTest::newRow("a clear") << true;
    }
    void anOlderLoadNeverReplacesANewerList()
    {
        QFETCH(bool, clear);
        Setup s;
        QList<DupGroup> engineGroups = manyGroups(3);
        AnswerGate first;
        int asked = 0;
        s.fake.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &) {
            // The page is built when it is asked for. The first answer therefore carries three
            // groups even though the list shrinks to one before it is let go.
            const FakeResponse page = FakeResponse::json(testing::dupGroupsReply(engineGroups));
            // Just the first request is held, so the newer load overtakes it.
            return ++asked == 1 ? page.heldBy(first) : page;
        });
        s.fake.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(testing::dupReport(1))));
        QCoro::Task<> older = s.store->loadDuplicates();
        QVERIFY(eventually([&] { return first.heldCount() > 0; }));
        engineGroups = manyGroups(1);
        if (clear)
            await(s.store->clearDuplicates());
        else
            await(s.store->loadDuplicates());
        // The older answer lands last, with ids 1 to 3, and has to be dropped: after a newer load
        // the list stays at group 1, and after a clear it stays empty.
        first.open();
        await(std::move(older));
        QCOMPARE(groupIDs(s.store->dupGroups()), clear ? QList<qint64>{} : QList<qint64>{1});
    }

    void failedDismissalBringsTheGroupBack()
    {
        Setup s;
        const DupGroup group = dupGroup(3, {dupMember(1, 0), dupMember(2, 0)});
        // The engine still lists the group, so a reload after the failure can bring it back.
        testing::serveDuplicates(s.fake, {group});
        s.fake.on("POST", QStringLiteral("api/dedup/dismiss"), FakeResponse::error(QStringLiteral("x"), 500));
        s.store->setDupGroups({group});
        await(s.store->dismissDuplicateGroup(group));
        QCOMPARE(s.store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't mark these as not duplicates: Engine returned HTTP 500")));
        // The group left the list when it was dismissed, so finding it here means that it was
        // restored after the failure.
        QCOMPARE(groupIDs(s.store->dupGroups()), QList<qint64>{3});
        // The engine is told both the group and its members.
        const QJsonObject body = s.fake.requestsTo("POST", QStringLiteral("api/dedup/dismiss")).first().json();
        QCOMPARE(body.value("group_id").toInt(), 3);
        QCOMPARE(body.value("file_ids").toArray(), (QJsonArray{1, 2}));
    }
};

KORIMBEL_TEST_MAIN(DuplicatesTest)
#include "tst_duplicates.moc"
