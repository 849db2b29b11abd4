// The grid's layout: columns, tile rectangles, hit testing, visible ranges and centring.

#include "views/browse/GridGeometry.h"
#include "support/TestMain.h"

#include <QtTest>

// Checks the arithmetic that places photos in a grid against numbers worked out by hand from 12
// point gaps and margins. Each case builds its own GridGeometry from a width, a tile size and a
// photo count, so the cases share no state and need no widget. Qt Test runs a _data slot before
// the slot it is named after, once to fill the table whose rows that slot then fetches.
class GridGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void columns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("tile");
        QTest::addColumn<int>("columns");
        // n columns need 12 + n * 192 points, margins included: (1000 - 12) / 192 = 5.1, so 5.
        QTest::newRow("1000 at 180") << 1000.0 << 180.0 << 5;
        QTest::newRow("150 at 180") << 150.0 << 180.0 << 1;
        QTest::newRow("below 12") << 5.0 << 180.0 << 1;
        QTest::newRow("negative width") << -40.0 << 180.0 << 1;
        QTest::newRow("exact fit") << 12.0 + 4 * 192 << 180.0 << 4;
        QTest::newRow("one short of a column") << 12.0 + 4 * 192 - 1 << 180.0 << 3;
        // With no tile only the gap is left as the step: (800 - 12) / 12 = 65.7, so 65.
        QTest::newRow("zero tile") << 800.0 << 0.0 << 65;
    }
    void columns()
    {
        QFETCH(double, width);
        QFETCH(double, tile);
        QFETCH(int, columns);
        QCOMPARE((GridGeometry{width, tile, 10}.columns()), columns);
    }

    void tilesAreCentredAndHitTested()
    {
        const GridGeometry g{1000, 180, 12};
        // 5 columns use 5 * 180 + 4 * 12 = 948 points: 26 either side.
        QCOMPARE(g.origin(), QPointF(26, 12));
        QCOMPARE(g.usedWidth(), 948.0);
        QCOMPARE(g.indexRect(0), QRectF(26, 12, 180, 180));
        QCOMPARE(g.indexRect(6), QRectF(26 + 192, 12 + 192, 180, 180));
        QCOMPARE(g.indexRect(12), QRectF());
        QCOMPARE(g.indexRect(-1), QRectF());
        QCOMPARE(g.indexAt(QPointF(30, 20)), 0);
        QCOMPARE(g.indexAt(QPointF(26 + 192 + 179, 12 + 192 + 179)), 6);
        QCOMPARE(g.indexAt(QPointF(26 + 185, 20)), -1); // in the gap
        QCOMPARE(g.indexAt(QPointF(10, 20)), -1);       // in the margin
        // Row 2, column 2 would be index 2 * 5 + 2 = 12, one past the end.
        QCOMPARE(g.indexAt(QPointF(26 + 2 * 192 + 5, 12 + 2 * 192 + 5)), -1); // past the last photo
        // A sixth column would start at 26 + 5 * 192 = 986, so without a column limit this point
        // would hit photo 5, which is on the next row.
        QCOMPARE(g.indexAt(QPointF(990, 20)), -1);      // right of the last column
        QCOMPARE(g.rows(), 3);
        QCOMPARE(g.contentHeight(), 2 * 12 + 3 * 180 + 2 * 12.0);
    }

    void visibleRange_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // 5 columns, 100 photos: 20 rows, a row every 192 points from 12.
        QTest::newRow("top of the list") << 0.0 << 400.0 << 0 << 15;
        // 197 lies between row 0, which ends at 192, and row 1, which starts at 204. The end is
        // exclusive, so 5 to 10 is row 1 alone.
        QTest::newRow("inside a row's gap") << 12.0 + 185 << 100.0 << 5 << 10;
        QTest::newRow("the last rows") << 12.0 + 18 * 192 << 1000.0 << 90 << 100;
        QTest::newRow("below everything") << 5000.0 << 300.0 << 0 << 0;
        QTest::newRow("no height") << 0.0 << 0.0 << 0 << 0;
    }
    void visibleRange()
    {
        QFETCH(double, top);
        QFETCH(double, height);
        QFETCH(int, first);
        QFETCH(int, last);
        const GridGeometry::Range range = GridGeometry{1000, 180, 100}.visibleRange(top, height);
        if (first == last) {
            QVERIFY(range.isEmpty());
        } else {
            QCOMPARE(range.first, first);
            QCOMPARE(range.last, last);
        }
    }

    void centring()
    {
        const GridGeometry g{1000, 180, 100};
        QCOMPARE(g.centringOffset(0, 600), 0.0); // clamped at the top
        // Photo 50 is in row 10, whose middle is at 12 + 1920 + 90 = 2022; less half the viewport
        // that gives 1722.
        QCOMPARE(g.centringOffset(50, 600), 12 + 10 * 192 + 90 - 300.0);
        QCOMPARE(g.centringOffset(99, 600), g.contentHeight() - 600); // clamped at the bottom
        QCOMPARE(g.centringOffset(100, 600), 0.0);
        // A list shorter than the viewport never scrolls.
        QCOMPARE((GridGeometry{1000, 180, 3}.centringOffset(2, 600)), 0.0);
    }

    void largeListsStayExact()
    {
        const GridGeometry g{1120, 170, 100000};
        const int n = g.columns();
        QCOMPARE(g.indexAt(g.indexRect(99999).center()), 99999);
        const GridGeometry::Range range = g.visibleRange(g.indexRect(50000).top(), 740);
        QVERIFY(range.contains(50000));
        // 1120 points hold 6 columns, and 740 points over rows of 182 touch at most 5 or 6 rows.
        QVERIFY(range.last - range.first <= 6 * n);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(GridGeometryTest)
#include "tst_gridgeometry.moc"
