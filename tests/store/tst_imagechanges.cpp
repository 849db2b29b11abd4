// An engine's answer of the photos changed since its mark, applied to the loaded first photos of a
// scope: whatever moved, came or went, the list is the first photos of the scope's order now.

#include "ChangesApplied.h"
#include "PhotoCatalog.h"

#include "store/ImageChanges.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using testing::photo;

namespace {

// What the engine answers for a scope that was `before` and is `after` now, the photos in
// `changed` written since (each listed in the order with the one just before it).
ImagesResponse answerFor(const QList<ImageItem> &before, const QList<ImageItem> &after, const QSet<qint64> &changed)
{
    // `count` is the size of the whole scope, not of the changed photos. `after` and `removed` get
    // empty lists before the loops, because the appends below go through `->` and an answer with
    // nothing moved or removed must still carry both.
    ImagesResponse answer;
    answer.count = after.size();
    answer.changes = true;
    answer.after = QList<qint64>();
    answer.removed = QList<qint64>();
    QSet<qint64> now;
    for (qsizetype i = 0; i < after.size(); ++i) {
        now.insert(after.at(i).id);
        if (changed.contains(after.at(i).id)) {
            answer.images.append(after.at(i));
            // `after` runs parallel to `images`: the id at an index is the photo just before the
            // image at that index, and 0 means the image comes first. Photo 100 put at the front
            // gives images [100] and after [0].
            answer.after->append(i == 0 ? 0 : after.at(i - 1).id);
        }
    }
    for (const ImageItem &p : before) {
        if (!now.contains(p.id))
            answer.removed->append(p.id);
    }
    // A photo added and removed within the same round is in neither `before` nor `after`, only in
    // `changed`, and is reported as removed here. The second test can a make such a photo; the
    // `contains` check keeps an id found by the loop above from being listed twice.
    for (const qint64 id : changed) {
        if (!now.contains(id) && !answer.removed->contains(id))
            answer.removed->append(id);
    }
    return answer;
}

// Compares records with ImageItem's own ==, in order. An empty part is a prefix of any list, so a
// caller that cares about the length has to check it separately.
bool isPrefix(const QList<ImageItem> &part, const QList<ImageItem> &whole)
{
    return part.size() <= whole.size() && whole.mid(0, part.size()) == part;
}

} // namespace

