// The stand-in's grouping of likely copies by perceptual hash, on hashes made bit by bit: a run of
// frames each close to the next is cut into groups in which every two frames are close; declared
// pairs stay apart; and on random bursts the groups are the same kind of cliques a comparison of
// every pair would accept, with no close pair left out of every group.

#include "support/TestMain.h"

#include "pictures/LikelyGroups.h"

#include <QRandomGenerator>
#include <QtTest>

#include <bit>

namespace {

using LikelyGroups::Picture;

constexpr int closeBits = 6;

// The bits [from, from + count) set.
quint64 bitsFrom(int from, int count)
{
    return ((count >= 64 ? ~quint64(0) : (quint64(1) << count) - 1)) << from;
}

QList<Picture> pictures(const QList<quint64> &hashes)
{
    QList<Picture> list;
    for (qsizetype i = 0; i < hashes.size(); ++i)
        list.append({qint64(i + 1), hashes.at(i)});
    return list;
}

int apart(quint64 a, quint64 b)
{
    return std::popcount(a ^ b);
}

// Every group holds at least two pictures, every two of them close and not declared distinct; no
// picture is in two groups; no two pictures outside every group are close unless declared
// distinct. Checked against every pair.
void verifyGroups(const QList<Picture> &list, const QList<QList<qsizetype>> &groups, const QSet<QPair<qint64, qint64>> &distinct = {},
                  int distance = closeBits)
{
    const auto declared = [&](qsizetype a, qsizetype b) {
        const qint64 x = list.at(a).id;
        const qint64 y = list.at(b).id;
        return distinct.contains({std::min(x, y), std::max(x, y)});
    };
    QList<int> groupOf(list.size(), -1);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QList<qsizetype> &group = groups.at(g);
        QVERIFY(group.size() >= 2);
        for (qsizetype i = 0; i < group.size(); ++i) {
            QCOMPARE(groupOf.at(group.at(i)), -1);
            groupOf[group.at(i)] = int(g);
            for (qsizetype j = i + 1; j < group.size(); ++j) {
                QVERIFY2(apart(list.at(group.at(i)).bits, list.at(group.at(j)).bits) <= distance,
                         qPrintable(QStringLiteral("%1 and %2").arg(group.at(i)).arg(group.at(j))));
                QVERIFY(!declared(group.at(i), group.at(j)));
            }
        }
    }
    for (qsizetype a = 0; a < list.size(); ++a) {
        for (qsizetype b = a + 1; b < list.size(); ++b) {
            if (groupOf.at(a) < 0 && groupOf.at(b) < 0 && !declared(a, b))
                QVERIFY2(apart(list.at(a).bits, list.at(b).bits) > distance,
                         qPrintable(QStringLiteral("%1 and %2 left out").arg(a).arg(b)));
        }
    }
}

} // namespace

