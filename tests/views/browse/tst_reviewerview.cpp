// The reviewer: page maths, the header, the empty state, selection on the tiles, keys with the
// boundary, clicks, and thumbnails when pages change quickly.

#include "CullRig.h"

#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/ReviewerView.h"
#include "views/browse/ThumbnailImage.h"
#include "views/common/ElidedLineLabel.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"
#include "support/EventCount.h"
#include "support/TestMain.h"

#include <QBackingStore>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QtTest>

using namespace std::chrono_literals;
using testing::CullRig;

namespace {

struct ReviewerRig : CullRig {
    // The order of these members matters: the loader is built on the cache and the reviewer on the
    // loader, so each must be declared after what it uses.
    ThumbnailCache cache;
    ThumbnailLoader loader{cache};
    std::unique_ptr<ReviewerView> reviewer;
    int previews = 0;
    QList<int> boundaries;
    // What the boundary callback returns to the reviewer. It is read at each call, so a test can
    // change it halfway.
    bool boundaryAnswer = false;

    explicit ReviewerRig(const QList<ImageItem> &items, int cursor = 0, int perPage = 3)
    {
        // A fixed scale keeps the pixel sizes asked for independent of the screen the tests run
        // on.
        loader.setDisplayScale([] { return 1.0; });
        // The cursor is set before the reviewer exists, so the first page shown is already the one
        // that holds it.
        state.setCursor(cursor);
        reviewer = std::make_unique<ReviewerView>(store.get(), CullBindings::of(&state), loader);
        reviewer->setPerPage(perPage);
        reviewer->setItems(items);
        reviewer->setOnPreview([this] { ++previews; });
        reviewer->setOnBoundary([this](int direction) {
            boundaries.append(direction);
            return boundaryAnswer;
        });
        reviewer->resize(1000, 600);
        reviewer->show();
    }

    // The reviewer goes first, then the loads still running get time to end while the loader and
    // cache are alive. The result of the wait is ignored, so running out of time here fails no
    // test.
    ~ReviewerRig()
    {
        reviewer.reset();
        testing::eventually([this] { return loader.activeCount() == 0; });
    }

    QList<qint64> pageIDs() const { return testing::idsOf(reviewer->pageItems()); }
    // Looks up a thumbnail the delegate already has. The result can be null, which is why
    // pageComplete() tests the pointer before asking for an image.
    const ThumbnailImage *thumbnailOf(qint64 id) const { return reviewer->tileDelegate()->existingThumbnail(id); }
    // True once each photo of the page has its image. An empty page counts as complete, so tests
    // that need photos check the ids as well.
    bool pageComplete() const
    {
        for (const ImageItem &item : reviewer->pageItems()) {
            const ThumbnailImage *thumbnail = thumbnailOf(item.id);
            if (!thumbnail || !thumbnail->hasImage())
                return false;
        }
        return true;
    }
};

// The regions the watched widgets are painted in.
struct PaintRecorder : QObject {
    // Regions of repeated paints are united per widget. A widget that was not painted has no
    // entry, so the number of entries and their keys tell which tiles were touched.
    QHash<QObject *, QRegion> painted;

    explicit PaintRecorder(const QList<ReviewerTile *> &tiles)
    {
        for (ReviewerTile *tile : tiles)
            tile->installEventFilter(this);
    }
    // Returning false passes the event on, so the tile still paints itself while being watched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted[watched] += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

// Each test builds its own ReviewerRig and drives it through the cursor, keys, clicks or a new
// list. Checks made straight after a call, with no event loop in between, prove that the change is
// immediate; those wrapped in eventually() wait for loads or paints.
class ReviewerViewTest : public QObject {
    Q_OBJECT
private slots:
    void pageMaths_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        // The end is exclusive: cursor 1 lies on the page of indices 0, 1 and 2, given as 0 and 3.
        QTest::newRow("first page") << 1 << 7 << 3 << 0 << 3;
        // The page starts at 6 and would end at 9, but the end is cut to the count of 7.
        QTest::newRow("7 of 7 alone") << 6 << 7 << 3 << 6 << 7;
        // A cursor outside the list is first brought to the nearest valid index: 9 becomes 6 here,
        // and -2 becomes 0 in the next row.
        QTest::newRow("past the end") << 9 << 7 << 3 << 6 << 7;
        QTest::newRow("before the start") << -2 << 7 << 3 << 0 << 3;
        QTest::newRow("page boundary") << 3 << 7 << 3 << 3 << 6;
        QTest::newRow("six per page") << 7 << 20 << 6 << 6 << 12;
        QTest::newRow("one per page") << 4 << 7 << 1 << 4 << 5;
        QTest::newRow("zero per page counts as one") << 4 << 7 << 0 << 4 << 5;
        QTest::newRow("negative per page counts as one") << 2 << 7 << -3 << 2 << 3;
        // With no photos there is no valid index to move the cursor to, so the range is empty
        // whatever the cursor is.
        QTest::newRow("empty list") << 3 << 0 << 3 << 0 << 0;
    }

