// The wrapping row: what it asks for at a width, and where it puts each item.

#include "support/TestMain.h"

#include "views/common/FlowLayout.h"

#include <QWidget>
#include <QtTest>

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

// Checks a layout that puts items side by side and starts a new row when the next one does not
// fit. The static measure() and place() are tested with plain sizes; the last test runs the same
// rules through real widgets. Every call uses a gap of 10 between items and 8 between rows, and an
// empty optional width means that rows never break.
class FlowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void measure_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("no items") << Sizes{} << std::optional<int>(300) << QSize(0, 0);
        QTest::newRow("no items, unlimited") << Sizes{} << std::optional<int>() << QSize(0, 0);
        QTest::newRow("one row, unlimited") << Sizes{{50, 20}, {30, 10}} << std::optional<int>() << QSize(90, 20);
        QTest::newRow("one row fits exactly") << Sizes{{50, 20}, {30, 10}} << std::optional<int>(90) << QSize(90, 20);
        // 50 + 10 + 30 = 90 > 89: the second item starts a row 8 below the first.
        QTest::newRow("wraps") << Sizes{{50, 20}, {30, 10}} << std::optional<int>(89) << QSize(50, 38);
        // 40 + 10 + 40 = 90 fits into 100, and the third item would not. The rows are 90 and 70
        // wide, so 90 is reported, with a height of 10 + 8 + 12 = 30.
        QTest::newRow("widest row decides")
            << Sizes{{40, 10}, {40, 10}, {70, 12}} << std::optional<int>(100) << QSize(90, 30);
        // The reported width never exceeds the width given, although place() leaves such an item
        // at its full size.
        QTest::newRow("one item wider than the width")
            << Sizes{{200, 20}} << std::optional<int>(120) << QSize(120, 20);
        QTest::newRow("a wide item after another")
            << Sizes{{30, 10}, {200, 20}} << std::optional<int>(120) << QSize(120, 38);
    }

    void measure()
    {
        QFETCH(Sizes, sizes);
        QFETCH(std::optional<int>, width);
        QFETCH(QSize, expected);
        QCOMPARE(FlowLayout::measure(sizes, width, 10, 8), expected);
    }

    void place_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<Rects>("expected");
        // The second item starts at 5 + 50 + 10 = 65 and is centred in the 20 high row: 7 + (20 -
        // 10) / 2 = 12.
        QTest::newRow("centred in the row")
            << Sizes{{50, 20}, {30, 10}} << 200 << Rects{{5, 7, 50, 20}, {65, 12, 30, 10}};
        // The third item would need 90 + 10 + 60 = 160 of 100, so it starts again at x = 5, with y
        // = 7 + 20 + 8 = 35.
        QTest::newRow("second row starts at the left below the first")
            << Sizes{{50, 20}, {30, 10}, {60, 16}} << 100
            << Rects{{5, 7, 50, 20}, {65, 12, 30, 10}, {5, 35, 60, 16}};
        QTest::newRow("an item wider than the bounds keeps its size")
            << Sizes{{300, 20}, {20, 20}} << 100 << Rects{{5, 7, 300, 20}, {5, 35, 20, 20}};
    }

    // Bounds start at (5, 7).
    void place()
    {
        QFETCH(Sizes, sizes);
        QFETCH(int, width);
        QFETCH(Rects, expected);
        QCOMPARE(FlowLayout::place(sizes, QRect(5, 7, width, 100), 10, 8), expected);
    }

    void aWidgetRowWrapsAndHidesNothing()
    {
        QWidget host;
        auto *flow = new FlowLayout(&host, 10, 8);
        QList<QWidget *> items;
        for (int i = 0; i < 3; ++i) {
            auto *item = new QWidget(&host);
            item->setFixedSize(60, 20);
            flow->addWidget(item);
            items.append(item);
        }
        QCOMPARE(flow->sizeHint(), QSize(200, 20));
        // Two items take 60 + 10 + 60 = 130 of 140; the third wraps, giving 20 + 8 + 20 = 48.
        QCOMPARE(flow->heightForWidth(140), 48);
        items[1]->hide(); // takes no place
        // The hidden item takes neither its width nor its gap, so the other two share one row.
        QCOMPARE(flow->heightForWidth(140), 20);
        // The host is not shown in this test, so the layout is given its rectangle by hand to
        // place the items.
        flow->setGeometry(QRect(0, 0, 140, 48));
        QCOMPARE(items[2]->geometry(), QRect(70, 0, 60, 20));
    }
};

KORIMBEL_TEST_MAIN(FlowLayoutTest)
#include "tst_flowlayout.moc"
