/*
 * Checks how photos of one cluster become groups, and how the store keeps those groups current
 * while its list changes. The rules for bursts, identical hashes, order and kind are tested on
 * hand-picked cases, and the faster code paths are compared with a plain reference on random input
 * from fixed seeds. The store's tests fill its caches first and then change the list: a new length
 * or load token changes the list's key and makes the groups be built again, while replaced records
 * keep the key and must update the groups in place. In those tests buildPhotoGroups() on the
 * current list is the reference. The last tests cover siblings and groups built on another thread.
 */
#include "PhotoCatalog.h"
#include "StoreFixture.h"
#include "support/Await.h"
#include "support/PoolGate.h"
#include "support/TestMain.h"

#include "store/PhotoGrouper.h"

#include <QRandomGenerator>

#include <bit>

using testing::frame;
using testing::idsOf;
using testing::StoreFixture;

namespace {

// Photos of one cluster with the given capture times.
QList<ImageItem> shotAt(const QStringList &times)
{
    // Ids run from 1 in the order of the times, and the cluster size equals their number, so the
    // photos count as one complete cluster.
    QList<ImageItem> photos;
    for (qsizetype i = 0; i < times.size(); ++i) {
        ImageItem p = frame(i + 1, QStringLiteral("c"), times.size());
        p.datetimeOriginal = times.at(i);
        photos.append(p);
    }
    return photos;
}

// "2024-05-01T10:00:<s>Z" for whole seconds from 10:00:00.
QStringList seconds(std::initializer_list<int> offsets)
{
    QStringList times;
    // The start is in UTC, so the text ends in "Z". A local time would be written without a zone,
    // and such times are not read by the burst test.
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Offsets are taken as they come, repeats and wrong order included, which some burst rows rely
    // on.
    for (const int s : offsets)
        times.append(start.addSecs(s).toString(Qt::ISODate));
    return times;
}

QList<ImageItem> hashed(const QStringList &hashes)
{
    // The counterpart of shotAt() for hashes. The texts go in unchecked, so unreadable hashes can
    // be tested as well.
    QList<ImageItem> photos;
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        ImageItem p = frame(i + 1, QStringLiteral("c"), hashes.size());
        p.phash = hashes.at(i);
        photos.append(p);
    }
    return photos;
}

// A group as one line: id, kind and member ids, so that a failed comparison shows the difference.
QStringList describe(const QList<PhotoGroup> &groups)
{
    QStringList lines;
    for (const PhotoGroup &group : groups) {
        QStringList ids;
        for (const qint64 id : idsOf(group.members))
            ids.append(QString::number(id));
        // The kind is written as its number. Members keep their order, so a wrong suggested frame
        // shows up too.
        lines.append(QStringLiteral("%1 %2: %3").arg(group.id).arg(int(group.kind)).arg(ids.join(u' ')));
    }
    return lines;
}

// Random values from a few choices, so that clusters, times, hashes and paths often agree.
ImageItem randomFrame(QRandomGenerator &random, qint64 id)
{
    // Cluster sizes run from 0 to 4, so some photos carry a cluster id and still may not group.
    // About one photo in four is a representative, so a cluster can have several or none.
    ImageItem item = frame(id, QStringLiteral("c%1").arg(random.bounded(12)), random.bounded(5), random.bounded(4),
                           random.bounded(4) == 0);
    // Roughly one photo in six loses its cluster id and belongs to no group, whatever its size
    // says.
    if (random.bounded(6) == 0)
        item.clusterId.clear();
    item.path = QStringLiteral("/photos/%1.jpg").arg(random.bounded(3));
    // The seconds are 00, 03, 06 or 09. Two photos are thus either at the same instant or at least
    // three seconds apart, and a burst comes about through equal times.
    item.datetimeOriginal = QStringLiteral("2024-05-01T10:00:0%1Z").arg(random.bounded(4) * 3);
    // The values run from f0 to f7 and differ in the lowest three bits at most. Pairs such as f0
    // and f7 are three bits apart and not identical, the other pairs are, so both outcomes are
    // common.
    item.phash = QString::number(0xf0u | random.bounded(8u), 16);
    return item;
}

QString hex(quint64 value)
{
    // Writes no prefix and no leading zeros, the shortest form that the hash reader accepts.
    return QString::number(value, 16);
}

// The plain rule: every pair within two bits.
bool everyPairIdentical(const QList<quint64> &hashes)
{
    // Compares each pair once. No hash or a single one leaves no pair to fail, so the answer is
    // true.
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        for (qsizetype j = i + 1; j < hashes.size(); ++j) {
            if (std::popcount(hashes[i] ^ hashes[j]) > 2)
                return false;
        }
    }
    return true;
}

} // namespace

// Each slot runs once, or once per row of its "_data" partner. Tests of the store make a fresh
// one, so no cached group passes from one test to the next.
class GroupsTest : public QObject {
    Q_OBJECT
private slots:
    // ---- Burst test ----

