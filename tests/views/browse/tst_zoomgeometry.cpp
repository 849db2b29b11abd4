// Fit, magnification limits, zoom around a point, pan limits, centring and refit of a zoomable
// picture, without widgets.

#include "views/browse/ZoomGeometry.h"
#include "support/TestMain.h"

#include <QtTest>

#include <cmath>

namespace {

// Checks the geometry of a picture that is fitted into a view and then magnified, panned and
// resized, using plain values. Qt Test runs a slot once per row of the _data slot that shares its
// name. Slots that need an object get it from zoomGeometry(), which sets the view size and then
// the picture. Origins and visible rectangles are in document coordinates, where the document is
// as large as the view at magnification 1. closeTo() allows a small absolute error per axis,
// because divisions such as 1000 / 3 are not exact.
bool closeTo(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

// The limit rows further down rely on the default maximum of 8, so changing it here changes what
// they expect.
ZoomGeometry zoomGeometry(const QSizeF &viewport, const QSizeF &picture, double max = 8)
{
    ZoomGeometry g(max);
    g.viewportChanged(viewport);
    g.setPictureSize(picture);
    return g;
}

} // namespace

class ZoomGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void fit_data()
    {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("landscape of the view's shape") << QSizeF(4000, 3000) << QRectF(0, 0, 800, 600);
        QTest::newRow("wide landscape") << QSizeF(1600, 400) << QRectF(0, 200, 800, 200);
        // The smaller ratio decides: 600 / 4000 = 0.15 against 800 / 3000, so the width is 3000 *
        // 0.15 = 450 and the left edge (800 - 450) / 2 = 175.
        QTest::newRow("portrait") << QSizeF(3000, 4000) << QRectF(175, 0, 450, 600);
        QTest::newRow("1 x 1, enlarged") << QSizeF(1, 1) << QRectF(100, 0, 600, 600);
        // A picture without area has no aspect ratio to fit, so a null rectangle is expected; one
        // missing side is enough for that.
        QTest::newRow("empty") << QSizeF(0, 0) << QRectF();
        QTest::newRow("no height") << QSizeF(300, 0) << QRectF();
    }

    void fit()
    {
        QFETCH(QSizeF, picture);
        QFETCH(QRectF, expected);
        const ZoomGeometry g = zoomGeometry(QSizeF(800, 600), picture);
        QCOMPARE(g.pictureRect(), expected);
        // At magnification 1 with the origin at (0, 0), document and view coordinates coincide, so
        // both rectangles must be equal.
        QCOMPARE(g.pictureRectInView(), expected);
        QCOMPARE(g.magnification(), 1.0);
    }