class LikelyGroupsTest : public QObject {
    Q_OBJECT
private slots:
    void aChainIsNotOneGroup_data()
    {
        QTest::addColumn<QList<quint64>>("hashes");
        const quint64 a = 0x0123456789abcdefULL;
        const quint64 b = a ^ bitsFrom(0, 6);
        const quint64 c = b ^ bitsFrom(20, 6);
        QTest::newRow("A B C") << QList<quint64>{a, b, c};
        QTest::newRow("C B A") << QList<quint64>{c, b, a};
        // Six bits apart within one block, across blocks and across the ends of the hash.
        const quint64 d = a ^ bitsFrom(13, 6);
        const quint64 e = d ^ bitsFrom(58, 6);
        QTest::newRow("across blocks") << QList<quint64>{a, d, e};
    }
    void aChainIsNotOneGroup()
    {
        QFETCH(QList<quint64>, hashes);
        QVERIFY(apart(hashes.at(0), hashes.at(1)) <= closeBits);
        QVERIFY(apart(hashes.at(1), hashes.at(2)) <= closeBits);
        QVERIFY(apart(hashes.at(0), hashes.at(2)) > closeBits);
        const QList<Picture> list = pictures(hashes);
        const QList<QList<qsizetype>> groups = LikelyGroups::find(list, closeBits, {});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().size(), 2);
        QVERIFY(groups.first().contains(1)); // the middle frame is close to both
        verifyGroups(list, groups);
    }

    void closeFramesAreOneGroup()
    {
        const quint64 a = 0xfedcba9876543210ULL;
        // Each two of these differ in at most 6 bits.
        const QList<Picture> list = pictures({a, a ^ bitsFrom(0, 3), a ^ bitsFrom(40, 3), a ^ bitsFrom(1, 3), a});
        const QList<QList<qsizetype>> groups = LikelyGroups::find(list, closeBits, {});
        QCOMPARE(groups, (QList<QList<qsizetype>>{{0, 1, 2, 3, 4}}));
    }

    void aLongBurstIsCutIntoCloseGroups()
    {
        // Twenty frames, each 3 bits from the one before, drifting over the whole hash.
        QList<quint64> hashes{0};
        for (int i = 1; i < 20; ++i)
            hashes.append(hashes.last() ^ bitsFrom((i * 3) % 61, 3));
        const QList<Picture> list = pictures(hashes);
        const QList<QList<qsizetype>> groups = LikelyGroups::find(list, closeBits, {});
        QVERIFY(groups.size() > 1);
        verifyGroups(list, groups);
    }

    void declaredPairsStayApart()
    {
        const quint64 a = 0x5555aaaa5555aaaaULL;
        const QList<Picture> list = pictures({a, a ^ 1, a ^ 2});
        // 1 and 2 were declared different; 3 may join either.
        const QSet<QPair<qint64, qint64>> distinct{{1, 2}};
        const QList<QList<qsizetype>> groups = LikelyGroups::find(list, closeBits, distinct);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().size(), 2);
        verifyGroups(list, groups, distinct);
    }

    void manyEqualHashesAreOneGroup()
    {
        QList<quint64> hashes(3000, 0);
        hashes.append(~quint64(0));
        const QList<Picture> list = pictures(hashes);
        const QList<QList<qsizetype>> groups = LikelyGroups::find(list, closeBits, {});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().size(), 3000);
    }

    void nothingCloseGivesNoGroup()
    {
        QCOMPARE(LikelyGroups::find({}, closeBits, {}), QList<QList<qsizetype>>{});
        QCOMPARE(LikelyGroups::find(pictures({0, bitsFrom(0, 7), bitsFrom(10, 30)}), closeBits, {}), QList<QList<qsizetype>>{});
    }

    void randomBurstsGiveCliques_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void randomBurstsGiveCliques()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QList<quint64> hashes;
        QSet<QPair<qint64, qint64>> distinct;
        // Bursts of 1 to 12 frames, each a few bits from the one before.
        while (hashes.size() < 600) {
            quint64 frame = random.generate64();
            const int frames = 1 + int(random.bounded(12));
            for (int f = 0; f < frames; ++f) {
                hashes.append(frame);
                for (int flips = int(random.bounded(5)); flips > 0; --flips)
                    frame ^= quint64(1) << random.bounded(64);
            }
        }
        for (int i = 0; i < 40; ++i) {
            const qint64 x = 1 + random.bounded(qint64(hashes.size()));
            const qint64 y = 1 + random.bounded(qint64(hashes.size()));
            if (x != y)
                distinct.insert({std::min(x, y), std::max(x, y)});
        }
        const QList<Picture> list = pictures(hashes);
        verifyGroups(list, LikelyGroups::find(list, closeBits, distinct), distinct);
        // The largest distance the lookup promises.
        verifyGroups(list, LikelyGroups::find(list, LikelyGroups::maxDistance, distinct), distinct, LikelyGroups::maxDistance);
    }
};

KORIMBEL_TEST_MAIN(LikelyGroupsTest)
#include "tst_likelygroups.moc"