    void burstUsesTheUpperMedianGap_data()
    {
        // The gaps between neighbouring times are sorted and the one at position n/2 may be one
        // second at most. Gaps 1 1 8 give position 1, a gap of 1: a burst. Gaps 1 2 also give
        // position 1, but a gap of 2: no burst. With an even number of gaps the larger of the two
        // middle ones decides.
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<bool>("burst");
        QTest::newRow("gaps 1 1 8") << seconds({0, 1, 2, 10}) << true;
        QTest::newRow("gaps 2 1") << seconds({0, 2, 3}) << false;
        QTest::newRow("same second") << seconds({5, 5}) << true;
        QTest::newRow("exactly one second") << seconds({0, 1}) << true;
        QTest::newRow("two seconds") << seconds({0, 2}) << false;
        // Four gaps give position 2, the third smallest, which is 3 here. The lower median would
        // be 1 and would call this a burst.
        QTest::newRow("gaps 1 1 3 4: third smallest") << seconds({0, 1, 2, 5, 9}) << false;
        QTest::newRow("gaps 1 1 1 6") << seconds({0, 1, 2, 3, 9}) << true;
        // In time order the offsets are 0, 1, 2 and 10, so the gaps are 1 1 8 as in the first row.
        // Taken in list order they would mean nothing.
        QTest::newRow("out of order") << seconds({10, 0, 2, 1}) << true;
        // A single readable time leaves no gap, and without a gap there is no burst.
        QTest::newRow("one readable date") << (seconds({0}) << QString()) << false;
        QTest::newRow("no date") << seconds({0}) << false;
        // Three of the four texts must be skipped, which leaves one time and no gap. Were the last
        // two read, all gaps among the 2024 times would be within a second and the row would turn
        // true.
        QTest::newRow("placeholder, fractional and zoneless dates ignored")
            << (seconds({0}) << "0001-01-01T00:00:00Z" << "2024-05-01T10:00:00.500Z" << "2024-05-01T10:00:01") << false;
        // 12:00:00 at +02:00 is 10:00:00 in UTC, one second before the other time. Comparing the
        // written clock times would give two hours.
        QTest::newRow("offsets compared as instants")
            << QStringList{"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:01Z"} << true;
    }
    void burstUsesTheUpperMedianGap()
    {
        QFETCH(QStringList, times);
        QFETCH(bool, burst);
        QCOMPARE(LibraryStore::isBurst(shotAt(times)), burst);
    }

