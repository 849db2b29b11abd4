// The photo grid over long lists: only visible tiles are painted and keep thumbnail state, and
// fast scrolling gives up the rows it passes.

#include "GridRig.h"

#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/ThumbnailImage.h"
#include "support/TestMain.h"

#include <QScrollBar>
#include <QtTest>

using namespace std::chrono_literals;
using testing::GridRig;
using testing::gridPhotos;
using testing::previewID;

// Drives a photo grid through its scroll bar and checks that the work done follows what is on
// screen, not the length of the list. Each test builds its own rig, shows the view, then
// alternates setting the scroll bar with grab(), which paints at once so that the counters
// describe the current position. One test bounds painted tiles and kept thumbnails, the other the
// preview requests that reach the engine.
class GridScaleTest : public QObject {
    Q_OBJECT
private slots:
    void largeListsPaintOnlyVisibleTiles()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(100000));
        rig.show(1120, 740);
        const int perScreen = rig.view->visibleRange().last - rig.view->visibleRange().first;
        QVERIFY(perScreen > 0 && perScreen <= 6 * rig.view->columnCount());
        rig.view->grab();
        QCOMPARE(rig.view->lastPaintedCount(), perScreen);
        QScrollBar *bar = rig.view->verticalScrollBar();
        for (int step = 0; step < 20; ++step) {
            bar->setValue(bar->maximum() / 2 + step * bar->pageStep());
            rig.view->grab();
            QVERIFY(rig.view->lastPaintedCount() <= 6 * rig.view->columnCount());
            // Thumbnail state may outlive a paint, but only up to about three screens of six rows.
            QVERIFY(rig.view->tileDelegate()->thumbnailCount() <= 3 * 6 * rig.view->columnCount());
        }
        bar->setValue(bar->maximum());
        rig.view->grab();
        QCOMPARE(rig.view->visibleRange().last, 100000);
    }

    void fastScrollingDropsThePassedRows()
    {
        GridRig rig(150ms);
        rig.view->setItems(gridPhotos(3000));
        rig.show(1120, 740);
        rig.view->grab();
        // Makes sure loading of the first screen has begun before it is scrolled away.
        QVERIFY(rig.engine.waitForRequests(1));
        const auto top = rig.view->visibleRange();
        QScrollBar *bar = rig.view->verticalScrollBar();
        for (int step = 1; step <= 30; ++step) {
            bar->setValue(step * bar->pageStep());
            rig.view->grab();
            QCoreApplication::processEvents();
        }
        const auto stop = rig.view->visibleRange();
        QVERIFY(testing::eventually(
            [&] {
                for (int i = stop.first; i < stop.last; ++i) {
                    // Photo ids start at 1, so the photo at index i has id i + 1.
                    const ThumbnailImage *thumb = rig.view->tileDelegate()->existingThumbnail(i + 1);
                    if (!thumb || !thumb->hasImage())
                        return false;
                }
                return true;
            }));
        QVERIFY(rig.loader.counters().dropped > 0);
        // Only the first screen and where scrolling stopped reached the engine; the thumbnails of
        // the stop came as soon as the downloads still running from the passed rows freed up.
        int passed = 0;
        for (const RecordedRequest &request : rig.engine.requests()) {
            const qint64 id = previewID(request);
            // Ids that aren't positive are left out; the rest are turned back into indexes and
            // counted if they belong to neither screen.
            if (id > 0 && !top.contains(int(id - 1)) && !stop.contains(int(id - 1)))
                ++passed;
        }
        QVERIFY2(passed <= 30 * ThumbnailLoader::defaultMaxDownloads, qPrintable(QString::number(passed)));
        // The ends are exclusive, so stop.first - top.last is the number of photos scrolled past.
        QVERIFY(passed < (stop.first - top.last) / 2);
    }
};

KORIMBEL_TEST_MAIN(GridScaleTest)
#include "tst_gridscale.moc"
