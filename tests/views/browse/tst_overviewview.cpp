// The photo grid against a fake engine: paging, clicks, menus, the new-album prompt, list updates,
// scrolling and the thumbnails of large lists.

#include "GridRig.h"

#include "engine/models/Album.h"
#include "views/browse/CullTexts.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/ThumbnailImage.h"
#include "views/common/DragPayload.h"
#include "views/common/EmptyStateView.h"
#include "views/common/TextPromptDialog.h"
#include "views/common/PaintedRegion.h"
#include "views/common/WindowPixels.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

using namespace std::chrono_literals;

using testing::GridRig;
using testing::gridPhotos;


// Most tests build a GridRig and drive the view through its list, the shared state or real mouse
// and key events, then read the result from the state, the requests recorded by the fake engine or
// the painted pixels. Positions start at 0 and ids at 1: tile n of gridPhotos(count) shows photo n
// + 1.
class OverviewViewTest : public QObject {
    Q_OBJECT
private slots:
    void modelAppliesTheLeastChange()
    {
        PhotoListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies have to be there before the first setItems. Their counts are never cleared, so
        // each check below is a running total.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        const QList<ImageItem> first = gridPhotos(10);
        model.setItems(first);
        // Filling an empty model is one insertion of rows, not a reset.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 1);

        // Neither call may signal anything: the first needs a comparison photo by photo, the
        // second passes the list the model was first given. The total stays at the one insertion.
        model.setItems(gridPhotos(10)); // equal, not shared
        model.setItems(first);
        QCOMPARE(resets.size() + inserts.size() + changes.size(), 1);

        // Rows 3 and 4 lie side by side and are reported as one range, row 8 as another: three
        // changed photos, two signals.
        QList<ImageItem> decided = first;
        decided[3].userDecision = QStringLiteral("keep");
        decided[4].userDecision = QStringLiteral("keep");
        decided[8].userDecision = QStringLiteral("delete");
        model.setItems(decided);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 3);
        QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 4);
        QCOMPARE(changes.at(1).at(0).toModelIndex().row(), 8);
        QCOMPARE(model.item(8).userDecision, QStringLiteral("delete"));

        // Ten known photos followed by five new ones is an insertion at the end. The arguments of
        // rowsInserted are parent, first and last, so rows 10 to 14 are expected.
        model.setItems(decided + gridPhotos(5, 11));
        QCOMPARE(inserts.size(), 2);
        QCOMPARE(inserts.last().at(1).toInt(), 10);
        QCOMPARE(inserts.last().at(2).toInt(), 14);
        QCOMPARE(resets.size(), 0);

        // Both lists need a reset: the first has no photo in common with the old one, and the
        // second is not longer than the list it replaces, although its photos are the first three
        // of it.
        model.setItems(gridPhotos(5, 100)); // other photos
        model.setItems(gridPhotos(3, 100)); // a shorter list
        QCOMPARE(resets.size(), 2);
        QCOMPARE(model.rowCount(), 3);
        // The id role gives the number, the default role the file name, with the id padded to six
        // digits.
        QCOMPARE(model.data(model.index(0), PhotoListModel::IdRole).toLongLong(), 100);
        QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("000100.jpg"));
    }

    void tileNearTheEndAsksForAPage()
    {
        GridRig rig;
        rig.store->setHasMoreImages(true);
        rig.view->setItems(gridPhotos(100));
        // Narrow enough for a single column, so that scrolling brings in one tile at a time.
        rig.show(330, 400);
        QCOMPARE(rig.view->columnCount(), 1);
        QScrollBar *bar = rig.view->verticalScrollBar();
        bar->setValue(6800); // tiles 37 to 39 in view
        // `last` is one past the last visible tile: 40 while tile 39 is the last in view, 41 once
        // tile 40 is.
        QCOMPARE(rig.view->visibleRange().last, 40);
        // A request on its way would be missed by an immediate check for zero, so the engine has
        // to be quiet first.
        rig.engine.waitForQuiet();
        QCOMPARE(rig.pageRequests(), 0);
        bar->setValue(6900); // tile 40 comes into view
        QCOMPARE(rig.view->visibleRange().last, 41);
        QVERIFY(rig.engine.waitForRequests(1));
        QVERIFY(testing::eventually([&] { return rig.pageRequests() == 1; }));
    }

    void emptyListShowsItsStateAndKeepsPaging()
    {
        GridRig rig;
        // The page asked for answers once the loading state was looked at, however fast the build.
        AnswerGate page;
        // The reply brings no photos and is held back until page.open().
        rig.engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({})).heldBy(page));
        rig.store->setHasMoreImages(true);
        // No photos but more to come: this shows the loading texts and asks for a page without any
        // scrolling.
        rig.show(600, 400);
        EmptyStateView *empty = rig.view->emptyState();
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->title(), QStringLiteral("Loading…"));
        QCOMPARE(empty->description(), QStringLiteral("Finding matches…"));
        QVERIFY(testing::eventually([&] { return rig.pageRequests() == 1; }));
        page.open();
        // The count has to be still 1 once loading is over: the empty page does not by itself lead
        // to another request at this point.
        QVERIFY(testing::eventually([&] { return rig.pageRequests() == 1 && !rig.store->loadingMore(); }));
        // A page brought photos that the shown list filtered out: the panel pages on.
        rig.store->setHasMoreImages(true);
        // Only the store's list changes here; the view was given no items, so it is still empty.
        rig.store->setImages(gridPhotos(3));
        QVERIFY(testing::eventually([&] { return rig.pageRequests() == 2; }));
        // With nothing more to fetch, the same panel turns from its loading texts to the final
        // ones.
        rig.store->setHasMoreImages(false);
        QCOMPARE(empty->title(), QStringLiteral("No images"));
        QCOMPARE(empty->description(), QStringLiteral("Ingest the library, or change the filter."));
        rig.view->setItems(gridPhotos(2));
        QVERIFY(!empty->isVisible());
    }

    void contextMenuActsOnTheTargets()
    {
        GridRig rig;
        // The replies have to be in place before the menu entry is triggered.
        rig.engine.on("POST", QStringLiteral("api/albums/4/files"), FakeResponse::json(QJsonObject{{"added", 3}}));
        rig.engine.on("GET", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{"albums", QJsonArray()}}));
        rig.store->setAlbums({Album{4, 0, QStringLiteral("Trip & Friends"), 0}, Album{6, 0, QStringLiteral("Best"), 0}});
        rig.view->setItems(gridPhotos(10));
        rig.state.setSelection({4, 6, 9}); // the photos of tiles 3, 5 and 8

        // Tile 5 belongs to the selection, so the menu stands for all three selected photos. It is
        // made without a parent, so the test has to delete it.
        std::unique_ptr<QMenu> menu(rig.view->makeContextMenu(5, nullptr));
        QMenu *albums = menu->findChild<QMenu *>(QStringLiteral("addToAlbumMenu"));
        QCOMPARE(albums->title(), QStringLiteral("Add 3 to Album"));
        const QList<QAction *> entries = albums->actions();
        // Two albums, a separator and the entry for a new album.
        QCOMPARE(entries.size(), 4);
        // A single ampersand in an action's text marks the shortcut letter, so one in an album
        // name has to be doubled to be seen.
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Trip && Friends"));
        QVERIFY(entries.at(2)->isSeparator());
        QCOMPARE(entries.at(3)->text(), QStringLiteral("New Album…"));
        entries.at(0)->trigger();
        QVERIFY(rig.engine.waitForRequests(1));
        const RecordedRequest add = rig.engine.requestsTo("POST", QStringLiteral("api/albums/4/files")).first();
        // The selection is a set and has no order, yet the ids are sent in the order of the tiles.
        QCOMPARE(add.json().value("file_ids").toArray(), (QJsonArray{4, 6, 9}));
        rig.engine.waitForQuiet();

        // An unselected tile acts on itself alone; so does the drag.
        std::unique_ptr<QMenu> single(rig.view->makeContextMenu(1, nullptr));
        // One photo gives the title without a number.
        QCOMPARE(single->findChild<QMenu *>(QStringLiteral("addToAlbumMenu"))->title(), QStringLiteral("Add to Album"));
        QCOMPARE(rig.view->targetPhotos(1), QList<qint64>{2});
        QCOMPARE(rig.view->targetPhotos(8), (QList<qint64>{4, 6, 9}));
        // The drag carries the same targets as the menu, here as JSON under the mime type of
        // DraggedPhotos.
        std::unique_ptr<QMimeData> drag(DragPayload::mimeData(DraggedPhotos{rig.view->targetPhotos(8)}));
        QCOMPARE(drag->data(DraggedPhotos::mimeType()), QByteArray(R"({"ids":[4,6,9]})"));

        // With an empty selection the focused tile counts alone, and is drawn selected.
        rig.state.setSelection({});
        // Cursor 2 is the tile of photo 3.
        rig.state.setCursor(2);
        QCOMPARE(rig.view->targetPhotos(2), QList<qint64>{3});
    }

    void noAlbumsLeavesOnlyNewAlbum()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(3));
        std::unique_ptr<QMenu> menu(rig.view->makeContextMenu(0, nullptr));
        const QList<QAction *> entries = menu->findChild<QMenu *>(QStringLiteral("addToAlbumMenu"))->actions();
        // Without albums the separator is left out too.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), QStringLiteral("New Album…"));
        // Position 7 is outside the three photos, so there is no menu at all.
        QVERIFY(!rig.view->makeContextMenu(7, nullptr));
    }

    void newAlbumPrompt()
    {
        GridRig rig;
        rig.show(600, 400);
        rig.view->setItems(gridPhotos(5));
        // The argument holds photo ids, not positions. One id gives the message in the singular,
        // two ids below give the plural.
        rig.view->promptNewAlbum({2});
        TextPromptDialog *prompt = rig.view->newAlbumPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("New album"));
        QCOMPARE(prompt->windowModality(), Qt::WindowModal);
        QCOMPARE(prompt->message(), QStringLiteral("Create a new album containing the selected photo."));
        QCOMPARE(prompt->field()->placeholderText(), QStringLiteral("Name"));
        // A name of spaces alone counts as empty: confirming it closes the prompt but creates
        // nothing.
        prompt->setText(QStringLiteral("   "));
        prompt->confirmButton()->click();
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("POST", QStringLiteral("api/albums")), 0);
        // The prompt does not have to be gone at once, so its end is waited for before the next
        // one is opened.
        QVERIFY(testing::eventually([&] { return !rig.view->newAlbumPrompt(); }));

        // Creating an album takes two requests in a row: the id in the first reply, 12, makes the
        // path to which the photos are then posted.
        rig.engine.on("POST", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{"id", 12}}));
        rig.engine.on("POST", QStringLiteral("api/albums/12/files"), FakeResponse::json(QJsonObject{{"added", 2}}));
        rig.engine.on("GET", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{"albums", QJsonArray()}}));
        rig.view->promptNewAlbum({2, 3});
        // Asked for again, because the pointer from before belonged to the prompt that has closed.
        prompt = rig.view->newAlbumPrompt();
        QCOMPARE(prompt->message(), QStringLiteral("Create a new album containing the selected photos."));
        prompt->setText(QStringLiteral(" Keepers "));
        prompt->confirmButton()->click();
        QVERIFY(testing::eventually([&] { return rig.engine.count("POST", QStringLiteral("api/albums/12/files")) == 1; }));
        // The spaces around the name are cut off before it is sent.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/albums")).first().json().value("name").toString(),
                 QStringLiteral("Keepers"));
        // Lets the requests that follow end before the rig is torn down.
        rig.engine.waitForQuiet();
    }

    void clicksSelectAndDoubleClickPreviews()
    {
        GridRig rig;
        int previews = 0;
        rig.view->setOnPreview([&] { ++previews; });
        rig.view->setItems(gridPhotos(20));
        rig.show(800, 600);
        QWidget *viewport = rig.view->viewport();
        // A plain click moves the cursor and selects nothing, which matters for the next click.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rig.centreOf(2));
        QCOMPARE(rig.state.cursor(), 2);
        // With nothing selected yet, a control click takes in the tile under the cursor as well:
        // tile 2 and tile 6 give photos 3 and 7.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rig.centreOf(6));
        QCOMPARE(rig.state.selection(), (QSet<qint64>{3, 7}));
        // The range runs from the anchor, tile 6, to tile 8 and adds photos 7 to 9 to the
        // selection; photo 3 stays in it, and the anchor does not move.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, rig.centreOf(8));
        QCOMPARE(rig.state.selection(), (QSet<qint64>{3, 7, 8, 9}));
        QCOMPARE(rig.state.selectionAnchor(), std::optional<int>(6));
        // A double click drops the selection, puts cursor and anchor on its tile and calls the
        // preview callback once.
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, rig.centreOf(4));
        QVERIFY(rig.state.selection().isEmpty());
        QCOMPARE(rig.state.cursor(), 4);
        QCOMPARE(rig.state.selectionAnchor(), std::optional<int>(4));
        QCOMPARE(previews, 1);
        // The grid has the keyboard focus, and gives every key to its handler.
        QVERIFY(rig.view->hasFocus());
        int columnsSeen = 0;
        // The handler takes the key by returning true, so Down must leave the cursor at 4. It is
        // also told the number of columns, which a step by rows would need.
        rig.view->setKeyHandler([&](QKeyEvent *, int columns) {
            columnsSeen = columns;
            return true;
        });
        QTest::keyClick(rig.view.get(), Qt::Key_Down);
        QCOMPARE(columnsSeen, rig.view->columnCount());
        QCOMPARE(rig.state.cursor(), 4);
    }

    void cursorChangesScrollOnlyInsideTheList()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(300));
        rig.show(800, 600);
        QScrollBar *bar = rig.view->verticalScrollBar();
        rig.state.setCursor(150);
        // The expected value comes from the grid's own geometry and the real viewport height,
        // rounded because a scroll bar holds whole numbers.
        const int centred = int(std::round(rig.view->gridGeometry().centringOffset(150, rig.view->viewport()->height())));
        QVERIFY(testing::eventually([&] { return bar->value() == centred; }));
        // The two positions just outside a list of 300, whose last one is 299.
        rig.state.setCursor(-1);
        rig.state.setCursor(300);
        // That nothing happens cannot be waited for as a condition, so a late scroll gets a fixed
        // time to show itself.
        QTest::qWait(200);
        QCOMPARE(bar->value(), centred);
    }

    // The grid centres its cursor a few times while it first settles; a scroll the user makes
    // meanwhile stays.
    void theUsersScrollWinsOverTheAppearanceCentring()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(300));
        rig.state.setCursor(150);
        rig.view->resize(800, 600);
        rig.view->show(); // shown at once; the centring goes on from the event loop
        QVERIFY(rig.view->centringOnAppearance());
        QScrollBar *bar = rig.view->verticalScrollBar();
        // Above zero, so there is room to scroll up and a view still at the top cannot pass.
        const int centred = bar->value();
        QVERIFY(centred > 0);
        const QPointF at(100, 100);
        // A positive vertical angle scrolls towards the top. One notch of a common wheel is 120,
        // so 600 is five notches.
        QWheelEvent wheel(at, rig.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 600), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the bar can be read in the next line.
        QApplication::sendEvent(rig.view->viewport(), &wheel);
        const int scrolled = bar->value();
        QVERIFY(scrolled < centred);
        // Only when the centring has ended is it certain that no later round of it can undo the
        // scroll.
        QVERIFY(testing::eventually([&] { return !rig.view->centringOnAppearance(); }));
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
    }

    // A photo id the grid showed before, now of another file (an engine that gives an id again),
    // gets a picture of its own; the pictures of photos that left the catalog leave the caches.
    void aPictureIsReusedOnlyForTheSameFile()
    {
        GridRig rig;
        // The ids 6 and 60 are picked to be close as text: a match on the start of the number
        // would take photo 60 for photo 6.
        rig.view->setItems(QList<ImageItem>{testing::photo(6, QStringLiteral("/a/fruit.jpg")),
                                            testing::photo(60, QStringLiteral("/a/street.jpg"))});
        rig.state.setCursor(-1);
        rig.show(800, 600);
        // grab() has the tiles painted before the delegate is asked for its thumbnail. There may
        // be none yet, so the pointer is tested first.
        const auto shown = [&](qint64 id) {
            rig.view->grab();
            const ThumbnailImage *thumb = rig.view->tileDelegate()->existingThumbnail(id);
            return thumb && thumb->hasImage() && !thumb->isLoading();
        };
        QVERIFY(testing::eventually([&] { return shown(6) && shown(60); }));
        const auto asked = [&](qint64 id) { return rig.engine.count("GET", QStringLiteral("api/images/%1/cache").arg(id)); };
        QCOMPARE(asked(6), 1);

        // Photo 6 keeps its id but has another path and must be fetched a second time; photo 60 is
        // the same file and must not be.
        rig.view->setItems(QList<ImageItem>{testing::photo(6, QStringLiteral("/b/burst_01.jpg")),
                                            testing::photo(60, QStringLiteral("/a/street.jpg"))});
        QVERIFY(testing::eventually([&] { return asked(6) == 2 && shown(6); }));
        QCOMPARE(asked(60), 1);

        // A load still running could put a picture into a cache after it was cleared, so the loads
        // have to end first.
        QVERIFY(testing::eventually([&] { return rig.loader.activeCount() == 0; }));
        rig.loader.forgetPhotos({6});
        const auto ofPhoto6 = [](const QString &key) { return CullTexts::previewPhotoID(key) == 6; };
        // removeIf returns how many entries it removed. Zero means forgetPhotos had already taken
        // photo 6 out, here and in the cache of fitted pictures.
        QCOMPARE(rig.cache.removeIf(ofPhoto6), 0);
        QCOMPARE(rig.loader.fittedCache().removeIf(ofPhoto6), 0);
        QCOMPARE(rig.cache.count(), 1); // photo 60's
    }

    void equalListChangesNothingAndPagesKeepTheScroll()
    {
        GridRig rig;
        const QList<ImageItem> list = gridPhotos(500);
        rig.view->setItems(list);
        rig.state.setCursor(-1); // no cursor, so nothing centres the view once it is shown
        rig.show(800, 600);
        rig.view->verticalScrollBar()->setValue(2000);
        // Painting at the new scroll position makes the visible tiles ask for their pictures now,
        // so that these requests are part of the count taken below.
        rig.view->grab();
        QVERIFY(testing::eventually([&] { return rig.loader.activeCount() == 0; }));
        rig.engine.waitForQuiet();
        const int requests = int(rig.engine.requests().size());
        QSignalSpy resets(rig.view->photoModel(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(rig.view->photoModel(), &QAbstractItemModel::dataChanged);
        // An equal list built anew, so the view has to compare contents to see that nothing
        // changed.
        rig.view->setItems(gridPhotos(500));
        rig.view->grab();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(rig.view->verticalScrollBar()->value(), 2000);
        rig.engine.waitForQuiet();
        QCOMPARE(int(rig.engine.requests().size()), requests);

        // The known photos stay in front, so the new page is appended and the tiles in view keep
        // their place.
        rig.view->setItems(list + gridPhotos(500, 501));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(rig.view->verticalScrollBar()->value(), 2000);
    }

    // A decision changes one photo: its tile alone is painted again.
    void aChangedPhotoRepaintsItsTileOnly()
    {
        GridRig rig;
        QList<ImageItem> list = gridPhotos(300);
        rig.view->setItems(list);
        rig.state.setCursor(-1);
        rig.show(800, 600);
        // Everything pending has to be painted before the recording starts; a thumbnail that came
        // late would repaint a tile that has nothing to do with the change.
        rig.view->grab();
        QVERIFY(testing::eventually([&] { return rig.loader.activeCount() == 0; }));
        rig.engine.waitForQuiet();
        QCoreApplication::processEvents();
        // Collects what is painted in the viewport from here on.
        testing::PaintedRegion painted(rig.view->viewport());
        list[7].userDecision = QStringLiteral("keep");
        rig.view->setItems(list);
        QVERIFY(testing::eventually([&] { return !painted.region.isEmpty(); }));
        const QRect tile = rig.view->visualRect(rig.view->photoModel()->index(7));
        // The bounding rectangle of all painted pieces lies within the tile only if each piece
        // does, so a single stray spot fails the test.
        QVERIFY2(tile.contains(painted.region.boundingRect()), "more than the changed tile was painted");
    }

    // A step of the cursor along a row changes the frames of two tiles: nothing else is painted.
    void aCursorStepRepaintsTheFramesOnly()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(300));
        rig.state.setCursor(0);
        rig.show(800, 600);
        rig.view->grab();
        QVERIFY(testing::eventually([&] { return rig.loader.activeCount() == 0; }));
        rig.engine.waitForQuiet();
        QCoreApplication::processEvents();
        // If the step scrolled the grid, far more than the two frames would be painted, so the
        // position is checked to be the same.
        const int scrolled = rig.view->verticalScrollBar()->value();
        testing::PaintedRegion painted(rig.view->viewport());
        rig.state.setCursor(1);
        QVERIFY(testing::eventually([&] { return !painted.region.isEmpty(); }));
        QCOMPARE(rig.view->verticalScrollBar()->value(), scrolled);
        // The tile the cursor left and the one it came to must both be painted, but only around
        // their pictures.
        for (const int row : {0, 1}) {
            const QRect tile = rig.view->visualRect(rig.view->photoModel()->index(row));
            const QRect picture = PhotoTileView::geometry(QRectF(tile)).picture.toAlignedRect();
            // The frame may touch the edge of the picture and its round corners, so only the part
            // further in than the corner radius plus 4 pixels must stay unpainted.
            const int inset = int(PhotoTileView::cornerRadius) + 4;
            QVERIFY(painted.region.intersects(tile));
            QVERIFY(!painted.region.intersects(picture.adjusted(inset, inset, -inset, -inset)));
        }
    }

    // What the screen shows after scroll steps and cursor moves (old pixels moved, bands and tiles
    // painted in pieces) is what a whole repaint of the grid shows there.
    void paintedInPiecesLooksAsPaintedWhole()
    {
        GridRig rig;
        rig.view->setItems(gridPhotos(300));
        rig.state.setCursor(-1);
        rig.show(800, 600);
        QScrollBar *bar = rig.view->verticalScrollBar();
        // Ends loads, requests and pending paints, so that both pictures are taken of the same
        // state. A failed wait returns from the lambda only, and the test goes on.
        const auto settled = [&] {
            QVERIFY(testing::eventually([&] { return rig.loader.activeCount() == 0; }));
            rig.engine.waitForQuiet();
            QCoreApplication::processEvents();
            rig.view->viewport()->repaint(QRect()); // nothing: flushes what is pending
            QCoreApplication::processEvents();
        };
        const auto onScreen = [&] { return testing::shownInWindow(rig.view->viewport()); };
        const auto whole = [&] { return testing::paintedAfresh(rig.view->viewport()); };
        // Well away from the top, so there are old pixels to move on every step.
        bar->setValue(1000);
        settled();
        // The steps add up: 1007, 1030, 1082, 1083 and 1173. Comparing after each one shows which
        // step left wrong pixels behind.
        for (const int step : {7, 23, 52, 1, 90}) {
            bar->setValue(bar->value() + step);
            settled();
            QCOMPARE(onScreen(), whole());
        }
        // A tile in the middle of the view, whatever the scrolling has come to. In a gap between
        // tiles indexAt gives row -1, which the next line rules out.
        const int first = rig.view->indexAt(QPoint(100, 200)).row();
        QVERIFY(first >= 0);
        // Two moves with no settling between them: the frame of the first must leave no trace.
        rig.state.setCursor(first);
        rig.state.setCursor(first + 1);
        settled();
        QCOMPARE(onScreen(), whole());
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the code that moc makes for it has to be
// included below, after the class.
KORIMBEL_TEST_MAIN(OverviewViewTest)
#include "tst_overviewview.moc"
