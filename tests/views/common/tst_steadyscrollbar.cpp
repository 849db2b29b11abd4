// The glide's scroll bar: a value change that leaves the handle where it is paints nothing, and the
// screen always shows what a full repaint of the bar would.

#include "views/common/SteadyScrollBar.h"
#include "support/EventCount.h"
#include "support/TestMain.h"

#include <QBackingStore>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A bar as the grid has it: tall, beside a long list.
struct BarRig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QScrollBar *bar;

    explicit BarRig(QScrollBar *scrollBar, int maximum, int page = 400) : bar(scrollBar)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        bar->setRange(0, maximum);
        bar->setPageStep(page);
        window->resize(bar->sizeHint().width(), 400);
        window->show();
    }

    // The bar's pixels as they are on screen.
    QImage onScreen() const
    {
        auto *backing = dynamic_cast<QImage *>(window->backingStore()->paintDevice());
        return backing ? backing->copy(QRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size())) : QImage();
    }
};

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class SteadyScrollBarTest : public QObject {
    Q_OBJECT
private slots:
    // The steps of a glide through a long list, most of which keep the handle on its pixel: a plain
    // bar paints on each, this one only when the handle moves.
    void stepsThatKeepTheHandleInPlacePaintNothing()
    {
        int plainPaints = 0;
        int steadyPaints = 0;
        for (const bool steady : {false, true}) {
            BarRig rig(steady ? new SteadyScrollBar(Qt::Vertical) : new QScrollBar(Qt::Vertical), 200000);
            QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
            rig.bar->setValue(100000);
            settle();
            testing::EventCount paints(QEvent::Paint);
            rig.bar->installEventFilter(&paints);
            for (int step = 1; step <= 10; ++step) {
                rig.bar->setValue(100000 + step);
                settle();
            }
            (steady ? steadyPaints : plainPaints) = paints.count;
            rig.bar->removeEventFilter(&paints);
        }
        QCOMPARE(plainPaints, 10);
        // Ten values out of 200,000 on a bar 400 pixels tall: the handle moves by one pixel at most.
        QVERIFY2(steadyPaints <= 1, qPrintable(QString::number(steadyPaints)));
    }

    void theScreenShowsTheCurrentValue_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("a glide through a long list") << 200000 << QList<int>{100000, 100300, 100900, 101200, 101201, 101202};
        QTest::newRow("a short list, each step moves the handle") << 800 << QList<int>{100, 150, 200, 201, 260};
        QTest::newRow("to the ends and back") << 200000 << QList<int>{1, 0, 1, 2, 199999, 200000, 199999};
    }

    // Whatever was skipped, the bar on screen is the bar a full repaint draws.
    void theScreenShowsTheCurrentValue()
    {
        QFETCH(int, maximum);
        QFETCH(QList<int>, values);
        BarRig rig(new SteadyScrollBar(Qt::Vertical), maximum);
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        settle();
        for (const int value : values) {
            rig.bar->setValue(value);
            settle();
            const QImage shown = rig.onScreen();
            QVERIFY(!shown.isNull());
            rig.bar->repaint();
            QVERIFY2(rig.onScreen() == shown, qPrintable(QStringLiteral("at %1").arg(value)));
        }
    }

    // A new range or page moves the handle without a value change: the bar follows.
    void aNewRangeIsPainted()
    {
        BarRig rig(new SteadyScrollBar(Qt::Vertical), 200000);
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        rig.bar->setValue(1000);
        settle();
        const QImage before = rig.onScreen();
        rig.bar->setRange(0, 4000);
        settle();
        const QImage after = rig.onScreen();
        QVERIFY(after != before);
        rig.bar->repaint();
        QCOMPARE(rig.onScreen(), after);
    }
};

KORIMBEL_TEST_MAIN(SteadyScrollBarTest)
#include "tst_steadyscrollbar.moc"