    void pageMaths()
    {
        QFETCH(int, cursor);
        QFETCH(int, count);
        QFETCH(int, perPage);
        QFETCH(int, first);
        QFETCH(int, end);
        QCOMPARE(ReviewerView::pageRange(cursor, count, perPage), std::make_pair(first, end));
    }

    void gridShape_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("height"); // of a tile in a 600-point grid
        QTest::newRow("3") << 3 << 3 << 1 << 600.0;
        QTest::newRow("1") << 1 << 1 << 1 << 600.0;
        QTest::newRow("0") << 0 << 1 << 1 << 600.0;
        QTest::newRow("2") << 2 << 2 << 1 << 600.0;
        // Four photos need a second row, and the gap of 16 between rows comes off first: (600 -
        // 16) / 2 = 292.
        QTest::newRow("4") << 4 << 3 << 2 << 292.0;
        QTest::newRow("7") << 7 << 3 << 3 << (600.0 - 32) / 3;
        // Ten rows with nine gaps would leave (600 - 144) / 10 = 45.6 points each, so the least
        // height of 80 applies and the grid grows beyond the 600 points.
        QTest::newRow("30: at least 80") << 30 << 3 << 10 << 80.0;
    }

    void gridShape()
    {
        QFETCH(int, perPage);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(double, height);
        QCOMPARE(ReviewerView::columns(perPage), columns);
        QCOMPARE(ReviewerView::rows(perPage), rows);
        QCOMPARE(ReviewerView::tileHeight(600, rows), height);
    }

