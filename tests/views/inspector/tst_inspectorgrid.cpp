// The inspector's small grids: cells handed over again with what each shows repaint only the cells
// that changed; without it, or with another count of cells, the whole grid.

#include "views/inspector/InspectorGrid.h"
#include "views/common/PaintedRegion.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QtTest>

// Checks which parts of an InspectorGrid are painted again after new cells are handed over, and
// under what clip the paint callback runs. The first test shows four cells, records painting from
// then on, calls setCells a second time and compares the recorded region with the rectangles of
// the expected cells. The second keeps the clip of each callback call during a partial and a whole
// repaint. Both tests wait for the grid to be shown and painted first, because that first painting
// would otherwise be counted as well.
class InspectorGridTest : public QObject {
    Q_OBJECT
private slots:
    void onlyChangedCellsArePaintedAgain_data()
    {
        QTest::addColumn<QStringList>("tooltips");
        QTest::addColumn<QStringList>("looks");
        QTest::addColumn<QList<int>>("repainted"); // empty: the whole grid
        const QStringList tips{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")};
        const QStringList looks{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
        QStringList otherLook = looks;
        otherLook[2] = QStringLiteral("3 turned");
        QStringList otherTip = tips;
        otherTip[1] = QStringLiteral("b.jpg · keeper");
        QStringList nextFrame = tips;
        nextFrame[3] = QStringLiteral("e.jpg");
        QStringList nextLooks = looks;
        nextLooks[3] = QStringLiteral("5");
        QTest::newRow("a look changed") << tips << otherLook << QList<int>{2};
        QTest::newRow("a tooltip changed") << otherTip << looks << QList<int>{1};
        QTest::newRow("the next frame") << nextFrame << nextLooks << QList<int>{3};
        // Only the last tooltip differs from the first cells, yet the whole grid is expected:
        // without looks there is nothing to tell that the other pictures stayed the same.
        QTest::newRow("no looks given") << nextFrame << QStringList() << QList<int>();
        // The first four cells are unchanged here; the count going from four to five is enough for
        // a whole repaint.
        QTest::newRow("one cell more") << (tips + QStringList{QStringLiteral("e.jpg")})
                                       << (looks + QStringList{QStringLiteral("5")}) << QList<int>();
    }
    void onlyChangedCellsArePaintedAgain()
    {
        QFETCH(QStringList, tooltips);
        QFETCH(QStringList, looks);
        QFETCH(QList<int>, repainted);
        const QStringList firstTips{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")};
        const QStringList firstLooks{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
        // The callback ignores the cell's index and paints the same gray everywhere, so what is
        // repainted can follow only from the strings given to setCells.
        InspectorGrid grid(QSize(72, 72), 8, [](QPainter &painter, const QRect &cell, int) { painter.fillRect(cell, Qt::gray); });
        grid.setCells(firstTips, firstLooks);
        grid.resize(320, 240);
        QVERIFY(testing::shownAndPainted(&grid));
        testing::PaintedRegion painted(&grid);
        grid.setCells(tooltips, looks);
        QVERIFY(testing::eventually([&] { return !painted.region.isEmpty(); }));
        if (repainted.isEmpty()) {
            QCOMPARE(painted.region.boundingRect(), grid.rect());
            return;
        }
        QRegion cells;
        for (const int row : repainted)
            cells += grid.cellRect(row);
        // The regions must be equal, not just overlap: a changed cell left out, an unchanged cell
        // painted or a strip of the gap between cells would each fail. The whole-grid rows have
        // returned before this.
        QCOMPARE(painted.region, cells);
        QCOMPARE(grid.toolTipOf(1), tooltips.at(1));
    }

    // Cells are painted under a clip of one rectangle within their own row, however many cells the
    // region to paint holds: the painter then copies their pictures.
    void eachCellIsPaintedUnderOneRectangle()
    {
        // Declared before the grid because the callback holds it by reference and must not outlive
        // it.
        QList<std::pair<int, QRegion>> clips;
        InspectorGrid grid(QSize(72, 72), 8, [&](QPainter &painter, const QRect &, int row) {
            clips.append({row, painter.clipRegion()});
        });
        const QStringList tips{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                               QStringLiteral("e"), QStringLiteral("f")};
        grid.setCells(tips, tips);
        grid.resize(240, grid.heightForWidth(240));
        QVERIFY(testing::shownAndPainted(&grid));
        clips.clear();
        // Unlike update(), repaint() paints before it returns, so the clips can be read on the
        // next line without waiting.
        grid.repaint(QRegion(grid.cellRect(0)) + grid.cellRect(4));
        QCOMPARE(clips.size(), 2);
        for (const auto &[row, clip] : clips) {
            QCOMPARE(clip.rectCount(), 1);
            QCOMPARE(clip.boundingRect(), grid.cellRect(row));
        }
        clips.clear();
        grid.repaint();
        QCOMPARE(clips.size(), 6);
        for (const auto &[row, clip] : clips) {
            QCOMPARE(clip.rectCount(), 1);
            QVERIFY(clip.boundingRect().contains(grid.cellRect(row)));
            // A whole repaint may clip wider than the cell, but 80 points of height cannot hold
            // two rows of 72.
            QVERIFY(clip.boundingRect().height() <= 72 + 8);
        }
    }
};

KORIMBEL_TEST_MAIN(InspectorGridTest)
#include "tst_inspectorgrid.moc"