// The first test makes one known change per row and also checks whether it can be written in
// place. The second feeds each result into the next round, so a mistake that a single answer hides
// can show up later.
class ImageChangesTest : public QObject {
    Q_OBJECT
private slots:
    void theListIsTheFirstPhotosOfTheOrderNow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("loaded"); // of 20 photos
        QTest::addColumn<bool>("inPlace");
        for (const int loaded : {20, 8}) {
            const QString part = loaded == 20 ? QStringLiteral("all loaded") : QStringLiteral("8 loaded");
            QTest::addRow("rated, %s", qPrintable(part)) << QStringLiteral("rated") << loaded << true;
            // The rated photo is at row 15. With 8 loaded it lies past the list, so no shown row
            // changes place and the answer still counts as in place.
            QTest::addRow("rated past the loaded, %s", qPrintable(part)) << QStringLiteral("rated late") << loaded << true;
            QTest::addRow("moved forward, %s", qPrintable(part)) << QStringLiteral("forward") << loaded << false;
            QTest::addRow("moved back, %s", qPrintable(part)) << QStringLiteral("back") << loaded << false;
            QTest::addRow("two swapped, %s", qPrintable(part)) << QStringLiteral("swapped") << loaded << false;
            QTest::addRow("removed, %s", qPrintable(part)) << QStringLiteral("removed") << loaded << false;
            QTest::addRow("added first, %s", qPrintable(part)) << QStringLiteral("added first") << loaded << false;
            // Photo 100 becomes the 21st. With all 20 loaded the list has to grow, which is not in
            // place; with 8 loaded the photo lies beyond the list and nothing shown moves.
            QTest::addRow("added last, %s", qPrintable(part)) << QStringLiteral("added last") << loaded << (loaded < 20);
            QTest::addRow("a run moved together, %s", qPrintable(part)) << QStringLiteral("run") << loaded << false;
        }
    }
    void theListIsTheFirstPhotosOfTheOrderNow()
    {
        QFETCH(QString, change);
        QFETCH(int, loaded);
        QFETCH(bool, inPlace);
        const QList<ImageItem> before = testing::numberedPhotos(20);
        QList<ImageItem> after = before;
        QSet<qint64> changed;
        const auto rate = [&](qsizetype row) {
            after[row].stars = 5;
            changed.insert(after[row].id);
        };
        // `to` is the row in the list after the photo was taken out, and so its final row. move(5,
        // 6) therefore swaps two neighbours, with only the moved one in `changed`.
        const auto move = [&](qsizetype from, qsizetype to) {
            ImageItem p = after.takeAt(from);
            p.stars = 4;
            changed.insert(p.id);
            after.insert(to, p);
        };
        if (change == u"rated") {
            rate(3);
        } else if (change == u"rated late") {
            rate(15);
        } else if (change == u"forward") {
            move(14, 2);
        } else if (change == u"back") {
            move(2, 14);
        } else if (change == u"swapped") {
            move(5, 6);
        } else if (change == u"removed") {
            // The id goes into `changed` although the photo is gone from `after`, so answerFor can
            // name it only in `removed`.
            changed.insert(after.takeAt(4).id);
        } else if (change == u"added first") {
            after.prepend(photo(100));
            changed.insert(100);
        } else if (change == u"added last") {
            after.append(photo(100));
            changed.insert(100);
        } else if (change == u"run") {
            // Taking row 10 and putting it at row 1 leaves the rows from 11 on where they were, so
            // the next calls pick up the original rows 11 and 12. The three end at rows 1 to 3 in
            // their old order, and two of them follow a photo that moved itself.
            move(10, 1);
            move(11, 2);
            move(12, 3);
        }
        const bool more = loaded < before.size();
        const ImagesResponse answer = answerFor(before, after, changed);
        QVERIFY(ImageChanges::wellFormed(answer));
        const PhotoList shown(before.mid(0, loaded));
        QCOMPARE(ImageChanges::inPlace(shown, PhotoIndex(shown), answer, more).has_value(), inPlace);
        const QList<ImageItem> list = testing::appliedChanges(before.mid(0, loaded), answer, more);
        QVERIFY(isPrefix(list, after));
        // With everything loaded the whole order must come out. With 8 loaded the list may get
        // shorter: moving row 2 to row 14 takes one of the 8 away, and the photo that fills the
        // gap is not in the answer.
        if (!more)
            QCOMPARE(list, after);
        else
            QVERIFY(list.size() >= loaded - 3); // what moved past the loaded photos comes with the next page
    }

    // Many answers in a row, each some photos rated, moved, added and removed at random, applied to
    // the list the one before left: the list is always the first photos of the order.
    void answersInARowKeepTheListTheOrdersFirstPhotos_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("pageSize");
        // Fixed seeds make a failing run repeatable. A page of 1000 is always the whole scope,
        // since 40 photos plus at most 4 added in each of 50 rounds give 240.
        for (const quint32 seed : {1u, 7u, 42u})
            for (const int page : {15, 1000})
                QTest::addRow("seed %u, %s", seed, page == 1000 ? "all loaded" : "15 loaded") << seed << page;
    }
    void answersInARowKeepTheListTheOrdersFirstPhotos()
    {
        QFETCH(quint32, seed);
        QFETCH(int, pageSize);
        QRandomGenerator random(seed);
        QList<ImageItem> order = testing::numberedPhotos(40);
        QList<ImageItem> list = order.mid(0, pageSize);
        // Each new photo takes a fresh id from 1000 up, so an id that was removed never comes back
        // as another photo.
        qint64 nextId = 1000;
        for (int round = 0; round < 50; ++round) {
            const QList<ImageItem> before = order;
            QSet<qint64> changed;
            // The upper bound is exclusive, so a round makes 1 to 4 edits. The loop also ends once
            // the order is empty, as there is then no row to draw.
            const int edits = int(random.bounded(1, 5));
            for (int e = 0; e < edits && !order.isEmpty(); ++e) {
                const int kind = int(random.bounded(4));
                const qsizetype row = random.bounded(int(order.size()));
                if (kind == 0) {
                    order[row].stars = int(random.bounded(6));
                    changed.insert(order[row].id);
                } else if (kind == 1) {
                    ImageItem p = order.takeAt(row);
                    // The new sharpness marks the photo as written even when the random row puts
                    // it back where it was.
                    p.sharpness = random.generateDouble();
                    changed.insert(p.id);
                    order.insert(random.bounded(int(order.size()) + 1), p);
                } else if (kind == 2) {
                    ImageItem p = photo(nextId++);
                    changed.insert(p.id);
                    order.insert(random.bounded(int(order.size()) + 1), p);
                } else {
                    changed.insert(order.takeAt(row).id);
                }
            }
            // Measured against the scope before this round's edits, because `list` still shows
            // that state: 15 of 40 means more, 40 of 40 does not.
            const bool more = list.size() < before.size();
            list = testing::appliedChanges(list, answerFor(before, order, changed), more);
            QVERIFY2(isPrefix(list, order), qPrintable(QStringLiteral("round %1").arg(round)));
            if (!more)
                QCOMPARE(list, order);
            // The next page, as the store asks for it at the end of the list.
            if (list.size() < pageSize)
                list += order.mid(list.size(), pageSize - list.size());
        }
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in this .cpp;
// without it the class's meta-object would be missing when linking.
KORIMBEL_TEST_GUILESS_MAIN(ImageChangesTest)
#include "tst_imagechanges.moc"
