// Culling in the main window's grid with Show = Suggested: each reject takes its photo out of the
// list, and what the window shows of the grid is, after every one, what a whole new paint shows.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/TestMain.h"
#include "views/browse/GridRig.h"

#include "app/ContentView.h"
#include "app/MainContent.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/common/WindowPixels.h"

using namespace testing;

// A faked engine answers the window's requests while the X key rejects the photo at the cursor
// twelve times. After each key the test waits for the list to shrink and for painting to settle,
// then compares the pixels on screen with a fresh paint. The order matters: compared too early, a
// running load or scroll would count as a difference.
class GridCullingTest : public QObject {
    Q_OBJECT
private slots:
    void twelveRejectsLeaveTheGridTrue()
    {
        FakeEngine engine;
        servePreviews(engine, std::chrono::milliseconds(0), true);
        // Answers a decision with the updated photo. For "api/images/6/decision" the third path
        // section gives id 6, and the decision and stars are copied from the request's body.
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [](const RecordedRequest &r) {
            ImageItem item = photo(r.path.section(u'/', 2, 2).toLongLong());
            item.stars = 3;
            item.userDecision = r.json().value("decision").toString();
            item.userStars = r.json().value("stars").toInteger();
            return FakeResponse::json(wire::encodeObject(item));
        });
        engine.on("GET", QStringLiteral("api/stats"), FakeResponse::json(statsReply(40)));
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
        StoreFixture fixture(&engine);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        // The grid's photos come from here; the faked image list above is empty.
        store->setImages(ratedPhotos(40));
        RecordingConnection connection;
        ContentView view(store.get(), connection.make());
        view.setLayout(ContentView::Layout::grid);
        QCOMPARE(view.filter(), ContentView::Filter::survivors);
        MainContent content(store.get(), &view);
        content.resize(900, 700);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        OverviewView *grid = content.grid();
        QVERIFY(eventually([&] { return grid->items().size() == 40 && !grid->centringOnAppearance(); }));
        // Row 5 holds photo 6. Each reject moves the next photo into that row while the cursor
        // stays, so twelve rejects take photos 6 to 17 and leave 18 there.
        view.setCursor(5);

        ThumbnailLoader &loader = ThumbnailLoader::shared();
        // A thumbnail still loading or a moving scroll would change pixels between the two
        // pictures.
        const auto busy = [&] { return loader.activeCount() > 0 || grid->isScrolling(); };
        for (int n = 1; n <= 12; ++n) {
            QTest::keyClick(grid, Qt::Key_X);
            QVERIFY(eventually([&] { return grid->items().size() == 40 - n; }));
            QVERIFY(settleRepaints(engine, grid->viewport(), busy));
            QCOMPARE(view.cursor(), 5);
            const qsizetype stale = differingPixels(shownInWindow(grid->viewport()), paintedAfresh(grid->viewport()));
            QVERIFY2(stale == 0, qPrintable(QStringLiteral("after reject %1, %2 pixels of the grid are stale").arg(n).arg(stale)));
        }
        // The photos rejected were the ones at the cursor, one after another.
        QCOMPARE(grid->items().at(5).id, qint64(18));
        // The first reject was sent once, not repeated.
        QCOMPARE(engine.count("PUT", QStringLiteral("api/images/6/decision")), 1);
    }
};

KORIMBEL_TEST_MAIN(GridCullingTest)
#include "tst_gridculling.moc"
