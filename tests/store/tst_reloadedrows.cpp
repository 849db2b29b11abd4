// A list read again from the engine: the rows whose records changed, found row for row, and found
// again for the blocks written while the comparison ran.

#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "store/ReloadedRows.h"

using testing::numberedPhotos;
using testing::photo;

namespace {

// Changes a copy in its stars alone, so the row still stands for the same photo and counts as
// changed, not as another one.
ImageItem rated(const ImageItem &item, qint64 stars)
{
    ImageItem changed = item;
    changed.stars = stars;
    return changed;
}

} // namespace

class ReloadedRowsTest : public QObject {
    Q_OBJECT
private slots:
    void aReplyRowForRowGivesItsChangedRows_data()
    {
        QTest::addColumn<QList<ImageItem>>("reply");
        QTest::addColumn<bool>("rowForRow");
        QTest::addColumn<QList<qsizetype>>("rows");
        const QList<ImageItem> shown = numberedPhotos(600);
        // An empty list means row for row with no change. That differs from no value, which means
        // the reply doesn't line up.
        QTest::newRow("the same") << shown << true << QList<qsizetype>{};
        QList<ImageItem> two = shown;
        two[5] = rated(two[5], 4);
        // Row 599 is the last of 600, so a comparison that stops one short would miss it.
        two[599] = rated(two[599], 1);
        QTest::newRow("two rated") << two << true << QList<qsizetype>{5, 599};
        QList<ImageItem> longer = two;
        // Rows past the shown ones don't spoil the match and aren't reported: row 600 is missing
        // from the expected list.
        longer.append(photo(601));
        QTest::newRow("more after them") << longer << true << QList<qsizetype>{5, 599};
        QList<ImageItem> swapped = shown;
        // The same photos in another order don't match row for row, so there is no list of changes
        // at all.
        std::swap(swapped[10], swapped[11]);
        QTest::newRow("another order") << swapped << false << QList<qsizetype>{};
        QTest::newRow("fewer") << shown.mid(0, 599) << false << QList<qsizetype>{};
        QList<ImageItem> other = shown;
        other[300] = photo(700);
        QTest::newRow("another photo") << other << false << QList<qsizetype>{};
    }
    void aReplyRowForRowGivesItsChangedRows()
    {
        QFETCH(QList<ImageItem>, reply);
        QFETCH(bool, rowForRow);
        QFETCH(QList<qsizetype>, rows);
        const std::optional<QList<qsizetype>> changed = ReloadedRows::compare(PhotoList(numberedPhotos(600)), reply);
        QCOMPARE(changed.has_value(), rowForRow);
        // Rows without a match have only a placeholder list, which isn't compared.
        if (changed)
            QCOMPARE(*changed, rows);
    }

    // Rows written while the comparison ran (a decision saved meanwhile) are compared again with
    // the reply, and only the blocks they lie in.
    void rowsWrittenMeanwhileAreComparedAgain_data()
    {
        QTest::addColumn<QList<qsizetype>>("written"); // rows given three stars meanwhile
        QTest::addColumn<QList<qsizetype>>("replyRated"); // rows the reply gives three stars
        QTest::addColumn<QList<qsizetype>>("rows");
        QTest::newRow("nothing written") << QList<qsizetype>{} << QList<qsizetype>{10, 300} << QList<qsizetype>{10, 300};
        // Row 300 was reported at first, but the write gave it the three stars the reply has, so
        // it drops out and 10 remains.
        QTest::newRow("the reply agrees with the write") << QList<qsizetype>{300} << QList<qsizetype>{10, 300}
                                                         << QList<qsizetype>{10};
        // The other way round: the reply leaves row 300 unrated by this test, so the write makes
        // it differ and it joins 10.
        QTest::newRow("the reply says otherwise") << QList<qsizetype>{300} << QList<qsizetype>{10}
                                                  << QList<qsizetype>{10, 300};
        // Row 300 now agrees and goes, but its neighbour 290 must survive the second comparison,
        // and 599 must be carried over from the first.
        QTest::newRow("a changed row beside a written one") << QList<qsizetype>{300} << QList<qsizetype>{290, 300, 599}
                                                            << QList<qsizetype>{290, 599};
        QTest::newRow("written in two blocks") << QList<qsizetype>{0, 599} << QList<qsizetype>{}
                                               << QList<qsizetype>{0, 599};
    }
    void rowsWrittenMeanwhileAreComparedAgain()
    {
        QFETCH(QList<qsizetype>, written);
        QFETCH(QList<qsizetype>, replyRated);
        QFETCH(QList<qsizetype>, rows);
        const PhotoList compared(numberedPhotos(600));
        QList<ImageItem> reply = numberedPhotos(600);
        for (const qsizetype row : replyRated)
            reply[row] = rated(reply[row], 3);
        const std::optional<QList<qsizetype>> changed = ReloadedRows::compare(compared, reply);
        // Stops the test here if there is no value, since the list is dereferenced below.
        QVERIFY(changed);
        QCOMPARE(*changed, replyRated);

        // The writes go to a copy. The list the first comparison saw must stay as it was, because
        // since() takes both.
        PhotoList now = compared;
        for (const qsizetype row : written)
            now.replace(row, rated(now.at(row), 3));
        // The order counts as well: rows are expected ascending, also when a row is added to those
        // found before.
        QCOMPARE(ReloadedRows::since(now, compared, *changed, reply), rows);
    }
};

KORIMBEL_TEST_MAIN(ReloadedRowsTest)
#include "tst_reloadedrows.moc"