    void magnificationStaysWithinItsLimits_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("lines");
        QTest::addColumn<double>("expected");
        // Wheel steps multiply the magnification: 3 lines give exp(3 * 0.02), so each line counts
        // 0.02 in the exponent.
        QTest::newRow("wheel up") << 1.0 << 3.0 << std::exp(0.06);
        QTest::newRow("wheel down at 1") << 1.0 << -3.0 << 1.0;
        // 1.02 * exp(-0.6) is about 0.56, which must stop at 1 and not go below the fitted size.
        QTest::newRow("wheel down below 1") << 1.02 << -30.0 << 1.0;
        QTest::newRow("wheel up at the maximum") << 8.0 << 3.0 << 8.0;
        QTest::newRow("wheel up past the maximum") << 7.9 << 300.0 << 8.0;
        QTest::newRow("no delta") << 3.0 << 0.0 << 3.0;
    }

    void magnificationStaysWithinItsLimits()
    {
        QFETCH(double, start);
        QFETCH(double, lines);
        QFETCH(double, expected);
        ZoomGeometry g = zoomGeometry(QSizeF(800, 600), QSizeF(4000, 3000));
        // The anchor lies off the centre, so the origin is not a symmetric value and an unwanted
        // shift at a limit would show up.
        g.setMagnification(start, QPointF(300, 200));
        const QPointF origin = g.origin();
        g.zoomByWheel(lines, QPointF(300, 200));
        QVERIFY(std::abs(g.magnification() - expected) < 1e-9);
        if (g.magnification() == start)
            QCOMPARE(g.origin(), origin); // a step at a limit changes nothing
        g.setMagnification(0.2);
        QCOMPARE(g.magnification(), 1.0);
        g.setMagnification(40);
        QCOMPARE(g.magnification(), 8.0);
    }

    void pointUnderThePointerStays_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<double>("magnification");
        QTest::newRow("inside, 2x") << QPointF(200, 150) << 2.0;
        // The second zoom in this row asks for 8 * 1.5 = 12 and is held at 8; the point must stay
        // put there too.
        QTest::newRow("inside, 8x") << QPointF(620, 90) << 8.0;
        QTest::newRow("corner") << QPointF(0, 0) << 3.0;
        QTest::newRow("far corner") << QPointF(800, 600) << 5.0;
    }

    void pointUnderThePointerStays()
    {
        QFETCH(QPointF, pointer);
        QFETCH(double, magnification);
        ZoomGeometry g = zoomGeometry(QSizeF(800, 600), QSizeF(3000, 2000));
        const QPointF before = g.viewToDocument(pointer);
        // Zooming in around a point inside the view keeps the new visible rectangle within the old
        // one, so the pan limits never have to move the point away.
        g.setMagnification(magnification, pointer);
        QVERIFY(closeTo(g.viewToDocument(pointer), before));
        // Further in at another point: still under it.
        const QPointF other(pointer.x() / 2 + 100, pointer.y() / 2 + 50);
        const QPointF under = g.viewToDocument(other);
        g.setMagnification(magnification * 1.5, other);
        QVERIFY(closeTo(g.viewToDocument(other), under));
    }

    void panStaysInsideTheDocument()
    {
        ZoomGeometry g = zoomGeometry(QSizeF(800, 600), QSizeF(4000, 3000));
        g.pan(QPointF(50, 50));
        QCOMPARE(g.origin(), QPointF(0, 0)); // nothing to pan at 1
        g.setMagnification(2, QPointF(400, 300));
        // At 2x the view shows 400 x 300 of the document; centred on (400, 300), that starts at
        // (200, 150).
        QCOMPARE(g.origin(), QPointF(200, 150));
        g.pan(QPointF(100, -40)); // dragged right and up: the picture follows
        // A drag is in view pixels and moves the origin the other way, divided by the
        // magnification: 200 - 100 / 2 = 150 and 150 + 40 / 2 = 170.
        QCOMPARE(g.origin(), QPointF(150, 170));
        g.pan(QPointF(10000, 10000));
        QCOMPARE(g.origin(), QPointF(0, 0));
        g.pan(QPointF(-10000, -10000));
        // The largest origin is the document size less the visible size: 800 - 400 and 600 - 300.
        QCOMPARE(g.origin(), QPointF(400, 300));
        QCOMPARE(g.visibleRect(), QRectF(400, 300, 400, 300));
        g.reset();
        QCOMPARE(g.magnification(), 1.0);
        QCOMPARE(g.origin(), QPointF(0, 0));
    }

    void centring_data()
    {
        QTest::addColumn<QRectF>("proposed");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("inside") << QRectF(100, 50, 400, 300) << QRectF(100, 50, 400, 300);
        // The size is kept and only the position moves: 800 - 200 = 600 and 600 - 200 = 400.
        QTest::newRow("past the end") << QRectF(700, 500, 200, 200) << QRectF(600, 400, 200, 200);
        QTest::newRow("before the start") << QRectF(-30, -5, 200, 200) << QRectF(0, 0, 200, 200);
        // An axis larger than the document is centred, whatever was proposed: (800 - 1000) / 2 =
        // -100. The other axis fits and keeps its 10.
        QTest::newRow("wider than the document") << QRectF(-50, 10, 1000, 300) << QRectF(-100, 10, 1000, 300);
        QTest::newRow("higher than the document") << QRectF(20, 0, 400, 900) << QRectF(20, -150, 400, 900);
        QTest::newRow("larger both ways") << QRectF(0, 0, 1200, 800) << QRectF(-200, -100, 1200, 800);
    }

    void centring()
    {
        QFETCH(QRectF, proposed);
        QFETCH(QRectF, expected);
        QCOMPARE(ZoomGeometry::constrainBoundsRect(proposed, QSizeF(800, 600)), expected);
    }

    void refitOnResize()
    {
        ZoomGeometry g = zoomGeometry(QSizeF(800, 600), QSizeF(4000, 3000));
        g.viewportChanged(QSizeF(1000, 500));
        // The height now limits the fit: 500 / 3000 = 1/6 makes the width 2000 / 3, and half of
        // that lies left of the centre at 500.
        QVERIFY(closeTo(g.pictureRect().topLeft(), QPointF(500 - 1000.0 / 3, 0)));
        QCOMPARE(g.pictureRect().height(), 500.0);
        // Magnified: the point at the centre keeps its share of the picture.
        g.setMagnification(4, QPointF(250, 125));
        // The visible part is 250 x 125 from (187.5, 93.75), so its centre is (312.5, 156.25) and
        // both shares are 0.3125.
        const QPointF share(g.visibleRect().center().x() / 1000, g.visibleRect().center().y() / 500);
        g.viewportChanged(QSizeF(600, 900));
        QCOMPARE(g.magnification(), 4.0);
        QVERIFY(closeTo(QPointF(g.visibleRect().center().x() / 600, g.visibleRect().center().y() / 900), share));
        // A rectangle that already keeps the pan limits comes back unchanged, so this equality
        // shows that the resize left the visible part within them.
        QVERIFY(ZoomGeometry::constrainBoundsRect(g.visibleRect(), QSizeF(600, 900)) == g.visibleRect());
        g.viewportChanged(QSizeF(0, 0));
        QVERIFY(g.pictureRect().isEmpty());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ZoomGeometryTest)
#include "tst_zoomgeometry.moc"
