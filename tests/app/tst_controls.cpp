// The controls above the photos: the sort menu, the layout picker, the photo size and the action
// bar, with the jump to the bookmarked photo.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "app/ActionBar.h"
#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/FilterBar.h"
#include "app/LayoutPicker.h"
#include "app/PhotoSizeControl.h"
#include "app/SortMenu.h"
#include "store/LibraryStore.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QButtonGroup>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

using namespace testing;
using Layout = ContentView::Layout;

namespace {

// Three stars let the photo through the Suggested filter a new window starts with; the decision
// stays empty unless the test passes one.
ImageItem shown(qint64 id, const QString &decision = {})
{
    ImageItem p = photo(id);
    p.stars = 3;
    p.userDecision = decision;
    return p;
}

} // namespace

// Drives the controls from both sides: a click or slider move must reach the store or the
// ContentView, and a change made there must show in the control. State that settles later is
// polled with eventually, while direct comparisons expect the result as soon as the call returns.
class ControlsTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    void theSortMenuWritesThroughTheStore()
    {
        SortMenu menu(m_store.get());
        QStringList titles;
        for (QAction *action : menu.choices()->actions())
            titles.append(action->text());
        // The order matters as well as the texts, because the steps below pick a choice by its
        // index.
        QCOMPARE(titles, (QStringList{"Name", "Date (newest first)", "Date (oldest first)", "AI rating", "Sharpness"}));
        QCOMPARE(menu.toolTip(), QStringLiteral("Sort the photos by name, capture date, AI rating, or sharpness"));
        QVERIFY(menu.choices()->checkedAction());
        QCOMPARE(menu.choices()->checkedAction()->data().toString(), QStringLiteral("name"));

        QSignalSpy reloads(m_store.get(), &LibraryStore::imagesLoadTokenChanged);
        // Index 2 is "Date (oldest first)", stored as date_asc.
        menu.choices()->actions().at(2)->trigger();
        QCOMPARE(m_store->sortOrder(), QStringLiteral("date_asc"));
        QCOMPARE(m_store->defaults().value(QStringLiteral("sortOrder.all")).toString(), QStringLiteral("date_asc"));
        // The reload may come after the trigger returns, so wait for at least one before taking
        // the count to compare with.
        QVERIFY(eventually([&] { return reloads.size() >= 1; }));
        const qsizetype before = reloads.size();
        // The order already in use reloads nothing.
        menu.choices()->actions().at(2)->trigger();
        // Runs the event loop briefly so that a late reload would be counted.
        QTest::qWait(20);
        QCOMPARE(reloads.size(), before);
        // The other direction: an order set on the store moves the check mark in the menu.
        m_store->setSortOrder(QStringLiteral("stars"));
        QCOMPARE(menu.choices()->checkedAction()->text(), QStringLiteral("AI rating"));
    }

    void theLayoutPickerAndThePhotoSize()
    {
        ContentView view(m_store.get(), m_connection.make());
        // The column holds a pointer to the view, so the view is declared first and destroyed
        // last.
        DetailColumn column(m_store.get(), &view);
        LayoutPicker *picker = column.layoutPicker();
        PhotoSizeControl *size = column.photoSize();
        QCOMPARE(picker->button(int(Layout::cull))->text(), QStringLiteral("Cull"));
        QVERIFY(picker->button(int(Layout::cull))->isChecked());
        // isHidden is used because the column itself is never shown: isVisible would be false for
        // every child, whatever the layout.
        QVERIFY(size->isHidden()); // no photo size in Cull

        // The picker's buttons are looked up by the layout's integer value.
        picker->button(int(Layout::grid))->click();
        QCOMPARE(view.layout(), Layout::grid);
        QVERIFY(!size->isHidden());
        QCOMPARE(size->slider()->minimum(), 90);
        QCOMPARE(size->slider()->maximum(), 420);
        size->slider()->setValue(300);
        QCOMPARE(view.tileSize(), 300.0);

        view.setLayout(Layout::faces);
        QVERIFY(picker->button(int(Layout::faces))->isChecked());
        QVERIFY(size->isHidden());

        // The duplicate review: the picker is off, the slider sets the review's tiles.
        m_store->setDuplicatesActive(true);
        QVERIFY(!picker->isEnabled());
        QVERIFY(!size->isHidden());
        // The same slider gets a new range and value for the review: 200 is the untouched
        // duplicate tile size, not the 300 set for the grid above.
        QCOMPARE(size->slider()->minimum(), 120);
        QCOMPARE(size->slider()->maximum(), 360);
        QCOMPARE(size->slider()->value(), 200);
        size->slider()->setValue(250);
        QCOMPARE(view.dupTileSize(), 250.0);
        QVERIFY(column.filterBar()->isHidden());
        m_store->setDuplicatesActive(false);
        QVERIFY(picker->isEnabled());
        QVERIFY(!column.filterBar()->isHidden());
    }

    // The target depends only on the two arguments, so no window is needed. The last row pairs the
    // duplicate review with Cull, which alone gives none, to show that the review takes
    // precedence.
    void photoSizeTarget_data()
    {
        QTest::addColumn<bool>("duplicates");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("target");
        using T = PhotoSizeControl::Target;
        QTest::newRow("cull") << false << int(Layout::cull) << int(T::none);
        QTest::newRow("grid") << false << int(Layout::grid) << int(T::tiles);
        QTest::newRow("groups") << false << int(Layout::groups) << int(T::tiles);
        QTest::newRow("faces") << false << int(Layout::faces) << int(T::none);
        QTest::newRow("duplicates over cull") << true << int(Layout::cull) << int(T::duplicates);
    }

    void photoSizeTarget()
    {
        QFETCH(bool, duplicates);
        QFETCH(int, layout);
        QFETCH(int, target);
        QCOMPARE(int(PhotoSizeControl::targetFor(duplicates, layout)), target);
    }

    void theActionBarFollowsTheFocusAndTheLayout()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(Layout::grid);
        DetailColumn column(m_store.get(), &view);
        ActionBar *bar = column.actionBar();
        // Brings the bar up to date at once, so the empty state can be read without waiting.
        bar->refresh();
        // Nothing shown: no rotation, no bookmark.
        QVERIFY(!bar->rotateLeftButton()->isEnabled());
        QVERIFY(!bar->bookmarkButton()->isEnabled());
        QVERIFY(bar->jumpButton()->isHidden());
        QCOMPARE(bar->deleteButton()->text(), QStringLiteral("Delete (0)"));

        // With nothing selected and the cursor at 0, photo 1 is the focused one, which is enough
        // to enable rotation.
        m_store->setImages({shown(1), shown(2), shown(3)});
        QVERIFY(eventually([&] { return bar->rotateLeftButton()->isEnabled(); })); // the focused photo
        QVERIFY(bar->bookmarkButton()->isEnabled());
        QVERIFY(!bar->showsBookmarked());

        // Bookmarked elsewhere: the jump is offered; on the bookmarked photo the symbol fills.
        m_store->setBookmarkedPhotoID(3);
        QVERIFY(eventually([&] { return !bar->jumpButton()->isHidden(); }));
        // Photos 1, 2 and 3 sit at positions 0, 1 and 2, so cursor 2 is the bookmarked photo 3.
        view.setCursor(2);
        QVERIFY(eventually([&] { return bar->showsBookmarked(); }));
        QVERIFY(bar->jumpButton()->isHidden());

        // Groups and Faces have neither.
        view.setLayout(Layout::groups);
        QVERIFY(eventually([&] { return bar->bookmarkButton()->isHidden(); }));
        QVERIFY(bar->jumpButton()->isHidden());

        // The inspector starts out shown, so one click hides it.
        bar->inspectorButton()->click();
        QVERIFY(!view.showInspector());
        bar->reportBugButton()->click();
        QVERIFY(view.showBugReport());
        // The fourth number, 2, is the count the Delete button shows.
        m_store->setStats(CollectionStats{3, 3, 0, 2, 0});
        QCOMPARE(bar->deleteButton()->text(), QStringLiteral("Delete (2)"));
        // The click raises the request for confirmation on the view, which is what is checked
        // here.
        bar->deleteButton()->click();
        QVERIFY(view.confirmDelete());
    }

    void jumpToBookmark_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<qint64>("bookmark");
        QTest::addColumn<int>("filterAfter");
        QTest::addColumn<int>("cursorAfter");
        using F = ContentView::Filter;
        // Photos 1 and 3 are kept, 2 is not: "Kept" shows 1 and 3.
        QTest::newRow("shown: the cursor goes there") << int(F::kept) << qint64(3) << int(F::kept) << 1;
        // Photo 2 is missing from Kept. Under All the list is 1, 2, 3, which puts it at position
        // 1: the same cursor as above, reached through another filter.
        QTest::newRow("hidden by Kept: widened to All") << int(F::kept) << qint64(2) << int(F::all) << 1;
        // No loaded photo has id 99, so even All cannot find it and the cursor stays at 0.
        QTest::newRow("not loaded: the filter widens, the cursor stays at the top")
            << int(F::kept) << qint64(99) << int(F::all) << 0;
    }

    void jumpToBookmark()
    {
        QFETCH(int, filter);
        QFETCH(qint64, bookmark);
        QFETCH(int, filterAfter);
        QFETCH(int, cursorAfter);
        m_store->setImages({shown(1, "keep"), shown(2), shown(3, "keep")});
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(Layout::grid);
        // The filter is set before the jump, since the jump decides by what that filter shows
        // whether to widen it.
        view.setFilter(ContentView::Filter(filter));
        m_store->setBookmarkedPhotoID(bookmark);
        view.jumpToBookmark();
        QCOMPARE(int(view.filter()), filterAfter);
        QCOMPARE(view.cursor(), cursorAfter);
    }
};

KORIMBEL_TEST_MAIN(ControlsTest)
#include "tst_controls.moc"
