// The focused photo is a photo, not a place in the list: when the engine's order moves photos under
// it (a follow cycle while a rating pass runs), a page comes in or a reload changes the list, the
// window keeps the same photo focused, and the next key acts on it. A photo that leaves the list
// hands the focus to the photo after it.

#include "ShellFixture.h"
#include "store/ModelEngine.h"
#include "store/PhotoCatalog.h"
#include "support/Await.h"
#include "support/TestMain.h"
#include "views/browse/GridRig.h"

#include "app/ContentView.h"
#include "app/MainContent.h"
#include "core/Defaults.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"

using namespace testing;

namespace {

// Photos 1..count, the best rated first, in collection 1.
void ratedDownwards(ModelEngine &engine, int count)
{
    for (int i = 1; i <= count; ++i) {
        ImageItem p = photo(i);
        p.collectionId = 1;
        p.stars = 3;
        p.vlmRating = double(count - i);
        engine.add(p);
    }
}

} // namespace

class FocusedPhotoTest : public QObject {
    Q_OBJECT
private slots:
    void theFocusedPhotoStaysWhenTheListChangesUnderIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("focusedAfter");
        // Photo 11 is focused (row 10) in all of them.
        QTest::newRow("two photos rated above it") << QStringLiteral("raised") << qint64(11);
        QTest::newRow("photos above it rated down past it") << QStringLiteral("lowered") << qint64(11);
        QTest::newRow("it is rated down") << QStringLiteral("itself") << qint64(11);
        QTest::newRow("it leaves the catalog") << QStringLiteral("removed") << qint64(12);
    }
    void theFocusedPhotoStaysWhenTheListChangesUnderIt()
    {
        QFETCH(QString, change);
        QFETCH(qint64, focusedAfter);
        FakeEngine fake;
        ModelEngine engine;
        ratedDownwards(engine, 40);
        engine.install(fake);
        fake.setFallback(FakeResponse::empty(204));
        servePreviews(fake, std::chrono::milliseconds(0), true);
        StoreFixture fixture(&fake);
        fixture.defaults->setValue(QStringLiteral("sortOrder.all"), QStringLiteral("stars"));
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        await(store->reloadImages());
        RecordingConnection connection;
        ContentView view(store.get(), connection.make());
        view.setLayout(ContentView::Layout::grid);
        view.setFilter(ContentView::Filter::all);
        MainContent content(store.get(), &view);
        content.resize(900, 700);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        OverviewView *grid = content.grid();
        QVERIFY(eventually([&] { return grid->items().size() == 40 && !grid->centringOnAppearance(); }));
        view.setCursor(10);
        QCOMPARE(view.focusedItem()->id, qint64(11));

        if (change == u"raised") {
            engine.change(30, [](ImageItem &p) { p.vlmRating = 100; });
            engine.change(31, [](ImageItem &p) { p.vlmRating = 99; });
        } else if (change == u"lowered") {
            engine.change(2, [](ImageItem &p) { p.vlmRating = -2; });
            engine.change(3, [](ImageItem &p) { p.vlmRating = -1; });
        } else if (change == u"itself") {
            engine.change(11, [](ImageItem &p) { p.vlmRating = -1; });
        } else {
            engine.remove(11);
        }
        await(store->reloadImages()); // the follow cycle after the engine's change
        // The grid shows the engine's new order (it hears of the change on the next turn).
        const QList<qint64> engineOrder = idsOf(engine.ordered(QStringLiteral("stars")));
        QVERIFY(eventually([&] {
            QList<qint64> shown;
            for (qsizetype i = 0; i < grid->items().size(); ++i)
                shown.append(grid->items().factsAt(i).id);
            return shown == engineOrder;
        }));
        QCOMPARE(view.focusedItem()->id, focusedAfter);

        // The next key acts on the photo the user sees focused.
        QTest::keyClick(grid, Qt::Key_X);
        QVERIFY(eventually([&] { return engine.photo(focusedAfter)->userDecision == u"delete"; }));
        fake.waitForQuiet();
    }

    // The user's own changes of what is shown put the focus at the top, as they always did.
    void theUsersOwnChangesStillStartAtTheTop()
    {
        FakeEngine fake;
        ModelEngine engine;
        ratedDownwards(engine, 40);
        engine.install(fake);
        fake.setFallback(FakeResponse::empty(204));
        servePreviews(fake, std::chrono::milliseconds(0), true);
        StoreFixture fixture(&fake);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        await(store->reloadImages());
        RecordingConnection connection;
        ContentView view(store.get(), connection.make());
        view.setLayout(ContentView::Layout::grid);
        view.setFilter(ContentView::Filter::all);
        view.setCursor(10);
        view.setFilter(ContentView::Filter::survivors);
        QCOMPARE(view.cursor(), 0);
        view.setCursor(10);
        view.setLayout(ContentView::Layout::cull);
        QCOMPARE(view.cursor(), 0);
        fake.waitForQuiet();
    }
};

KORIMBEL_TEST_MAIN(FocusedPhotoTest)
#include "tst_focusedphoto.moc"
