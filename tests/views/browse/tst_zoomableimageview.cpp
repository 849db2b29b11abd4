// The zoomable image view against a fake engine: one download per URL, the magnification reset,
// stale and failed replies, wheel, touchpad and drag.

#include "GridRig.h"

#include "views/browse/ZoomableImageView.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Answers "api/images/<id>/cache" with a 1200 × 800 JPEG after the photo's delay; photo 404 fails.
struct PreviewEngine {
    FakeEngine engine;
    // Read when a request arrives, so a test can set a delay after construction, as long as it
    // does so before the load. An id with no entry is answered with 0ms.
    QHash<qint64, std::chrono::milliseconds> delays;

    PreviewEngine()
    {
        // The handler captures this, so the struct has to stay at the address where it was built.
        engine.onPrefix("GET", QStringLiteral("api/images/"), [this](const RecordedRequest &request) {
            const qint64 id = testing::previewID(request);
            // This branch returns before the delay lookup, so an entry for 404 in delays would
            // have no effect.
            if (id == 404)
                return FakeResponse::error(QStringLiteral("no preview"), 404);
            return FakeResponse::raw(testing::gridJpeg(1200), 200, "image/jpeg").after(delays.value(id, 0ms));
        });
    }

    QUrl url(qint64 id) const { return engine.baseURL().resolved(QUrl(QStringLiteral("api/images/%1/cache").arg(id))); }
    int fetches(qint64 id) const { return engine.count("GET", QStringLiteral("api/images/%1/cache").arg(id)); }
};

struct ZoomRig {
    // Declared before the view, so it is destroyed after it and the engine outlives the widget
    // that downloads from it.
    PreviewEngine previews;
    ZoomableImageView view;

    ZoomRig()
    {
        // 600 × 400 has the same 3:2 shape as the 1200 × 800 photo, so at magnification 1 the
        // picture fills the view with no margins.
        view.resize(600, 400);
        view.show();
    }

    bool showsPhoto(qint64 id)
    {
        return testing::eventually([&] { return view.shownURL() == std::optional<QUrl>(previews.url(id)); });
    }

    // Without pixels the event looks like a mouse wheel notch; with pixels it looks like a
    // touchpad scroll. The pointer is fixed at the centre of the 600 × 400 view, and sendEvent
    // delivers at once, so callers can check the result on the next line.
    void wheel(QPoint angle, QPoint pixels = {})
    {
        QWheelEvent event(QPointF(300, 200), view.mapToGlobal(QPointF(300, 200)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }

    // The buttons argument is the state after the event, which is why a release passes NoButton.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
};

} // namespace

// Each test builds its own ZoomRig, so fetch counts, delays and zoom never carry over from one
// test to the next.
class ZoomableImageViewTest : public QObject {
    Q_OBJECT
private slots:
    void sameURLNeitherReloadsNorResets()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        QVERIFY(rig.showsPhoto(1));
        QCOMPARE(rig.view.pictureSize(), QSize(1200, 800));
        // The copy that fits the view comes first; the full picture follows for zooming in.
        QVERIFY(testing::eventually([&] { return rig.view.picture().size() == QSize(1200, 800); }));
        rig.view.setMagnification(3, QPointF(100, 100));
        rig.view.load(rig.previews.url(1));
        // Gives a wrongly started second download time to reach the engine before the fetches are
        // counted.
        rig.previews.engine.waitForQuiet();
        QCOMPARE(rig.previews.fetches(1), 1);
        QCOMPARE(rig.view.magnification(), 3.0);
    }

    void newURLResetsAtOnceAndKeepsTheOldPicture()
    {
        ZoomRig rig;
        // The delay holds photo 2 back, so the checks right after its load see the state while the
        // download is still pending.
        rig.previews.delays[2] = 400ms;
        rig.view.load(rig.previews.url(1));
        QVERIFY(rig.showsPhoto(1));
        rig.view.setMagnification(4, QPointF(300, 200));
        rig.view.load(rig.previews.url(2));
        QCOMPARE(rig.view.magnification(), 1.0);
        QVERIFY(rig.view.hasPicture());
        QCOMPARE(rig.view.shownURL(), std::optional<QUrl>(rig.previews.url(1)));
        QVERIFY(rig.showsPhoto(2));
        rig.view.load(std::nullopt);
        QVERIFY(!rig.view.hasPicture());
    }

    void staleReplyIsNeverShown()
    {
        ZoomRig rig;
        rig.previews.delays[1] = 300ms;
        rig.view.load(rig.previews.url(1));
        // Photo 1 must already be requested before the view moves on, otherwise there would be no
        // late reply to test.
        QVERIFY(rig.previews.engine.waitForRequests(1));
        rig.view.load(rig.previews.url(2));
        QVERIFY(rig.showsPhoto(2));
        // Outlasts the 300ms delay of photo 1. Both photos are 1200 × 800, so only shownURL can
        // tell which one is on screen.
        QTest::qWait(500);
        QCOMPARE(rig.view.shownURL(), std::optional<QUrl>(rig.previews.url(2)));
        // A picture handed over for a URL no longer wanted is dropped too.
        const PreviewLoader::Picture other{QImage(30, 20, QImage::Format_RGB32), {}, QSize(30, 20)};
        // The 30 × 20 size differs from the photo's, so pictureSize would reveal it if the view
        // accepted this picture.
        rig.view.applyImage(other, rig.previews.url(1));
        QCOMPARE(rig.view.pictureSize(), QSize(1200, 800));
    }