    // Tiles ask for the pixels their laid-out picture needs, rounded up to the 256-px ladder, so
    // the picture is fitted down into the tile, never enlarged.
    void tilesAskForTheirOwnSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixels");
        // Three tiles side by side are higher than wide: about 312 x 515 points of picture here.
        QTest::newRow("1000 x 600, scale 1") << QSize(1000, 600) << 3 << 1.0 << 768;
        // The longer side of about 515 points needs 1030 pixels at scale 2. That is just over the
        // step of 1024, so the next one, 1280, is asked for. At scale 1 the same side just misses
        // 512 and gets 768.
        QTest::newRow("1000 x 600, scale 2") << QSize(1000, 600) << 3 << 2.0 << 1280;
        QTest::newRow("1920 x 1080, scale 1") << QSize(1920, 1080) << 3 << 1.0 << 1024;
        QTest::newRow("small window, scale 1") << QSize(500, 300) << 3 << 1.0 << 256;
        // The ladder ends at 2048, even where the tile could use more pixels.
        QTest::newRow("one per page, scale 2: capped") << QSize(1920, 1080) << 1 << 2.0 << 2048;
        // Two rows: about 352 x 295 points, 528 pixels wide.
        QTest::newRow("six per page, scale 1.5") << QSize(1120, 740) << 6 << 1.5 << 768;
    }

    void tilesAskForTheirOwnSize()
    {
        QFETCH(QSize, window);
        QFETCH(int, perPage);
        QFETCH(double, scale);
        QFETCH(int, pixels);
        ReviewerRig rig(testing::gridPhotos(9), 0, perPage);
        // Replaces the rig's scale of 1. This and the resize come before the event loop runs, so
        // the window is first exposed with the values under test.
        rig.loader.setDisplayScale([scale] { return scale; });
        rig.reviewer->resize(window);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        // Draws the reviewer into a pixmap, which paints the tiles, and with that their requests,
        // without relying on the window system to do so.
        rig.reviewer->grab();
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));

        const QSizeF tile = rig.reviewer->tileRect(0).size();
        // The layout gives a length in points; the scale turns it into the pixels the picture
        // really covers.
        const double needed = scale * ReviewerView::thumbnailPoints(tile);
        const QSizeF picture = PhotoTileView::geometry(QRectF(QPointF(), tile)).picture.size();
        // One number stands for the picture's area: its longer side, whichever way the tile is
        // shaped.
        QCOMPARE(ReviewerView::thumbnailPoints(tile), std::max(picture.width(), picture.height()));
        for (const ImageItem &item : rig.reviewer->pageItems()) {
            const ThumbnailImage *thumbnail = rig.thumbnailOf(item.id);
            QCOMPARE(thumbnail->currentPixelSize(), pixels);
            // The smallest step of the ladder that covers the tile, up to the cap.
            QVERIFY(pixels >= std::min(needed, 2048.0));
            // One step less would not have covered the tile. The lowest step, 256, is exempt
            // because there is none below it: a tile that needs 100 pixels still gets 256.
            QVERIFY(pixels == 256 || pixels - 256 < needed);
            // Fitted down into the tile, never enlarged (short of the cap).
            const qreal dpr = rig.reviewer->tiles().first()->devicePixelRatioF();
            // The frame uses the window's own pixel ratio. The scale given to the loader does not
            // change that ratio, so the two can differ in this test.
            const ThumbnailFrame frame = PhotoTileView::pictureFrame(QRectF(QPointF(), tile), dpr);
            const QSize image = thumbnail->image().size();
            const QSize shown = frame.fittedSize(image);
            QCOMPARE(thumbnail->fittedImage(frame).size(), shown);
            // At the cap the image may have fewer pixels than the tile shows, so the check would
            // not hold there.
            if (pixels < 2048)
                QVERIFY2(image.width() >= shown.width() && image.height() >= shown.height(),
                         qPrintable(QStringLiteral("%1x%2 shown at %3x%4").arg(image.width()).arg(image.height())
                                        .arg(shown.width()).arg(shown.height())));
        }
    }

    void lastPhotoAloneOnItsPage()
    {
        QList<ImageItem> items = testing::gridPhotos(7);
        // Without a hard reject or reasons the verdict shows the stars, which is the text expected
        // below.
        items[6].stars = 3;
        ReviewerRig rig(items, 6);
        // Seven photos at three per page leave index 6 alone on the third page. The ids of
        // gridPhotos() count from 1, so that photo has id 7.
        QCOMPARE(rig.pageIDs(), QList<qint64>{7});
        QCOMPARE(rig.reviewer->positionLabel()->text(), QStringLiteral("7 of 7"));
        QCOMPARE(rig.reviewer->verdictLabel()->text(), QStringLiteral("AI: 3★"));
        QVERIFY(rig.reviewer->decisionLabel()->isHidden());
        QCOMPARE(rig.reviewer->hintLabel()->text(), ReviewerView::keyHint);
        QVERIFY(rig.reviewer->tiles().at(0)->isVisible());
        // The tiles without a photo are hidden, not removed, so the list still has one for each
        // place on the page.
        QVERIFY(rig.reviewer->tiles().at(1)->isHidden());
        QVERIFY(rig.reviewer->tiles().at(2)->isHidden());
        // Tiles as high as the grid area, three columns.
        const QRect first = rig.reviewer->tileRect(0);
        const QRect second = rig.reviewer->tileRect(1);
        // QRect::right() is the last pixel inside the rectangle, left + width - 1, so one more
        // pixel has to come off to get the gap itself.
        QCOMPARE(second.left() - first.right() - 1, ReviewerView::spacing);
        QVERIFY(first.height() > 400);
    }

    // Short of room, the key hint is cut with an ellipsis inside the reviewer, never clipped by
    // its edge; given room again, it shows whole.
    void keyHintIsCutToTheRoomItHas()
    {
        QList<ImageItem> items = testing::gridPhotos(3);
        // A decision with stars and a verdict with two reasons make the texts before the hint
        // long, so that the hint is the one short of room.
        items[0].userDecision = QStringLiteral("keep");
        items[0].userStars = 4;
        items[0].hardReject = true;
        items[0].reasons = QStringLiteral("dark,tilted");
        ReviewerRig rig(items, 0);
        const ElidedLineLabel *hint = rig.reviewer->hintLabel();
        // As in a window too narrow for all its parts: the reviewer gets less than its least width.
        rig.reviewer->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        // Both steps are needed: the layout must stop imposing its least size, and the least size
        // already set on the widget must go. Otherwise resize() would stop at that size and the
        // hint would never be cut.
        rig.reviewer->setMinimumSize(0, 0);
        const auto settle = [&](int width) {
            rig.reviewer->resize(width, 600);
            // The layout request is a posted event. Sending the posted events first applies the
            // new geometry before the texts are read.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        settle(560);
        QVERIFY(hint->text().endsWith(u'…'));
        QVERIFY(hint->text().size() < ReviewerView::keyHint.size());
        // The tool tip carries the whole hint only while it is cut; at full width, below, it is
        // empty.
        QCOMPARE(hint->toolTip(), ReviewerView::keyHint);
        QVERIFY(hint->geometry().right() < rig.reviewer->width());
        QVERIFY(hint->geometry().left() > rig.reviewer->decisionLabel()->geometry().right());
        // The shortened text has to fit by its measured width. Ending in an ellipsis alone would
        // not prove that.
        QVERIFY(hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->contentsRect().width());
        settle(1200);
        QCOMPARE(hint->text(), ReviewerView::keyHint);
        QVERIFY(hint->toolTip().isEmpty());
    }

    void cursorPastTheEndShowsTheLastPage()
    {
        ReviewerRig rig(testing::gridPhotos(7), 12);
        QCOMPARE(rig.pageIDs(), QList<qint64>{7});
        QCOMPARE(rig.reviewer->positionLabel()->text(), QStringLiteral("7 of 7"));
        // The reviewer limits the cursor to the list for display only. The shared state keeps 12,
        // while the tile of the last photo is marked as if the cursor were on it.
        QCOMPARE(rig.state.cursor(), 12);
        QVERIFY(rig.reviewer->isTileSelected(0));
    }

    void headerDecision_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<int>("stars");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color"); // invalid: the primary colour
        QTest::newRow("keep") << "keep" << 0 << "You: keep" << SystemColor::green();
        QTest::newRow("keep with stars") << "keep" << 2 << "You: keep 2★" << SystemColor::green();
        // Zero stars add nothing to the text; only a count above zero is appended, as in the row
        // before.
        QTest::newRow("delete") << "delete" << 0 << "You: delete" << SystemColor::red();
        // A decision that is neither word still reads as a delete, but in the ordinary text colour
        // instead of red.
        QTest::newRow("other") << "maybe" << 0 << "You: delete" << QColor();
    }

    void headerDecision()
    {
        QFETCH(QString, decision);
        QFETCH(int, stars);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QList<ImageItem> items = testing::gridPhotos(4);
        items[1].userDecision = decision;
        items[1].userStars = stars;
        // For a hard reject the verdict lists the reasons in place of stars. The comma-separated
        // list is split and joined again with middle dots.
        items[1].hardReject = true;
        items[1].reasons = QStringLiteral("dark,tilted");
        // The cursor is on index 1, the photo prepared above, because the header describes the
        // photo under the cursor.
        ReviewerRig rig(items, 1);
        QLabel *label = rig.reviewer->decisionLabel();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 color.isValid() ? color : rig.reviewer->palette().color(QPalette::WindowText));
        QCOMPARE(rig.reviewer->verdictLabel()->text(), QStringLiteral("AI: dark · tilted"));
    }

    void headerTextsRelayOutOnlyTheHeader()
    {
        QList<ImageItem> items = testing::gridPhotos(12);
        // The decision sits on index 1 only and the long reasons on index 2, so going through the
        // list makes the header's parts appear, vanish and change their width.
        items[1].userDecision = QStringLiteral("keep");
        items[2].reasons = QStringLiteral("dark,tilted,soft focus on the subject's eyes");
        ReviewerRig rig(items, 0);
        testing::EventCount requests(QEvent::LayoutRequest);
        // Once the widest header has been shown, the window around it is not laid out again.
        for (int cursor = 0; cursor < 12; ++cursor) {
            rig.state.setCursor(cursor);
            QCoreApplication::processEvents();
        }
        rig.state.setCursor(0);
        QCoreApplication::processEvents();
        // Counting starts only now, after the round through all the photos, so the layout requests
        // of that round stay out of the count.
        rig.reviewer->installEventFilter(&requests);
        // Indices 10 and 11 bring positions with two digits, such as "11 of 12", which are wider
        // than the first ones.
        for (int cursor : {1, 2, 3, 10, 11}) {
            rig.state.setCursor(cursor);
            QCoreApplication::processEvents();
            QCOMPARE(rig.reviewer->positionLabel()->text(), QString::number(cursor + 1) + QStringLiteral(" of 12"));
            // The texts are laid out where they show, one after the other.
            const QLabel *position = rig.reviewer->positionLabel();
            const QLabel *verdict = rig.reviewer->verdictLabel();
            QCOMPARE(position->size(), position->sizeHint());
            QVERIFY(verdict->geometry().left() > position->geometry().right());
            // The verdict gets the width it wants, or at least half of the reviewer when its text
            // is longer than that.
            QVERIFY(verdict->width() >= std::min(verdict->sizeHint().width(), rig.reviewer->width() / 2));
            QVERIFY(rig.reviewer->hintLabel()->geometry().right() < rig.reviewer->width());
            QCOMPARE(rig.reviewer->hintLabel()->width(), rig.reviewer->hintLabel()->sizeHint().width());
        }
        // The loop ended on the last photo, which has no decision, so the label must be gone
        // before the step back to index 1 shows it again.
        QVERIFY(rig.reviewer->decisionLabel()->isHidden());
        rig.state.setCursor(1);
        QCoreApplication::processEvents();
        QVERIFY(rig.reviewer->decisionLabel()->isVisible());
        QVERIFY(rig.reviewer->decisionLabel()->geometry().left() > rig.reviewer->verdictLabel()->geometry().right());
        // Showing the decision label again is the hardest case, since a widget that appears
        // normally makes its parent's layout start over. The count covers it because it is read
        // last.
        QCOMPARE(requests.count, 0);
        rig.reviewer->removeEventFilter(&requests);
    }

    // A step of the cursor repaints the header's texts and the tiles' frames, each on its own
    // ground: nothing behind them is painted again.
    void cursorStepsRepaintNothingBehindTheHeader()
    {
        ReviewerRig rig(testing::gridPhotos(9), 0);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        // The first paints of the window must be over before the counter is installed, or they
        // would be counted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        testing::EventCount paints(QEvent::Paint);
        // The filter sees events sent to the reviewer itself, not those of its child widgets, so
        // the labels and tiles may repaint freely without raising the count.
        rig.reviewer->installEventFilter(&paints);
        // Indices 1 and 2 lie on the first page, so no step changes the page.
        for (int cursor : {1, 2, 1}) {
            const QString before = rig.reviewer->positionLabel()->text();
            rig.state.setCursor(cursor);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            // Shows that the step really changed the header. Without it, a reviewer that ignored
            // the cursor would pass with no paints at all.
            QVERIFY(rig.reviewer->positionLabel()->text() != before);
        }
        QCOMPARE(paints.count, 0);
        rig.reviewer->removeEventFilter(&paints);
    }

    void hiddenReviewerCatchesUpWhenShown()
    {
        const QList<ImageItem> items = testing::gridPhotos(9);
        ReviewerRig rig(items, 1);
        rig.reviewer->hide();
        // The reviewer is hidden during both steps. Only the last position may count: index 7 lies
        // on the page from 6 to 8, so the intermediate page is never expected.
        rig.state.setCursor(4);
        rig.state.setCursor(7);
        rig.reviewer->show();
        // Read directly after show(), so the page must be up to date by the time that call
        // returns.
        QCOMPARE(rig.pageIDs(), testing::idsOf(items.mid(6, 3)));
        QCOMPARE(rig.reviewer->positionLabel()->text(), QStringLiteral("8 of 9"));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
    }

    void emptyListShowsOnlyItsState()
    {
        ReviewerRig rig({}, 0);
        EmptyStateView *empty = rig.reviewer->emptyState();
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->title(), QStringLiteral("Nothing to review here"));
        QCOMPARE(empty->description(), QStringLiteral("Switch the filter, or ingest the library first."));
        // A label can be hidden itself or be invisible because a parent is hidden; either is fine
        // here.
        QVERIFY(rig.reviewer->positionLabel()->isHidden() || !rig.reviewer->positionLabel()->isVisible());
        QVERIFY(rig.pageIDs().isEmpty());
        // With no photos there is nowhere to go, so the key must leave the cursor at 0 and not run
        // past the empty list.
        rig.sendKey(rig.reviewer.get(), Qt::Key_Right);
        QCOMPARE(rig.state.cursor(), 0);
        // A list that is no longer empty takes the empty state away within this call.
        rig.reviewer->setItems(testing::gridPhotos(2));
        QVERIFY(empty->isHidden());
    }

    void selectionShowsInsteadOfTheCursor()
    {
        ReviewerRig rig(testing::gridPhotos(6), 1);
        QVERIFY(!rig.reviewer->isTileSelected(0));
        QVERIFY(rig.reviewer->isTileSelected(1));
        // The selection holds photo ids, not indices: ids 1 and 3 are in tiles 0 and 2. The cursor
        // stays on tile 1, which loses its mark because a selection takes its place.
        rig.state.setSelection({1, 3});
        QVERIFY(rig.reviewer->isTileSelected(0));
        QVERIFY(!rig.reviewer->isTileSelected(1));
        QVERIFY(rig.reviewer->isTileSelected(2));
    }

    void keysGoToTheReviewerMap()
    {
        ReviewerRig rig(testing::gridPhotos(7), 0);
        // The last argument marks the key as an auto-repeat. On the first photo the reviewer
        // reports direction -1 to the boundary callback, which answers false here, and the cursor
        // stays.
        rig.sendKey(rig.reviewer.get(), Qt::Key_Left, {}, true);
        QCOMPARE(rig.boundaries, QList<int>{-1});
        QCOMPARE(rig.state.cursor(), 0);
        for (int i = 0; i < 3; ++i)
            rig.sendKey(rig.reviewer.get(), Qt::Key_Right, {}, true);
        // Three steps from index 0 lead to index 3, the first of the next page, so the page turns
        // without a call to the boundary.
        QCOMPARE(rig.state.cursor(), 3);
        QCOMPARE(rig.pageIDs(), (QList<qint64>{4, 5, 6}));
        QCOMPARE(rig.reviewer->positionLabel()->text(), QStringLiteral("4 of 7"));
        // Down goes on by a whole page of three here, from index 3 to 6.
        rig.sendKey(rig.reviewer.get(), Qt::Key_Down);
        QCOMPARE(rig.state.cursor(), 6);
        // From now on the callback says it has handled the boundary. The cursor must not move in
        // that case either, as the check on index 6 shows.
        rig.boundaryAnswer = true;
        rig.sendKey(rig.reviewer.get(), Qt::Key_Right);
        QCOMPARE(rig.boundaries, (QList<int>{-1, 1}));
        QCOMPARE(rig.state.cursor(), 6);
        rig.sendKey(rig.reviewer.get(), Qt::Key_Space, QStringLiteral(" "));
        QCOMPARE(rig.previews, 1);
        // Requests still on their way from the steps above must arrive before the list is cleared,
        // or they would mix with those of the decision.
        rig.engine.waitForQuiet();
        rig.engine.clearRequests();
        rig.sendKey(rig.reviewer.get(), Qt::Key_X, QStringLiteral("x"));
        // The statistics are fetched in the course of a decision, so waiting for that request
        // gives the decision time to reach the engine. The cursor is at index 6, hence the photo
        // with id 7 in the path.
        QVERIFY(testing::eventually([&] { return rig.engine.count("GET", QStringLiteral("api/stats")) == 1; }));
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/7/decision")), 1);
    }

    void clicksFollowTheClickRule()
    {
        ReviewerRig rig(testing::gridPhotos(7), 3);
        QWidget *second = rig.reviewer->tiles().at(1);
        QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
        // The page starts at index 3, so the tile in slot 1 is index 4. A plain click moves the
        // cursor and selects nothing.
        QCOMPARE(rig.state.cursor(), 4);
        QVERIFY(rig.state.selection().isEmpty());
        QWidget *third = rig.reviewer->tiles().at(2);
        QTest::mouseClick(third, Qt::LeftButton, Qt::ControlModifier, third->rect().center());
        // The first click with Ctrl also takes in the photo under the cursor: index 4 has id 5,
        // and the clicked tile has id 6.
        QCOMPARE(rig.state.selection(), (QSet<qint64>{5, 6}));
        // QTest sends a full click before the double click, so the plain click rule runs first and
        // drops the selection. The single preview at the end also proves that the clicks before
        // opened none.
        QTest::mouseDClick(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
        QVERIFY(rig.state.selection().isEmpty());
        QCOMPARE(rig.state.cursor(), 4);
        QCOMPARE(rig.state.selectionAnchor(), std::optional<int>(4));
        QCOMPARE(rig.previews, 1);
    }

    // The cache is read when a tile gets its photo: a cached page is complete in the first paint
    // after the key press, without asking the engine.
    void cachedPageIsCompleteInTheFrameOfTheKey()
    {
        ReviewerRig rig(testing::gridPhotos(9), 0);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        // Visiting the second page and coming back puts both pages in the cache. The requests made
        // on the way are then cleared, so any later one would be for something that should have
        // been cached.
        rig.state.setCursor(3);
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        rig.state.setCursor(0);
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        rig.engine.waitForQuiet();
        rig.engine.clearRequests();
        rig.sendKey(rig.reviewer.get(), Qt::Key_Down);
        rig.reviewer->grab(); // one frame
        // No events are processed between the key and these checks, so no load could have finished
        // in the meantime: the images can only come from the cache.
        QCOMPARE(rig.pageIDs(), (QList<qint64>{4, 5, 6}));
        QVERIFY(rig.pageComplete());
        QVERIFY(rig.thumbnailRequests().isEmpty());
    }

    // A key press asks for the new page's thumbnails at once, not after the first paint of the
    // page; an auto-repeat leaves it to the paint.
    void keyPressAsksForThePageBeforeItsFirstPaint()
    {
        ReviewerRig rig(testing::gridPhotos(9), 0);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        rig.engine.waitForQuiet();
        rig.sendKey(rig.reviewer.get(), Qt::Key_Down);
        QCOMPARE(rig.pageIDs(), (QList<qint64>{4, 5, 6}));
        // Read with no paint and no event loop since the key, so the three loads were started by
        // the key press itself.
        QCOMPARE(rig.loader.activeCount(), 3);
        for (const qint64 id : rig.pageIDs())
            QVERIFY(rig.thumbnailOf(id) && rig.thumbnailOf(id)->isLoading());
        // The repeat turns to the third page. The loads of the second are given up and those of
        // the third not yet started, which makes the count 0. The wait below lets the paint start
        // them.
        rig.sendKey(rig.reviewer.get(), Qt::Key_Down, {}, true);
        QCOMPARE(rig.pageIDs(), (QList<qint64>{7, 8, 9}));
        QCOMPARE(rig.loader.activeCount(), 0);
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
    }

    // A picture that arrives repaints its tile only where the picture (or the placeholder before
    // it) shows; the window then holds exactly what a whole repaint draws.
    void arrivingPictureRepaintsOnlyWhereItShows()
    {
        ReviewerRig rig(testing::gridPhotos(9), 0);
        // The delay keeps the pictures of the second page away long enough for the placeholders to
        // be painted first.
        for (const qint64 id : {4, 5, 6})
            rig.previewDelays[id] = 100ms;
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        rig.sendKey(rig.reviewer.get(), Qt::Key_Down);
        rig.reviewer->repaint(); // the page's placeholders
        QVERIFY(!rig.pageComplete());

        // Installed after the placeholders are painted, so it records only what the arriving
        // pictures cause.
        PaintRecorder recorder(rig.reviewer->tiles());
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        // The last picture is there, but its repaint may still be a posted event. It has to be
        // delivered before the regions are read.
        QCoreApplication::sendPostedEvents();
        for (ReviewerTile *tile : rig.reviewer->tiles()) {
            const QRegion painted = recorder.painted.value(tile);
            // The slot of a tile is its place on the page, so it leads to the photo shown in it.
            const ImageItem item = rig.reviewer->pageItems().at(tile->slot());
            const QRect shown = PhotoTileView::pictureShownRect(tile->rect(), rig.thumbnailOf(item.id), 1.0)
                                    .toAlignedRect()
                                    .adjusted(-1, -1, 1, 1);
            QVERIFY2(!painted.isEmpty(), qPrintable(tile->objectName()));
            QVERIFY2(shown.contains(painted.boundingRect()), qPrintable(tile->objectName()));
            // Proves that the region is really small: the photos are wide and the tiles tall, so a
            // picture takes less than half the height, while a repaint of the whole tile would
            // take all of it.
            QVERIFY(painted.boundingRect().height() < tile->height() / 2);
        }

        // The window's contents can be read directly only where the backing store paints on a
        // QImage. On a platform where it does not, the cast gives null and the test fails at the
        // next check.
        auto *backing = dynamic_cast<QImage *>(rig.reviewer->backingStore()->paintDevice());
        QVERIFY(backing);
        // A copy with its own pixels is needed because the full repaint draws into the same image.
        // If the partial repaint had left anything stale, the two would differ.
        const QImage partial = backing->copy();
        rig.reviewer->repaint();
        QCOMPARE(*backing, partial);
    }

    // A cursor move on the page repaints the frames of the two tiles it concerns, piece by piece,
    // and leaves the window as a whole repaint would.
    void aCursorMoveRepaintsOnlyTheFrames()
    {
        ReviewerRig rig(testing::gridPhotos(9), 0);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        // The pictures are complete, but their paints may still be waiting. They have to be over
        // before the recorder starts.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        PaintRecorder recorder(rig.reviewer->tiles());
        rig.sendKey(rig.reviewer.get(), Qt::Key_Right);
        // The cursor leaves tile 0 and enters tile 1, so two entries are expected. Events are
        // processed once more afterwards, so that a paint of a third tile would show up in the
        // comparison.
        QVERIFY(testing::eventually([&] { return recorder.painted.size() == 2; }));
        QCoreApplication::processEvents();
        const QList<ReviewerTile *> tiles = rig.reviewer->tiles();
        QCOMPARE(QSet<QObject *>(recorder.painted.keyBegin(), recorder.painted.keyEnd()),
                 (QSet<QObject *>{tiles.at(0), tiles.at(1)}));
        for (ReviewerTile *tile : {tiles.at(0), tiles.at(1)}) {
            const QRect picture = PhotoTileView::geometry(QRectF(tile->rect())).picture.toAlignedRect();
            // The inner part of the picture, clear of the rounded corners and the frame by 4
            // points on each side. A repaint that reaches into it has drawn more than the frame.
            const QRect inside = picture.adjusted(PhotoTileView::cornerRadius + 4, PhotoTileView::cornerRadius + 4,
                                                  -PhotoTileView::cornerRadius - 4, -PhotoTileView::cornerRadius - 4);
            QVERIFY2(!recorder.painted.value(tile).intersects(inside), qPrintable(tile->objectName()));
        }

        auto *backing = dynamic_cast<QImage *>(rig.reviewer->backingStore()->paintDevice());
        QVERIFY(backing);
        // The contents after the partial paints are kept here and compared with those of a full
        // repaint, so that parts left out by mistake are found.
        const QImage partial = backing->copy();
        rig.reviewer->repaint();
        QCOMPARE(*backing, partial);
    }

    // A decision repaints the tile of its photo alone; photos added after the page repaint none.
    void aListChangeRepaintsOnlyTheTilesItChanges()
    {
        QList<ImageItem> items = testing::gridPhotos(9);
        ReviewerRig rig(items, 0);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        PaintRecorder recorder(rig.reviewer->tiles());
        // Only the test's own list changes here; the reviewer learns of it through setItems() and
        // has to find out by itself which photo differs.
        items[1].userDecision = QStringLiteral("keep");
        rig.reviewer->setItems(items);
        QVERIFY(testing::eventually([&] { return !recorder.painted.isEmpty(); }));
        QCoreApplication::processEvents();
        // Compares the complete list of painted tiles, so a repaint of a neighbour would fail as
        // well.
        QCOMPARE(recorder.painted.keys(), (QList<QObject *>{rig.reviewer->tiles().at(1)}));

        recorder.painted.clear();
        // The page still holds the first three photos, unchanged, though the list grew from 9 to
        // 14. Events are processed before the check, because a wrong repaint would come through
        // the event loop.
        rig.reviewer->setItems(items + testing::gridPhotos(5, 100));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(recorder.painted.isEmpty());
    }

    // A new list that keeps the page's photos in their tiles takes a shorter way than one that
    // moves them: either way the reviewer shows what one given the new list from the start shows.
    void aListChangeShowsWhatAFreshReviewerShows_data()
    {
        // The word names a change that the test applies to the list. The cursor starts at index 4,
        // on the page with the ids 4, 5 and 6.
        QTest::addColumn<QString>("change");
        QTest::newRow("decision on the cursor") << "keep";
        QTest::newRow("decision cleared") << "clear";
        QTest::newRow("another photo of the page changed") << "rotate";
        QTest::newRow("the AI's verdict changed") << "rerate";
        QTest::newRow("a page appended") << "append";
        // Without index 1 each later photo moves up by one, so the same page range now holds the
        // ids 5, 6 and 7.
        QTest::newRow("a photo before the page left") << "removeBefore";
        // Here only the end of the page moves: without index 5 it holds the ids 4, 5 and 7.
        QTest::newRow("a photo of the page left") << "removeOnPage";
        // Two photos remain while the cursor is still 4, so the reviewer falls back to the only
        // page left, and its third tile has to disappear.
        QTest::newRow("the list cut before the page") << "cut";
    }
    void aListChangeShowsWhatAFreshReviewerShows()
    {
        QFETCH(QString, change);
        QList<ImageItem> items = testing::gridPhotos(9);
        // The photo under the cursor starts with a decision, so that it can be both changed and
        // cleared by the rows.
        items[4].userDecision = QStringLiteral("keep");
        ReviewerRig rig(items, 4);
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        if (change == u"keep")
            items[4].userDecision = QStringLiteral("delete");
        else if (change == u"clear")
            items[4].userDecision.clear();
        else if (change == u"rotate") {
            items[5].userRotation = 90;
            items[5].cacheVersion = 7;
        } else if (change == u"rerate") {
            items[4].hardReject = true;
            items[4].reasons = QStringLiteral("dark,tilted");
        }
        else if (change == u"append")
            items += testing::gridPhotos(4, 100);
        else if (change == u"removeBefore")
            items.removeAt(1);
        else if (change == u"removeOnPage")
            items.removeAt(5);
        else if (change == u"cut")
            items = items.mid(0, 2);
        rig.reviewer->setItems(items);

        // A second rig with the same cursor that has never seen the old list. Any difference from
        // it is something the first reviewer failed to update.
        ReviewerRig fresh(items, 4);
        QVERIFY(QTest::qWaitForWindowExposed(fresh.reviewer.get()));
        QCOMPARE(rig.pageIDs(), fresh.pageIDs());
        QCOMPARE(rig.reviewer->pageItems(), fresh.reviewer->pageItems());
        // Pointers to the accessors let one loop compare the three header labels in both
        // reviewers.
        for (const auto label : {&ReviewerView::positionLabel, &ReviewerView::verdictLabel, &ReviewerView::decisionLabel}) {
            const QLabel *shown = (rig.reviewer.get()->*label)();
            const QLabel *expected = (fresh.reviewer.get()->*label)();
            QCOMPARE(shown->isVisible(), expected->isVisible());
            // A hidden label keeps the text it last had.
            if (!expected->isVisible())
                continue;
            QCOMPARE(shown->text(), expected->text());
            QCOMPARE(shown->palette().color(QPalette::WindowText), expected->palette().color(QPalette::WindowText));
        }
        for (int slot = 0; slot < rig.reviewer->tiles().size(); ++slot) {
            // Tiles without a photo are compared too, since one that wrongly stayed visible would
            // not show up in the page's ids.
            QCOMPARE(rig.reviewer->tiles().at(slot)->isVisible(), fresh.reviewer->tiles().at(slot)->isVisible());
            QCOMPARE(rig.reviewer->tiles().at(slot)->geometry(), fresh.reviewer->tiles().at(slot)->geometry());
        }
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
    }

    // A held arrow key crossing many pages leaves nothing queued: only the page where it stops
    // is fetched, whether or not the pages in between were painted.
    void heldKeyFetchesThePageWhereItStops()
    {
        ReviewerRig rig(testing::gridPhotos(40), 0);
        // Slow previews keep loads open while the key goes on, so loads that are not given up
        // would be noticed.
        for (const qint64 id : testing::idsOf(testing::gridPhotos(40)))
            rig.previewDelays[id] = 150ms;
        QVERIFY(QTest::qWaitForWindowExposed(rig.reviewer.get()));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        rig.engine.waitForQuiet();
        rig.engine.clearRequests();
        // Unpainted pages: the repeats come faster than frames.
        for (int i = 0; i < 12; ++i)
            rig.sendKey(rig.reviewer.get(), Qt::Key_Right, {}, true);
        // Twelve steps from index 0 end at index 12, the start of the fifth page, whose ids are 13
        // to 15.
        QCOMPARE(rig.pageIDs(), (QList<qint64>{13, 14, 15}));
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        QList<qint64> fetched = rig.thumbnailRequests();
        // The three loads may reach the engine in any order, so the ids are sorted before the
        // comparison.
        std::sort(fetched.begin(), fetched.end());
        QCOMPARE(fetched, (QList<qint64>{13, 14, 15}));

        // Painted pages: what they asked for is given up when the next page comes.
        rig.engine.clearRequests();
        for (int i = 0; i < 12; ++i) {
            rig.sendKey(rig.reviewer.get(), Qt::Key_Right, {}, true);
            // Paints the current page after each step, which makes it ask for its thumbnails
            // before the next step arrives.
            rig.reviewer->grab();
        }
        QCOMPARE(rig.pageIDs(), (QList<qint64>{25, 26, 27}));
        // Only the page at the end still loads; the loads of the pages passed on the way are no
        // longer active.
        QCOMPARE(rig.loader.activeCount(), 3);
        QVERIFY(testing::eventually([&] { return rig.pageComplete(); }));
        // From index 12 to 24 the cursor passes the pages starting at 15, 18 and 21, three photos
        // each, so at least 9 loads are dropped. The counter covers the whole life of the loader,
        // hence no exact number.
        QVERIFY(rig.loader.counters().dropped >= 9);
    }
};

KORIMBEL_TEST_MAIN(ReviewerViewTest)
#include "tst_reviewerview.moc"
