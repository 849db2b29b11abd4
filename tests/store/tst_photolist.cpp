// The store's photo list: copies share its blocks, a write copies one block, facts follow the
// status rules, and the index finds photos by id and by cluster.

#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "store/PhotoIdTable.h"
#include "store/PhotoIndex.h"
#include "store/PhotoList.h"
#include "store/PhotoRowList.h"

#include <QMap>
#include <QRandomGenerator>

#include <limits>

using namespace testing;

namespace {

QList<ImageItem> numbered(int count, int first = 1)
{
    QList<ImageItem> photos;
    for (int i = 0; i < count; ++i)
        photos.append(photo(first + i));
    return photos;
}

ImageItem decided(qint64 id, const QString &decision, qint64 stars = 3, bool hardReject = false,
                  const QString &flags = {})
{
    ImageItem item = photo(id);
    item.userDecision = decision;
    item.stars = stars;
    item.hardReject = hardReject;
    if (!flags.isEmpty())
        item.vlmFlags = flags;
    return item;
}

} // namespace

class PhotoListTest : public QObject {
    Q_OBJECT
private slots:
    // Across block edges the list reads as the photos it was made of, in order.
    void readsAsItsPhotos_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("a block") << int(PhotoList::blockSize);
        QTest::newRow("a block and one") << int(PhotoList::blockSize) + 1;
        QTest::newRow("several blocks") << int(PhotoList::blockSize) * 3 + 7;
        QTest::newRow("several chunks of blocks") << int(PhotoList::blockSize * PhotoList::chunkBlocks) * 2 + 5;
    }
    void readsAsItsPhotos()
    {
        QFETCH(int, count);
        const QList<ImageItem> photos = numbered(count);
        const PhotoList list(photos);
        QCOMPARE(list.size(), count);
        QCOMPARE(list.toList(), photos);
        QVERIFY(list == photos);
        qsizetype row = 0;
        for (const ImageItem &item : list)
            QCOMPARE(item.id, photos.at(row++).id);
        for (qsizetype i = 0; i < count; ++i)
            QCOMPARE(list.facts(i).id, photos.at(i).id);
    }

    // A copy shares every block; writing one photo copies its block only, and the copy keeps the
    // record it had.
    void aWriteCopiesOneBlock()
    {
        const PhotoList original(numbered(int(PhotoList::blockSize) * 3));
        PhotoList copy = original;
        QVERIFY(copy.isSharedWith(original));
        ImageItem kept = copy.at(PhotoList::blockSize + 5);
        kept.userDecision = QStringLiteral("keep");
        copy.replace(PhotoList::blockSize + 5, kept);
        QVERIFY(!copy.isSharedWith(original));
        QVERIFY(copy.sharesBlock(0, original));
        QVERIFY(!copy.sharesBlock(1, original));
        QVERIFY(copy.sharesBlock(2, original));
        QCOMPARE(copy.at(PhotoList::blockSize + 5).userDecision, QStringLiteral("keep"));
        QVERIFY(copy.facts(PhotoList::blockSize + 5).kept);
        QCOMPARE(original.at(PhotoList::blockSize + 5).userDecision, QString());
        QVERIFY(!original.facts(PhotoList::blockSize + 5).kept);
        QVERIFY(!(copy == original));
    }

    // Beyond one chunk of blocks, a write still leaves every other block shared, and the blocks
    // two copies no longer share are the written one alone, whichever copy is asked.
    void aWriteBeyondTheFirstChunkCopiesOneBlock()
    {
        const qsizetype chunk = PhotoList::blockSize * PhotoList::chunkBlocks;
        const PhotoList original(numbered(int(chunk * 2 + PhotoList::blockSize)));
        PhotoList copy = original;
        QCOMPARE(copy.blocksNotSharedWith(original), QList<qsizetype>());
        const qsizetype row = chunk + 3 * PhotoList::blockSize + 1;
        ImageItem deleted = copy.at(row);
        deleted.userDecision = QStringLiteral("delete");
        copy.replace(row, deleted);
        const QList<qsizetype> written{PhotoList::blockOf(row)};
        QCOMPARE(copy.blocksNotSharedWith(original), written);
        QCOMPARE(original.blocksNotSharedWith(copy), written);
        QVERIFY(copy.sharesBlock(PhotoList::blockOf(row) - 1, original));
        QVERIFY(copy.sharesBlock(PhotoList::blockOf(row) + 1, original));
        QVERIFY(!copy.isSharedWith(original));
        QVERIFY(!(copy == original));
        QVERIFY(copy.facts(row).deleted);
        QVERIFY(!original.facts(row).deleted);

        // An append that opens a new chunk leaves every earlier block shared.
        PhotoList longer = original;
        longer.append(numbered(int(chunk), 100000));
        QCOMPARE(longer.size(), original.size() + chunk);
        QCOMPARE(longer.at(original.size()).id, 100000);
        for (qsizetype b = 0; b < original.blockCount(); ++b)
            QVERIFY(longer.sharesBlock(b, original));
        QCOMPARE(longer.blocksNotSharedWith(original).first(), original.blockCount());
    }

    // Appending to a copy leaves the list it came from as it was and keeps the full blocks shared.
    void anAppendTouchesTheLastBlockOnly()
    {
        const PhotoList original(numbered(int(PhotoList::blockSize) + 10));
        PhotoList longer = original;
        longer.append(numbered(int(PhotoList::blockSize), 10000));
        QCOMPARE(original.size(), PhotoList::blockSize + 10);
        QCOMPARE(longer.size(), 2 * PhotoList::blockSize + 10);
        QVERIFY(longer.sharesBlock(0, original));
        QVERIFY(!longer.sharesBlock(1, original));
        QCOMPARE(longer.at(PhotoList::blockSize + 10).id, 10000);
        QCOMPARE(longer.last().id, 10000 + PhotoList::blockSize - 1);
    }

    // A page moved in reads as the photos it held; a page something else still holds is copied,
    // and that holder keeps its records.
    void aMovedPageReadsAsItsPhotos()
    {
        const QList<ImageItem> expected = numbered(int(PhotoList::blockSize) + 3, 500);
        PhotoList list(numbered(10));
        list.append(QList<ImageItem>(expected));
        QCOMPARE(list.size(), PhotoList::blockSize + 13);
        QCOMPARE(list.toList().mid(10), expected);
        QCOMPARE(list.facts(10).id, 500);

        PhotoList other(numbered(10));
        QList<ImageItem> shared = expected;
        other.append(std::move(shared));
        QCOMPARE(other.toList().mid(10), expected);
        QCOMPARE(expected.at(2).path, numbered(int(PhotoList::blockSize) + 3, 500).at(2).path);
    }

    // The facts give what the status rules of the record give.
    void factsFollowTheStatusRules_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<qint64>("stars");
        QTest::addColumn<bool>("hardReject");
        QTest::addColumn<QString>("flags");
        QTest::newRow("undecided") << QString() << qint64(3) << false << QString();
        QTest::newRow("no stars") << QString() << qint64(0) << false << QString();
        QTest::newRow("kept") << QStringLiteral("keep") << qint64(3) << false << QString();
        QTest::newRow("deleted") << QStringLiteral("delete") << qint64(3) << false << QString();
        QTest::newRow("another decision") << QStringLiteral("maybe") << qint64(3) << false << QString();
        QTest::newRow("hard reject") << QString() << qint64(5) << true << QString();
        QTest::newRow("hard reject kept") << QStringLiteral("keep") << qint64(5) << true << QString();
        QTest::newRow("severe flag") << QString() << qint64(4) << false << QStringLiteral(" motion_blur ,noise");
        QTest::newRow("mild flag") << QString() << qint64(4) << false << QStringLiteral("noise");
        QTest::newRow("stars beyond 32 bits") << QString() << (qint64(1) << 40) << false << QString();
    }
    void factsFollowTheStatusRules()
    {
        QFETCH(QString, decision);
        QFETCH(qint64, stars);
        QFETCH(bool, hardReject);
        QFETCH(QString, flags);
        const ImageItem item = decided(1, decision, stars, hardReject, flags);
        const PhotoFacts facts = PhotoFacts::of(item);
        for (const QString &status : {QStringLiteral("survivors"), QStringLiteral("kept"), QStringLiteral("rejects"),
                                      QStringLiteral("aiRejects"), QStringLiteral("toDelete"), QStringLiteral("other")})
            QCOMPARE(facts.matches(PhotoFacts::status(status)), item.matchesStatusFilter(status));
        for (const double minimum : {1.0, 2.0, 3.0, 5.0})
            QCOMPARE(facts.aiStars() >= qint64(minimum), item.meetsMinimumAIStars(minimum));
    }

    void theIndexFindsTheFirstRowOfAnId()
    {
        PhotoList list({photo(1), photo(2), photo(1), frame(4, QStringLiteral("c"), 2), frame(5, QStringLiteral("c"), 2)});
        PhotoIndex index(list);
        QCOMPARE(index.row(1), 0);
        QCOMPARE(index.row(2), 1);
        QCOMPARE(index.row(9), -1);
        QVERIFY(!index.isUnique());
        QCOMPARE(index.clusterRows(QStringLiteral("c")), (QList<qsizetype>{3, 4}));

        // A page: new rows are indexed, the first row of an id stays.
        const qsizetype from = list.size();
        list.append(QList<ImageItem>{photo(2), frame(7, QStringLiteral("c"), 2)});
        index.appended(list, from);
        QCOMPARE(index.row(2), 1);
        QCOMPARE(index.clusterRows(QStringLiteral("c")), (QList<qsizetype>{3, 4, 6}));

        // A page that goes on with the cluster the list ended with, and frames of two clusters
        // in turn.
        const qsizetype next = list.size();
        list.append(QList<ImageItem>{frame(8, QStringLiteral("c"), 2), frame(9, QStringLiteral("e"), 2),
                                     frame(10, QStringLiteral("e"), 2), photo(12), frame(11, QStringLiteral("c"), 2)});
        index.appended(list, next);
        QCOMPARE(index.clusterRows(QStringLiteral("c")), (QList<qsizetype>{3, 4, 6, 7, 11}));
        QCOMPARE(index.clusterRows(QStringLiteral("e")), (QList<qsizetype>{8, 9}));
        QCOMPARE(index.row(12), 10);
        list = PhotoList({photo(1), photo(2), photo(1), frame(4, QStringLiteral("c"), 2), frame(5, QStringLiteral("c"), 2),
                          photo(2), frame(7, QStringLiteral("c"), 2)});
        index = PhotoIndex(list);

        // A record that moves to another cluster moves its row.
        const ImageItem before = list.at(4);
        list.replace(4, frame(5, QStringLiteral("d"), 2));
        index.replaced(list, 4, before);
        QCOMPARE(index.clusterRows(QStringLiteral("c")), (QList<qsizetype>{3, 6}));
        QCOMPARE(index.clusterRows(QStringLiteral("d")), QList<qsizetype>{4});
    }

    // Clusters are found alike when their ids hash to the same value (one chain per hash): through
    // pages that add to old clusters and start new ones, and records that change cluster.
    void theIndexFindsClustersWhoseIdsHashAlike_data()
    {
        QTest::addColumn<bool>("colliding");
        QTest::newRow("every id on one of three hashes") << true;
        QTest::newRow("the ids' own hashes") << false;
    }
    void theIndexFindsClustersWhoseIdsHashAlike()
    {
        QFETCH(bool, colliding);
        const auto clusterOf = [](int i) { return i % 7 == 0 ? QString() : QStringLiteral("b%1").arg(i / 3 % 40); };
        QList<ImageItem> photos;
        for (int i = 0; i < 300; ++i)
            photos.append(frame(i + 1, clusterOf(i), 2));
        PhotoList list(photos.mid(0, 200));
        PhotoIndex index = colliding ? PhotoIndex(list, [](const QString &id) { return qint64(id.size() % 3); })
                                     : PhotoIndex(list);
        const qsizetype from = list.size();
        list.append(photos.mid(200));
        index.appended(list, from);
        for (const qsizetype row : {qsizetype(5), qsizetype(150), qsizetype(299)}) {
            const ImageItem before = list.at(row);
            list.replace(row, frame(before.id, row == 150 ? QString() : QStringLiteral("moved%1").arg(row), 2));
            index.replaced(list, row, before);
        }
        QMap<QString, QList<qsizetype>> expected;
        for (qsizetype row = 0; row < list.size(); ++row) {
            if (!list.at(row).clusterId.isEmpty())
                expected[list.at(row).clusterId].append(row);
        }
        for (int b = 0; b < 40; ++b)
            QCOMPARE(index.clusterRows(QStringLiteral("b%1").arg(b)), expected.value(QStringLiteral("b%1").arg(b)));
        for (const QString &other : {QStringLiteral("moved5"), QStringLiteral("moved150"), QStringLiteral("moved299"),
                                     QStringLiteral("b40"), QStringLiteral("x")})
            QCOMPARE(index.clusterRows(other), expected.value(other));
    }

    // The id table answers as a QHash of the first row of each id does, through its growth, for
    // ids of every sign, repeated ids, and ids that collide in the table's slots.
    void theIdTableAnswersAsAHash_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QList<qint64> consecutive;
        for (qint64 id = 1; id <= 5000; ++id)
            consecutive.append(id);
        QList<qint64> scattered;
        QRandomGenerator random(11);
        for (int i = 0; i < 3000; ++i)
            scattered.append(qint64(random.generate64()) >> random.bounded(64));
        QList<qint64> repeated;
        for (int i = 0; i < 2000; ++i)
            repeated.append(qint64(random.bounded(700)) - 350);
        QList<qint64> strided;
        for (qint64 i = 0; i < 2000; ++i)
            strided.append(i << 32);
        QTest::newRow("consecutive") << consecutive;
        QTest::newRow("scattered") << scattered;
        QTest::newRow("repeated, zero and negative") << repeated;
        QTest::newRow("strided") << strided;
        QTest::newRow("extremes") << QList<qint64>{0, -1, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0};
    }
    void theIdTableAnswersAsAHash()
    {
        QFETCH(QList<qint64>, ids);
        PhotoIdTable table;
        QHash<qint64, qsizetype> hash;
        for (qsizetype row = 0; row < ids.size(); ++row) {
            const qint64 id = ids.at(row);
            QCOMPARE(table.insertIfAbsent(id, row), !hash.contains(id));
            hash.insert(id, hash.value(id, row));
            QCOMPARE(table.size(), hash.size());
        }
        for (const qint64 id : std::as_const(ids))
            QCOMPARE(table.value(id), hash.value(id));
        for (const qint64 absent : {qint64(-7777777), qint64(123456789012), qint64(1) << 62}) {
            QCOMPARE(table.contains(absent), hash.contains(absent));
            QCOMPARE(table.value(absent), hash.value(absent, -1));
        }
        PhotoIdTable reserved;
        reserved.reserve(ids.size());
        for (qsizetype row = 0; row < ids.size(); ++row)
            reserved.insertIfAbsent(ids.at(row), row);
        for (const qint64 id : std::as_const(ids))
            QCOMPARE(reserved.value(id), hash.value(id));
        table.clear();
        QCOMPARE(table.size(), 0);
        QCOMPARE(table.value(ids.first()), -1);
        QVERIFY(table.insertIfAbsent(ids.first(), 3));
        QCOMPARE(table.value(ids.first()), 3);
    }

    // A page laid out ahead for a list of its length reads, once appended, as the same photos
    // appended one by one; laid out for another length it still goes in whole and in order.
    void aLaidOutPageAppendsAsItsPhotos_data()
    {
        QTest::addColumn<int>("listSize");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("laidOutFor"); // the list length the page was laid out for
        const int block = int(PhotoList::blockSize);
        QTest::newRow("empty list") << 0 << 1000 << 0;
        QTest::newRow("list ends on a block edge") << 2 * block << 1000 << 2 * block;
        QTest::newRow("list ends inside a block") << 2 * block + 64 << 1000 << 2 * block + 64;
        QTest::newRow("page smaller than the room left") << block + 10 << 5 << block + 10;
        QTest::newRow("page fills the room exactly") << block + 10 << block - 10 << block + 10;
        QTest::newRow("empty page") << 300 << 0 << 300;
        QTest::newRow("beyond one chunk") << int(PhotoList::chunkBlocks) * block - 3 << 3 * block << int(PhotoList::chunkBlocks) * block - 3;
        QTest::newRow("laid out for a shorter list") << 2 * block + 64 << 700 << 2 * block + 60;
        QTest::newRow("laid out for a longer list") << 2 * block << 700 << 2 * block + 100;
    }
    void aLaidOutPageAppendsAsItsPhotos()
    {
        QFETCH(int, listSize);
        QFETCH(int, pageSize);
        QFETCH(int, laidOutFor);
        QList<ImageItem> photos = numbered(listSize);
        QList<ImageItem> page = numbered(pageSize, 100000);
        for (int i = 0; i < pageSize; i += 3)
            page[i].userDecision = QStringLiteral("keep");

        PhotoList plain(photos);
        const PhotoList shared = plain; // a view's copy, which keeps what it had
        PhotoList laidOut = plain;
        plain.append(page);
        PhotoList::Page ready(page, laidOutFor);
        QCOMPARE(ready.size(), pageSize);
        QCOMPARE(ready.from(), laidOutFor);
        laidOut.append(std::move(ready));
        QCOMPARE(ready.size(), 0);

        QCOMPARE(laidOut.size(), plain.size());
        QCOMPARE(laidOut.blockCount(), plain.blockCount());
        QCOMPARE(laidOut.toList(), photos + page);
        for (qsizetype row = 0; row < laidOut.size(); ++row) {
            QCOMPARE(laidOut.facts(row), plain.facts(row));
            QCOMPARE(laidOut.at(row).id, plain.at(row).id);
        }
        QCOMPARE(shared.toList(), photos);
        // The list goes on growing as any list does.
        laidOut.append(photo(999999));
        QCOMPARE(laidOut.last().id, 999999);
        QCOMPARE(laidOut.size(), listSize + pageSize + 1);
    }

    void aLaidOutPageAnswersForItsPhotos()
    {
        QList<ImageItem> page = numbered(PhotoList::blockSize + 20, 40);
        page[7].userDecision = QStringLiteral("keep");
        PhotoList::Page ready(page, 100);
        QVERIFY(ready.any([](const PhotoFacts &facts) { return facts.kept; }));
        QVERIFY(ready.any([](const PhotoFacts &facts) { return facts.id == 40 + PhotoList::blockSize + 19; }));
        QVERIFY(!ready.any([](const PhotoFacts &facts) { return facts.id == 39; }));
        QCOMPARE(ready.takePhotos(), page);
        QCOMPARE(ready.size(), 0);
        QVERIFY(!ready.any([](const PhotoFacts &) { return true; }));
    }

    // Rows of a shared list: every photo needs no row table; a table's rows are found by bisection
    // and by id.
    void aRowListFindsItsPhotos()
    {
        const auto photos = std::make_shared<const PhotoList>(numbered(10));
        const PhotoRowList all = PhotoRowList::all(photos);
        QVERIFY(all.showsAllRows());
        QCOMPARE(all.size(), 10);
        QCOMPARE(all.indexOf(7), 6);
        const PhotoRowList some(photos, {1, 4, 8});
        QVERIFY(!some.showsAllRows());
        QVERIFY(some.rowsAscending());
        QCOMPARE(some.positionOfRow(4), 1);
        QCOMPARE(some.positionOfRow(5), -1);
        QCOMPARE(some.indexOf(9), 2);
        QCOMPARE(some.indexOf(1), -1);
        QCOMPARE(idsOf(some.mid(1, 2)), (QList<qint64>{5, 9}));
        QVERIFY(!PhotoRowList(photos, {4, 1}).rowsAscending());
    }
};

KORIMBEL_TEST_MAIN(PhotoListTest)
#include "tst_photolist.moc"