    // A failed download must not leave the previous photo on screen under the new one.
    void failureForTheCurrentURLClearsThePicture()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        // Without a picture on screen first, the wait for hasPicture to turn false would succeed
        // straight away.
        QVERIFY(rig.showsPhoto(1));
        rig.view.load(rig.previews.url(404));
        QVERIFY(testing::eventually([&] { return !rig.view.hasPicture(); }));
        QCOMPARE(rig.view.shownURL(), std::nullopt);
    }

    void wheelZoomsAroundThePointer()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        QVERIFY(rig.showsPhoto(1));
        rig.wheel(QPoint(120, 0)); // sideways only
        QCOMPARE(rig.view.magnification(), 1.0);
        const QPointF under = rig.view.geometry().viewToDocument(QPointF(300, 200));
        rig.wheel(QPoint(0, 120));
        // One notch of 120 zooms by exp(0.02 × lines); with 3 scroll lines that is about 1.062.
        const double expected = std::exp(0.02 * QApplication::wheelScrollLines());
        QVERIFY(std::abs(rig.view.magnification() - expected) < 1e-9);
        const QPointF after = rig.view.geometry().viewToDocument(QPointF(300, 200));
        QVERIFY(std::abs(after.x() - under.x()) < 1e-6 && std::abs(after.y() - under.y()) < 1e-6);
        // Ten notches back would take the zoom well below 1, so this also checks that it stops at
        // 1.
        rig.wheel(QPoint(0, -1200));
        QCOMPARE(rig.view.magnification(), 1.0);
    }

    void touchpadAndDragPan()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        QVERIFY(rig.showsPhoto(1));
        rig.view.setMagnification(2, QPointF(300, 200));
        // Origin is in unmagnified units: at magnification 2 the view spans 300 × 200 of them, so
        // centring on (300, 200) gives (150, 100).
        QCOMPARE(rig.view.geometry().origin(), QPointF(150, 100));
        // Both deltas are set and the pixel one wins: the view pans instead of zooming. 40 pixels
        // at magnification 2 move the origin by 20, from 100 to 120.
        rig.wheel(QPoint(0, -120), QPoint(0, -40));
        QCOMPARE(rig.view.magnification(), 2.0);
        QCOMPARE(rig.view.geometry().origin(), QPointF(150, 120));
        rig.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
        QCOMPARE(rig.view.cursor().shape(), Qt::ClosedHandCursor);
        rig.mouse(QEvent::MouseMove, QPointF(60, 90), Qt::LeftButton);
        rig.mouse(QEvent::MouseButtonRelease, QPointF(60, 90), Qt::NoButton);
        // The drag moved by (-40, -10), which halves to (20, 5) and is added to (150, 120).
        QCOMPARE(rig.view.geometry().origin(), QPointF(170, 125));
        QCOMPARE(rig.view.cursor().shape(), Qt::OpenHandCursor);
    }

    void resizeRefitsThePicture()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        QVERIFY(rig.showsPhoto(1));
        QCOMPARE(rig.view.geometry().pictureRectInView(), QRectF(0, 0, 600, 400));
        rig.view.resize(900, 300);
        // The height now limits the fit: 300 high gives 450 wide, and the spare 450 is split into
        // 225 on each side.
        QCOMPARE(rig.view.geometry().pictureRectInView(), QRectF(225, 0, 450, 300));
    }

    void resizeRefitsOffTheUIThread()
    {
        ZoomRig rig;
        rig.view.load(rig.previews.url(1));
        QVERIFY(testing::eventually([&] { return !rig.view.picture().isNull(); }));
        // repaint paints before it returns, so paintedSmooth describes this very frame.
        rig.view.repaint();
        QVERIFY(rig.view.paintedSmooth()); // the loader's copy fits the view it was made for

        // Each step of a resize paints a quick frame at once; only the last size is refitted.
        rig.view.resize(900, 300);
        rig.view.repaint();
        QVERIFY(!rig.view.paintedSmooth());
        rig.view.resize(750, 300);
        rig.view.repaint();
        QVERIFY(!rig.view.paintedSmooth());
        QVERIFY(testing::eventually([&] {
            rig.view.repaint();
            return rig.view.paintedSmooth();
        }));
        // At 750 × 300 the height still limits the fit, so the refitted size is 450 × 300.
        const QImage smooth = rig.view.refit().result(rig.view.picture(), QSize(450, 300));
        QCOMPARE(smooth.size(), QSize(450, 300));
        // Equal cache keys mean both calls hand out the same image data, not two separately scaled
        // copies.
        QVERIFY(rig.view.refit().latest(rig.view.picture()).cacheKey() == smooth.cacheKey());

        // Another photo drops the refit of the last one once its own picture shows.
        const QImage first = rig.view.picture();
        rig.view.load(rig.previews.url(2));
        QVERIFY(rig.showsPhoto(2));
        QVERIFY(rig.view.refit().latest(first).isNull());
    }
};

KORIMBEL_TEST_MAIN(ZoomableImageViewTest)
#include "tst_zoomableimageview.moc"