    // The burst test reads capture times itself; it must read them as the photo's capture date does.
    void captureTimesReadAsTheCaptureDate_data()
    {
        QTest::addColumn<QString>("text");
        // The rows hold no expected results, since the photo's own capture date is the reference.
        // They crowd around the borders: first and last years, leap days (1900 has none, 2000 has
        // one), the values just past a valid hour, minute or second, the limits of the zone
        // offset, and texts that are almost in the right form.
        const char *const texts[] = {
            "2024-05-17T14:03:22Z", "2024-05-17T14:03:22+02:00", "2024-05-17T14:03:22-11:30", "1970-01-01T00:00:00Z",
            "1969-12-31T23:59:59Z", "0002-01-01T00:00:00Z", "0001-06-01T00:00:00Z", "0000-01-01T00:00:00Z",
            "9999-12-31T23:59:59-14:00", "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
            "2000-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z",
            "2024-05-17T24:00:00Z", "2024-05-17T23:60:00Z", "2024-05-17T23:59:60Z", "2024-05-17T14:03:22+14:00",
            "2024-05-17T14:03:22+14:01", "2024-05-17T14:03:22-15:00", "2024-05-17T14:03:22+23:59",
            "2024-05-17T14:03:22+24:00", "2024-05-17T14:03:22+02:60", "2024-05-17T14:03:22.5Z", "2024-05-17T14:03:22",
            "2024-05-17 14:03:22Z", "2024-05-17t14:03:22Z", "2024-05-17T14:03:22z", "2024-5-17T14:03:22Z", "",
            "+024-05-17T14:03:22Z", "2024-05-17T14:03:22+0200", "２０２４-05-17T14:03:22Z"};
        // The last text has full-width digits, which are several bytes each, so it must be decoded
        // as UTF-8. A reader that accepts any Unicode digit could disagree there.
        for (const char *text : texts)
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void captureTimesReadAsTheCaptureDate()
    {
        QFETCH(QString, text);
        ImageItem photo = testing::photo(1);
        photo.datetimeOriginal = text;
        const std::optional<QDateTime> date = photo.captureDate();
        // Both sides are optional: a text that one reader refuses must be refused by the other
        // too, and is not to be read as 0, which is the valid time of 1970-01-01.
        QCOMPARE(PhotoGrouper::captureSeconds(photo),
                 date ? std::optional<qint64>(date->toSecsSinceEpoch()) : std::optional<qint64>());
    }

    void randomCaptureTimesReadAsTheCaptureDate()
    {
        // The fixed seed makes each run use the same texts, so a failure can be repeated.
        QRandomGenerator random(17);
        int readable = 0;
        for (int round = 0; round < 20000; ++round) {
            // Gives a number below the limit, padded to two digits, so that the text keeps its
            // fixed width: 7 becomes "07".
            const auto two = [&](int below) { return QStringLiteral("%1").arg(random.bounded(below), 2, 10, QLatin1Char('0')); };
            // The limits lie a little beyond the valid ranges: months run from 00 to 13, days to
            // 32, hours to 25, minutes and seconds to 61. Most texts are near a border without
            // being hopeless.
            QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                               .arg(random.bounded(10000), 4, 10, QLatin1Char('0'))
                               .arg(two(14), two(33), two(26), two(62), two(62));
            // The three cases are a "Z", an offset from 00:00 up to 24:61 with either sign, and no
            // zone at all.
            switch (random.bounded(3)) {
            case 0: text += u'Z'; break;
            case 1: text += (random.bounded(2) ? u'+' : u'-') + two(25) + u':' + two(62); break;
            default: break;
            }
            ImageItem photo = testing::photo(1);
            photo.datetimeOriginal = text;
            const std::optional<QDateTime> date = photo.captureDate();
            readable += date.has_value();
            QCOMPARE(PhotoGrouper::captureSeconds(photo),
                     date ? std::optional<qint64>(date->toSecsSinceEpoch()) : std::optional<qint64>());
        }
        // If nearly all texts were unreadable, two readers that refuse everything would agree.
        // More than 1000 readable dates out of 20000 rule that out.
        QVERIFY(readable > 1000);
    }

    // ---- Identical test ----

    void identicalMeansEveryPairWithinTwoBits_data()
    {
        QTest::addColumn<QStringList>("hashes");
        QTest::addColumn<bool>("identical");
        QTest::newRow("two bits apart") << QStringList{"ffffffffffffffff", "fffffffffffffffc"} << true;
        QTest::newRow("three bits apart") << QStringList{"0", "7"} << false;
        // 3 and c are each two bits away from 0, but 3 ^ c = f, which is four bits. Closeness to
        // one common hash is therefore not enough.
        QTest::newRow("both two bits from a third, four apart") << QStringList{"0", "3", "c"} << false;
        // An unreadable hash in a pair makes the answer false, as there is nothing to compare.
        QTest::newRow("an empty hash") << QStringList{"abc", ""} << false;
        // One photo forms no pair, so its hash is not judged and even an unreadable one gives
        // true.
        QTest::newRow("no pair") << QStringList{"not hex"} << true;
        QTest::newRow("nothing") << QStringList{} << true;
        // A leading plus and capital letters are accepted: both texts read as 15. The rows below
        // mark the edges of what counts as a number.
        QTest::newRow("plus sign and capitals") << QStringList{"+0f", "0F"} << true;
        QTest::newRow("minus zero") << QStringList{"-0", "0"} << true;
        QTest::newRow("minus one is unreadable") << QStringList{"-1", "1"} << false;
        QTest::newRow("0x prefix is unreadable") << QStringList{"0x1f", "1f"} << false;
        QTest::newRow("a space is unreadable") << QStringList{" 1f", "1f"} << false;
        QTest::newRow("a sign alone is unreadable") << QStringList{"+", "0"} << false;
        QTest::newRow("2^64 is unreadable") << QStringList{"10000000000000000", "0"} << false;
        // The text is longer than 16 digits but its value is 1. The limit is on the value, not on
        // the length, unlike in the row above, where the value itself no longer fits into 64 bits.
        QTest::newRow("leading zeros") << QStringList{"0000000000000000000001", "1"} << true;
        // 3, 5 and 6 are two bits away from 0 and from one another: 3 ^ 5 = 6, 3 ^ 6 = 5 and 5 ^ 6
        // = 3. The next row adds 2, and 2 ^ 5 = 7 is three bits.
        QTest::newRow("three-bit triangle") << QStringList{"0", "3", "5", "6"} << true;
        QTest::newRow("triangle and one bit") << QStringList{"0", "3", "5", "6", "2"} << false;

        // The largest sets that agree: 65 distinct hashes.
        QStringList singles{"0"};
        // The centre is 1. Its neighbours are 0 and 1 joined with one further bit, which gives 2 +
        // 63 = 65 values. Two such neighbours share the lowest bit and differ in two others.
        QStringList star{"0", "1"};
        for (int bit = 0; bit < 64; ++bit)
            singles.append(hex(quint64(1) << bit));
        for (int bit = 1; bit < 64; ++bit)
            star.append(hex(quint64(1) | (quint64(1) << bit)));
        QTest::newRow("every single bit") << singles << true;
        QTest::newRow("a star of bit pairs") << star << true;
        // 2 is two bits from the centre 1, but three from a neighbour such as 5, since 2 ^ 5 = 7.
        // One value off the star is enough to turn the answer.
        QTest::newRow("a star and a bit off its centre") << (QStringList(star) << "2") << false;
        // 1500 hashes with three distinct values, the farthest being fe and fd at two bits. A
        // large cluster of repeats must still be judged identical.
        QStringList repeated;
        for (int i = 0; i < 500; ++i)
            repeated << "ff" << "fe" << "fd";
        QTest::newRow("many copies of three") << repeated << true;
    }
    void identicalMeansEveryPairWithinTwoBits()
    {
        QFETCH(QStringList, hashes);
        QFETCH(bool, identical);
        QCOMPARE(LibraryStore::isPHashIdentical(hashed(hashes)), identical);
    }

    // The test does not compare every pair; on random sets it must agree with doing so.
    void identicalAgreesWithComparingEveryPair()
    {
        QRandomGenerator random(20240517);
        int agreeing = 0;
        for (int round = 0; round < 4000; ++round) {
            // All hashes of a round start from this value. Each differs from it by two bits at
            // most, so two of them are at most four apart, close to the limit of two.
            const quint64 base = random.generate64();
            // Flip at most two bits out of a small pool, so that many sets agree.
            const int pool = round % 3 == 0 ? 64 : 2 + int(random.bounded(8));
            // Odd rounds have 2 to 81 hashes, even ones 2 to 7. Large sets seldom agree, small
            // ones often do, so both answers occur.
            const int count = 2 + int(random.bounded(round % 2 ? 80 : 6));
            QList<quint64> values;
            QStringList hashes;
            for (int i = 0; i < count; ++i) {
                quint64 v = base;
                const int flips = int(random.bounded(3));
                for (int f = 0; f < flips; ++f)
                    v ^= quint64(1) << (random.bounded(pool) * 7 % 64);
                values.append(v);
                hashes.append(hex(v));
            }
            // The plain comparison of all pairs is the reference and works on the numbers; the
            // tested code starts from the texts, so reading the hashes is covered as well.
            const bool expected = everyPairIdentical(values);
            agreeing += expected;
            QCOMPARE(PhotoGrouper::isPHashIdentical(hashed(hashes)), expected);
        }
        QVERIFY(agreeing > 100); // both outcomes were exercised
        QVERIFY(agreeing < 3900);
    }

    // ---- Building groups ----

    void membersPutTheSuggestedFrameFirst_data()
    {
        QTest::addColumn<QList<bool>>("representative");
        QTest::addColumn<QList<qint64>>("rank");
        QTest::addColumn<QList<qint64>>("order");
        // Photo 2 has the worse rank, 5 against 0, but is the representative and comes first.
        QTest::newRow("representative wins over rank") << QList<bool>{false, true} << QList<qint64>{0, 5} << QList<qint64>{2, 1};
        // Photos 1 and 3 are both representatives, and rank 1 puts photo 3 ahead of photo 1 with
        // rank 3. Photo 2 has the best rank of all and still comes last.
        QTest::newRow("two representatives by rank")
            << QList<bool>{true, false, true} << QList<qint64>{3, 0, 1} << QList<qint64>{3, 1, 2};
        // Photos 1 and 3 share rank 2 and stay in the order of the list, so the sort has to be a
        // stable one.
        QTest::newRow("ties keep list order") << QList<bool>{false, false, false} << QList<qint64>{2, 1, 2}
                                              << QList<qint64>{2, 1, 3};
    }
    void membersPutTheSuggestedFrameFirst()
    {
        QFETCH(QList<bool>, representative);
        QFETCH(QList<qint64>, rank);
        QFETCH(QList<qint64>, order);
        QList<ImageItem> photos;
        for (qsizetype i = 0; i < rank.size(); ++i)
            photos.append(frame(i + 1, QStringLiteral("c"), rank.size(), rank[i], representative[i]));
        const QList<PhotoGroup> groups = LibraryStore::buildPhotoGroups(photos);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].id, QStringLiteral("c"));
        QCOMPARE(idsOf(groups[0].members), order);
    }

    void onlyClusteredFramesLoadedTogetherGroup_data()
    {
        QTest::addColumn<QList<ImageItem>>("photos");
        QTest::addColumn<QStringList>("groupIDs");
        QTest::newRow("nothing") << QList<ImageItem>{} << QStringList{};
        // The cluster has three photos, but one of them is loaded. A group needs two loaded
        // frames, whatever size the record gives.
        QTest::newRow("one loaded frame") << QList<ImageItem>{frame(1, "a", 3), testing::photo(2)} << QStringList{};
        QTest::newRow("cluster size 1") << QList<ImageItem>{frame(1, "a", 1), frame(2, "a", 1)} << QStringList{};
        QTest::newRow("no cluster id") << QList<ImageItem>{frame(1, "", 2), frame(2, "", 2)} << QStringList{};
        // The size is judged photo by photo: photo 1 shares the cluster id but carries size 1, so
        // it stays out while the other two form the group.
        QTest::newRow("size 1 frame left out") << QList<ImageItem>{frame(1, "a", 1), frame(2, "a", 2), frame(3, "a", 2)}
                                               << QStringList{"a"};
        // Each group sits where its earliest loaded frame sits.
        QTest::newRow("user order")
            << QList<ImageItem>{frame(1, "b", 2), frame(2, "a", 2), frame(3, "c", 2), testing::photo(4), frame(5, "c", 2),
                                frame(6, "a", 2), frame(7, "b", 2)}
            << QStringList{"b", "a", "c"};
    }
    void onlyClusteredFramesLoadedTogetherGroup()
    {
        QFETCH(QList<ImageItem>, photos);
        QFETCH(QStringList, groupIDs);
        QStringList ids;
        for (const PhotoGroup &g : LibraryStore::buildPhotoGroups(photos)) {
            // A group of one must not appear, as the rest of the store takes a group to have
            // something to compare.
            QVERIFY(g.members.size() >= 2);
            ids.append(g.id);
        }
        QCOMPARE(ids, groupIDs);
    }

    // Two groups can start at the same place only when one photo id is listed twice; then the
    // path of each group's first member decides, by code point after canonical composition.
    void equalPlacesAreOrderedByPath_data()
    {
        QTest::addColumn<QString>("pathX");
        QTest::addColumn<QString>("pathY");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("plain") << "/b.jpg" << "/a.jpg" << QStringList{"Y", "X"};
        QTest::newRow("already in order") << "/a.jpg" << "/b.jpg" << QStringList{"X", "Y"};
        // Both paths are the same text after composition, so neither goes first and the groups
        // stay in the order in which their clusters appear.
        QTest::newRow("same text composed and decomposed") << QStringLiteral("/caf\u00E9") << QStringLiteral("/cafe\u0301")
                                                            << QStringList{"X", "Y"};
        // In UTF-16 the first path begins with a surrogate, D83D, which is below FF00, so
        // comparing code units would put X first. By code point 1F600 is the larger one, and Y
        // comes first.
        QTest::newRow("beyond the basic plane sorts last") << QStringLiteral("/\U0001F600") << QStringLiteral("/\uFF00")
                                                           << QStringList{"Y", "X"};
    }
    void equalPlacesAreOrderedByPath()
    {
        QFETCH(QString, pathX);
        QFETCH(QString, pathY);
        QFETCH(QStringList, order);
        // X and Y both begin with photo id 5, which gives the two groups the same place. The
        // frames 6 and 7 below only make each group large enough to exist.
        ImageItem x = frame(5, "X", 2);
        x.path = pathX;
        ImageItem y = frame(5, "Y", 2);
        y.path = pathY;
        const QList<PhotoGroup> groups = LibraryStore::buildPhotoGroups({x, y, frame(6, "X", 2), frame(7, "Y", 2)});
        QStringList ids;
        for (const PhotoGroup &g : groups)
            ids.append(g.id);
        QCOMPARE(ids, order);
    }

    void aGroupIsClassified_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("hashes");
        QTest::addColumn<GroupKind>("kind");
        // The kinds are tried in order: burst first, then identical, and near identical is what
        // remains. Times one second apart win over equal hashes here, while 60 seconds apart
        // leaves the hashes to decide.
        QTest::newRow("burst with identical hashes") << seconds({0, 1}) << QStringList{"0", "0"} << GroupKind::burst;
        QTest::newRow("identical") << seconds({0, 60}) << QStringList{"0", "1"} << GroupKind::identical;
        QTest::newRow("an empty hash") << seconds({0, 60}) << QStringList{"0", ""} << GroupKind::nearIdentical;
        QTest::newRow("an empty hash in a burst") << seconds({0, 0}) << QStringList{"0", ""} << GroupKind::burst;
    }
    void aGroupIsClassified()
    {
        QFETCH(QStringList, times);
        QFETCH(QStringList, hashes);
        QFETCH(GroupKind, kind);
        // The hashes come from hashed(), and the times are put onto the same photos. Each row must
        // therefore give as many times as hashes.
        QList<ImageItem> photos = hashed(hashes);
        for (qsizetype i = 0; i < photos.size(); ++i)
            photos[i].datetimeOriginal = times[i];
        QCOMPARE(LibraryStore::buildPhotoGroups(photos).value(0).kind, kind);
    }

    // ---- The store's cached views ----

    void emptyListHasNoGroups()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QVERIFY(store->groups().isEmpty());
        QVERIFY(store->flattenedGroups().isEmpty());
        QVERIFY(store->groupIndex().isEmpty());
        QVERIFY(!store->group(QStringLiteral("a")));
        QCOMPARE(store->groupsCacheKey(), 0);
    }

    void aNextPageCompletesAGroup()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Cluster a has one frame loaded and forms no group yet, while b has both of its frames.
        store->setImages({testing::photo(1), frame(2, "a", 2), frame(3, "b", 2), frame(4, "b", 2)});
        QCOMPARE(store->groups().size(), 1);
        // Adding a photo changes the list's length and with it the key, so the groups are built
        // again. Photo 5 is the representative and leads its group, but the group's place is that
        // of photo 2.
        store->editImages([](QList<ImageItem> &images) { images.append(frame(5, "a", 2, 0, true)); });
        const QList<PhotoGroup> groups = store->groups();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].id, QStringLiteral("a")); // at its earliest frame, before "b"
        QCOMPARE(idsOf(groups[0].members), (QList<qint64>{5, 2}));
        QCOMPARE(idsOf(store->flattenedGroups()), (QList<qint64>{5, 2, 3, 4}));
        const QHash<qint64, qint64> index = store->groupIndex();
        // The index maps a photo id to its position in the flattened list 5, 2, 3, 4. Photo 1 is
        // in no group and has no entry, which leaves four.
        QCOMPARE(index.size(), 4);
        QCOMPARE(index.value(5), 0);
        QCOMPARE(index.value(4), 3);
        QCOMPARE(idsOf(store->group(QStringLiteral("b"))->members), (QList<qint64>{3, 4}));
        QVERIFY(!store->group(QStringLiteral("c")));
    }

    void theCachesFollowTheImageListKey()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages({frame(1, "a", 2), frame(2, "a", 2)});
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->flattenedGroups().size(), 2);
        const qint64 key = store->groupsCacheKey();
        // A cache counts as current when the key stored with it equals the list's key. Each view
        // is asked for first, because its key is stored at that moment.
        QCOMPARE(key, store->imageListKey());
        QCOMPARE(store->groupFlatKey(), key);

        // Same token and length: the caches answer as before.
        store->editImages([](QList<ImageItem> &images) { images[1].clusterId = QStringLiteral("b"); });
        QCOMPARE(store->groups().size(), 1);

        // The token is part of the key, so the views are built again and now see the edit above:
        // photo 1 in cluster a, photo 2 in b, each alone, and hence no groups.
        store->setImagesLoadToken(store->imagesLoadToken() + 1); // a reload
        QVERIFY(store->groups().isEmpty());
        QVERIFY(store->flattenedGroups().isEmpty());
        QVERIFY(store->groupIndex().isEmpty());
        QCOMPARE(store->groupIndexKey(), store->imageListKey());
    }

    void theGroupsReferToTheStoresRows()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages({frame(1, "a", 2), testing::photo(2), frame(3, "a", 2, 0, true)});
        // A copy of the group, taken before the change below, to show that it follows the store's
        // rows as well.
        const PhotoGroup group = store->groups().at(0);
        // Addresses are compared, not values: a member must be the store's own row. Photo 3 is the
        // representative and comes first, so member 0 is row 2.
        QCOMPARE(&group.members.at(0), &store->images().at(2));
        QCOMPARE(&store->flattenedGroups().at(1), &store->images().at(0));

        // A replaced photo is written in place: the groups keep sharing the rows.
        ImageItem decided = frame(1, "a", 2);
        decided.userDecision = QStringLiteral("delete");
        store->applyUpdatedItem(decided);
        QCOMPARE(&store->groups().at(0).members.at(1), &store->images().at(0));
        // The copy taken earlier shows the decision too, since it refers to the same row and holds
        // no photo of its own.
        QCOMPARE(group.members.at(1), decided);
    }

    // Replaced records that move photos between groups, out of every group or into one, or that
    // change their order, kind or place, leave the groups as grouping the list anew would.
    void replacedRecordsRegroupLikeGroupingAnew_data()
    {
        QTest::addColumn<bool>("repeatedIDs");
        QTest::newRow("unique ids") << false;
        QTest::newRow("repeated ids") << true;
    }
    void replacedRecordsRegroupLikeGroupingAnew()
    {
        QFETCH(bool, repeatedIDs);
        // The two rows use different seeds, so they also go through different lists and changes.
        QRandomGenerator random(repeatedIDs ? 11 : 7);
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QList<ImageItem> photos;
        for (qint64 i = 0; i < 120; ++i)
            photos.append(randomFrame(random, repeatedIDs && random.bounded(5) == 0 ? random.bounded(i + 1) : i + 1000));
        store->setImages(photos);
        // Fills the cache before the first change. Without groups already built there would be
        // nothing to update, and the test would compare one fresh build with another.
        store->groups();

        for (int round = 0; round < 60; ++round) {
            QList<ImageItem> batch;
            const int size = 1 + int(random.bounded(3));
            for (int n = 0; n < size; ++n) {
                ImageItem item = store->images().at(random.bounded(store->images().size()));
                // Supplies a random value for the one field that is changed; the rest of the
                // record stays as the store has it. A wrong result can so be traced to a single
                // kind of change.
                const ImageItem changed = randomFrame(random, item.id);
                switch (random.bounded(7)) {
                case 0: item.clusterId = changed.clusterId; break;
                case 1: item.clusterSize = changed.clusterSize; break;
                case 2: item.rankInCluster = changed.rankInCluster; break;
                case 3: item.representative = !item.representative; break;
                case 4: item.datetimeOriginal = changed.datetimeOriginal; break;
                case 5: item.phash = changed.phash; break;
                default: item.path = changed.path; break;
                }
                batch.append(item);
            }
            store->applyUpdatedItems(batch);
            // Built from the rows the store holds after the change, so a wrong row would affect
            // both sides; what is compared is the grouping alone.
            const QList<PhotoGroup> anew = LibraryStore::buildPhotoGroups(store->images());
            QCOMPARE(describe(store->groups()), describe(anew));
            QCOMPARE(store->groupsCacheKey(), store->imageListKey()); // updated, not rebuilt
            QList<qint64> flat;
            for (const PhotoGroup &group : anew)
                flat.append(idsOf(group.members));
            QCOMPARE(idsOf(store->flattenedGroups()), flat);
            // The first photo of the flattened list must have position 0. With no groups at all
            // the list is empty, and the default of -1 is expected on both sides.
            QCOMPARE(store->groupIndex().value(flat.value(0), -1), flat.isEmpty() ? -1 : 0);
        }
    }

    // A photo that changes group: every group it leaves or joins, and its place among the others,
    // ends as grouping the whole list anew gives, without a rebuild of the groups.
    void aPhotoChangingGroupRegroupsLikeGroupingAnew_data()
    {
        QTest::addColumn<QList<ImageItem>>("photos");
        QTest::addColumn<QList<ImageItem>>("records");

        // Groups a (1, 2, 3), b (4, 5), c (7, 8) in list order; 6 and 9 in no cluster; 10 the only
        // loaded frame of cluster d.
        const QList<ImageItem> photos{frame(1, "a", 3, 0, true), frame(2, "a", 3, 1), frame(3, "a", 3, 2),
                                      frame(4, "b", 2, 0, true), frame(5, "b", 2, 1), testing::photo(6),
                                      frame(7, "c", 2, 1), frame(8, "c", 2, 0, true), testing::photo(9),
                                      frame(10, "d", 2)};
        QTest::newRow("into another group") << photos << QList<ImageItem>{frame(2, "b", 3, 2)};
        // With photo 3 the earliest frame of c moves to the third row, ahead of b, which begins at
        // the fourth. The order changes from a, b, c to a, c, b.
        QTest::newRow("into a group, which moves ahead") << photos << QList<ImageItem>{frame(3, "c", 3, 2)};
        QTest::newRow("into a group as its suggested frame") << photos << QList<ImageItem>{frame(5, "c", 3, 0, true)};
        QTest::newRow("out of its group into none") << photos << QList<ImageItem>{testing::photo(2)};
        // Photo 5 stays behind alone, so group b has to disappear even though its own record was
        // not replaced.
        QTest::newRow("out of a group of two, which ends") << photos << QList<ImageItem>{testing::photo(4)};
        // Photo 7 keeps its cluster id but may no longer group, which leaves photo 8 alone and
        // ends c.
        QTest::newRow("cluster size below two") << photos << QList<ImageItem>{frame(7, "c", 1, 1)};
        QTest::newRow("into a group from none") << photos << QList<ImageItem>{frame(6, "a", 4, 3)};
        // Group c takes over the first row, while a now begins with photo 2 in the second, so c
        // comes before a.
        QTest::newRow("the first frame leaves: the group's place moves") << photos
                                                                          << QList<ImageItem>{frame(1, "c", 3, 2)};
        // Photo 10 was loaded all along without a group. The update must find it by its cluster,
        // though no record for it arrives.
        QTest::newRow("a lone frame gets a partner") << photos << QList<ImageItem>{frame(9, "d", 2, 1)};
        QTest::newRow("two photos of none make a group") << photos
                                                          << QList<ImageItem>{frame(6, "e", 2), frame(9, "e", 2, 1)};
        QTest::newRow("splitting a group") << photos
                                           << QList<ImageItem>{frame(2, "f", 2, 0, true), frame(3, "f", 2, 1)};
        // Photo 2 is left alone in a, which ends, and f takes its place at the first row.
        QTest::newRow("splitting, the part keeping the place") << photos
                                                               << QList<ImageItem>{frame(1, "f", 2), frame(3, "f", 2, 1)};
        QTest::newRow("joining two groups") << photos << QList<ImageItem>{frame(7, "b", 4, 2), frame(8, "b", 4, 3)};
        // All frames of a move to c. Group a ends, and c, until now the last group, becomes the
        // first.
        QTest::newRow("joining, the later group taking the earlier")
            << photos << QList<ImageItem>{frame(1, "c", 5, 2), frame(2, "c", 5, 3), frame(3, "c", 5, 4)};
        QTest::newRow("two groups swap a frame") << photos << QList<ImageItem>{frame(2, "b", 3, 2), frame(5, "a", 3, 1)};
        QTest::newRow("another order within the group") << photos << QList<ImageItem>{frame(3, "a", 3, 0, true)};

        // Equal first positions cannot happen with distinct ids; equal paths order by where the
        // clusters first appear.
        QList<ImageItem> samePaths = photos;
        for (ImageItem &photo : samePaths)
            photo.path = QStringLiteral("/photos/same.jpg");
        // Equal paths keep a comparison of paths from hiding a wrong place: if the order were left
        // to the path, nothing here would decide it.
        QTest::newRow("same paths, into another group") << samePaths << QList<ImageItem>{frame(1, "c", 3, 2)};

        // An id loaded twice: the groups are found by walking them.
        QList<ImageItem> repeated = photos;
        // The second copy of photo 2 makes its id ambiguous, so one replaced record concerns two
        // rows.
        repeated.append(frame(2, "a", 3, 1));
        QTest::newRow("an id loaded twice") << repeated << QList<ImageItem>{frame(2, "b", 3, 2)};
    }
    void aPhotoChangingGroupRegroupsLikeGroupingAnew()
    {
        QFETCH(QList<ImageItem>, photos);
        QFETCH(QList<ImageItem>, records);
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages(photos);
        // Asking for the index builds the groups and the flattened list that it rests on, so all
        // of them are cached when the records arrive.
        store->groupIndex();

        store->applyUpdatedItems(records);
        QCOMPARE(store->groupsCacheKey(), store->imageListKey()); // updated, not rebuilt
        const QList<PhotoGroup> anew = LibraryStore::buildPhotoGroups(store->images());
        QCOMPARE(describe(store->groups()), describe(anew));
        QList<qint64> flat;
        for (const PhotoGroup &group : anew)
            flat.append(idsOf(group.members));
        QCOMPARE(idsOf(store->flattenedGroups()), flat);
        QHash<qint64, qint64> index;
        // Goes backwards so that the first position wins when an id occurs twice: for 2, 1, 2 the
        // entry for 2 is first set to 2 and then overwritten with 0.
        for (qsizetype i = flat.size() - 1; i >= 0; --i)
            index.insert(flat.at(i), i);
        QCOMPARE(store->groupIndex(), index);

        // And back: the groups are the first ones again.
        store->applyUpdatedItems(photos.mid(0, 10));
        QCOMPARE(describe(store->groups()), describe(LibraryStore::buildPhotoGroups(photos)));
    }

    void theKeyWrapsAround()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImagesLoadToken(std::numeric_limits<qint64>::max());
        store->setImages({testing::photo(1), testing::photo(2)});
        // The key is the token times 1000003 plus the length, here 2. It is calculated unsigned,
        // where an overflow wraps around by definition; in signed arithmetic it would be
        // undefined.
        QCOMPARE(store->imageListKey(), qint64(quint64(std::numeric_limits<qint64>::max()) * 1000003u + 2u));
    }

    // ---- Siblings ----

    void siblingsComeFromTheLoadedPhotos()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        ImageItem other = frame(4, "a", 1); // a sibling whatever its own cluster size
        store->setImages({frame(1, "a", 3, 2), testing::photo(2), frame(3, "a", 3, 1, true), other, frame(5, "b", 2)});

        // A photo shown elsewhere (say a search result) that is not loaded here.
        const ImageItem searched = frame(9, "a", 3);
        // Photo 3 leads as the representative, then photo 4 with rank 0 and photo 1 with rank 2.
        // The photo asked about need not be in the list itself.
        QCOMPARE(idsOf(store->siblings(searched)), (QList<qint64>{3, 4, 1}));
        QCOMPARE(store->siblingsCacheID(), 9);
        // Asked about a loaded photo, the answer leaves that photo out and keeps the order of the
        // others.
        QCOMPARE(idsOf(store->siblings(frame(1, "a", 3))), (QList<qint64>{3, 4}));
        QCOMPARE(store->siblingKind(frame(5, "b", 2)), std::nullopt); // its other frame is not loaded
    }

    void noClusterMeansNoSiblingsAndNoCache_data()
    {
        QTest::addColumn<ImageItem>("photo");
        QTest::newRow("no cluster id") << frame(1, "", 3);
        QTest::newRow("cluster of one") << frame(1, "a", 1);
    }
    void noClusterMeansNoSiblingsAndNoCache()
    {
        QFETCH(ImageItem, photo);
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Frames of cluster a and one with an empty cluster id are loaded. An empty answer is
        // therefore due to the photo asked about, not to a lack of candidates.
        store->setImages({frame(1, "a", 2), frame(2, "a", 2), frame(3, "", 2)});
        QVERIFY(store->siblings(photo).isEmpty());
        QCOMPARE(store->siblingKind(photo), std::nullopt);
        // Both values stay at -1, the mark for nothing stored, so the refusal comes before the
        // cache is touched.
        QCOMPARE(store->siblingsCacheID(), -1);
        QCOMPARE(store->siblingsCacheKey(), -1);
    }

    // The views ask on every redraw: an unchanged list answers the stored siblings; a frame written
    // in place (a decision, a rotation, a reload), the list's key the same, is read again.
    void askingAgainAnswersTheStoredSiblingsUntilAFrameChanges()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages({frame(1, "a", 2), frame(2, "a", 2)});
        const QList<ImageItem> first = store->siblings(frame(1, "a", 2));
        QCOMPARE(idsOf(first), QList<qint64>{2});
        // Equal data pointers mean that both lists share one buffer. A list built anew would be
        // equal in value but have its own memory.
        QCOMPARE(store->siblings(frame(1, "a", 2)).constData(), first.constData()); // not built again

        ImageItem decided = frame(2, "a", 2);
        decided.userDecision = QStringLiteral("delete");
        store->applyUpdatedItem(decided);
        QCOMPARE(store->siblings(frame(1, "a", 2)), QList<ImageItem>{decided});
        ImageItem turned = decided;
        turned.userRotation = 90;
        store->applyUpdatedItem(turned);
        QCOMPARE(store->siblings(frame(1, "a", 2)), QList<ImageItem>{turned});
        // Changes the row without applyUpdatedItem(), so the key is the same and no update is
        // announced. The stored siblings must still be seen as out of date, unlike the groups in
        // theCachesFollowTheImageListKey().
        store->editImages([](QList<ImageItem> &images) { images[1].id = 7; }); // same token, same length
        QCOMPARE(idsOf(store->siblings(frame(1, "a", 2))), QList<qint64>{7});
        store->setImagesLoadToken(store->imagesLoadToken() + 1);
        QCOMPARE(idsOf(store->siblings(frame(1, "a", 2))), QList<qint64>{7});
    }

    void siblingKindJudgesThePhotoWithItsSiblings()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        ImageItem a = frame(1, "a", 2);
        a.datetimeOriginal = QStringLiteral("2024-05-01T10:00:00Z");
        a.phash = QStringLiteral("ff");
        ImageItem b = frame(2, "a", 2);
        b.datetimeOriginal = QStringLiteral("2024-05-01T10:05:00Z");
        b.phash = QStringLiteral("fe");
        store->setImages({a, b});
        // The times are five minutes apart, so it is no burst; ff and fe differ in one bit, so the
        // two are identical.
        QCOMPARE(store->siblingKind(a), std::optional<GroupKind>(GroupKind::identical));
        // The changed copy is not written to the store, whose row still says 10:00:00. A burst
        // comes out only if the passed photo is judged, now one second before its sibling.
        a.datetimeOriginal = QStringLiteral("2024-05-01T10:04:59Z"); // the photo's own time counts
        QCOMPARE(store->siblingKind(a), std::optional<GroupKind>(GroupKind::burst));
        // 1 and fe differ in all eight low bits, and without a time there is no gap to measure.
        // Neither test holds, and near identical remains.
        a.phash = QStringLiteral("1");
        a.datetimeOriginal.clear();
        QCOMPARE(store->siblingKind(a), std::optional<GroupKind>(GroupKind::nearIdentical));
    }

    // ---- Built off the UI thread ----

    void groupsPreparedOffTheUIThreadAreTheCachedOnes()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages({frame(1, QStringLiteral("a"), 2), frame(2, QStringLiteral("a"), 2), testing::photo(3),
                          frame(4, QStringLiteral("b"), 2), frame(5, QStringLiteral("b"), 2)});
        // Asking whether the groups are cached must not build them, or the preparation below would
        // have nothing to do.
        QVERIFY(!store->groupsCached());
        // True means that the finished groups were taken over as the store's own, so the views
        // below can answer from them.
        QVERIFY(testing::await(store->prepareGroups()));
        QVERIFY(store->groupsCached());
        QCOMPARE(testing::idsOf(store->flattenedGroups()), (QList<qint64>{1, 2, 4, 5}));
        QCOMPARE(store->groups().size(), 2);
    }

    void groupsOfAListChangedMeanwhileAreDropped()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setImages({frame(1, QStringLiteral("a"), 2), frame(2, QStringLiteral("a"), 2)});
        // Starts as true, the opposite of what is expected, so the final check can pass only if
        // prepareGroups() really answered false.
        bool ready = true;
        bool done = false;
        auto prepare = [&]() -> QCoro::Task<> {
            ready = co_await store->prepareGroups();
            done = true;
        };
        // The grouping waits for a thread until the change below is made: on a busy machine it could
        // otherwise be done before it, or even before prepareGroups() returns.
        testing::PoolGate pool;
        // Runs up to the point where the grouping waits for a thread, then comes back here. The
        // lambda has to outlive the coroutine, which reaches its captures through it.
        prepare();
        // A decision replaces a photo in place while the groups are being built.
        ImageItem decided = store->images().at(1);
        decided.userDecision = QStringLiteral("keep");
        store->applyUpdatedItem(decided);
        pool.open();
        QVERIFY(testing::eventually([&] { return done; }));
        QVERIFY(!ready);
        // The groups asked for afterwards show the decision: the late result did not overwrite
        // them with the earlier photo.
        QCOMPARE(store->groups().constFirst().members.at(1).userDecision, QStringLiteral("keep"));
    }
};

// The generated code for the test class is included below, as the class with its Q_OBJECT stands
// in this source file.
KORIMBEL_TEST_GUILESS_MAIN(GroupsTest)
#include "tst_groups.moc"
