// The inspector beside the photos: what it is handed, and the split that shows or hides it.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/InspectorPane.h"
#include "views/inspector/InspectorView.h"

#include <QLabel>
#include <QSplitter>

using namespace testing;

namespace {

// A photo the Show filter's first choice (Suggested) lets through.
ImageItem paneTestPhoto(qint64 id)
{
    ImageItem item = photo(id);
    item.stars = 3;
    return item;
}

// Keeps the order of the items, so a comparison also checks the order in which photos are handed
// over.
QList<qint64> paneIDs(const QList<ImageItem> &items)
{
    QList<qint64> ids;
    for (const ImageItem &item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

// The tests change the cursor, the selection, the duplicate review or the engine state, and check
// what the inspector or the column around it then shows. The table-driven test asks ContentView
// directly which photos it would hand over; the others go through a DetailColumn, where the pane
// may take some turns of the event loop to follow. Each test makes its own view on the store that
// init() opened.
class InspectorPaneTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    void inspectorSelection_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<qint64>>("selection");
        QTest::addColumn<bool>("peopleGrid");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<qint64>("focused"); // 0: none
        // With nothing selected, the photo at the cursor is handed over: row 1 is photo 2.
        QTest::newRow("cursor only") << 1 << QList<qint64>{} << false << QList<qint64>{2} << qint64(2);
        // The selection is a set without order, so {3, 1} comes back as {1, 3}, following the
        // list. The cursor's photo stays the focused one.
        QTest::newRow("selection in list order") << 0 << QList<qint64>{3, 1} << false << QList<qint64>{1, 3} << qint64(1);
        // A selection that matches no photo in the list gives nothing; it does not fall back to
        // the cursor's photo.
        QTest::newRow("selected but not visible") << 0 << QList<qint64>{42} << false << QList<qint64>{} << qint64(1);
        QTest::newRow("cursor past the end") << 7 << QList<qint64>{} << false << QList<qint64>{} << qint64(0);
        QTest::newRow("negative cursor") << -1 << QList<qint64>{} << false << QList<qint64>{} << qint64(0);
        // The last column is not compared in this row, because the test checks the focus only when
        // a photo list is shown.
        QTest::newRow("people grid") << 0 << QList<qint64>{1, 2} << true << QList<qint64>{} << qint64(1);
    }

    void inspectorSelection()
    {
        QFETCH(int, cursor);
        QFETCH(QList<qint64>, selection);
        QFETCH(bool, peopleGrid);
        QFETCH(QList<qint64>, expected);
        QFETCH(qint64, focused);
        m_store->setImages({paneTestPhoto(1), paneTestPhoto(2), paneTestPhoto(3)});
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(ContentView::Layout::grid);
        if (peopleGrid)
            view.setLayout(ContentView::Layout::faces);
        // Cursor and selection come after the layout, since a change of layout can put the cursor
        // back to the top.
        view.setCursor(cursor);
        view.setSelection(QSet<qint64>(selection.begin(), selection.end()));
        QCOMPARE(view.showsPhotoList(), !peopleGrid);
        QCOMPARE(paneIDs(view.inspectorSelection()), expected);
        // No focused photo is written as 0, which is the value expected for both cursors outside
        // the list.
        if (!peopleGrid)
            QCOMPARE(view.focusedItem() ? view.focusedItem()->id : 0, focused);
    }

    void thePaneFollowsTheCursorAndTheSelection()
    {
        m_store->setImages({paneTestPhoto(1), paneTestPhoto(2), paneTestPhoto(3)});
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(ContentView::Layout::grid);
        DetailColumn column(m_store.get(), &view);
        InspectorPane *pane = column.inspector();
        QVERIFY(eventually([&] { return pane->item() && pane->item()->id == 1; }));
        view.setCursor(2);
        QVERIFY(eventually([&] { return pane->item() && pane->item()->id == 3; }));
        // Two selected photos switch the pane from a single photo to its batch page.
        view.setSelection({1, 2});
        QVERIFY(eventually([&] { return pane->selectedItems().size() == 2; }));
        QCOMPARE(pane->view()->page(), InspectorView::Page::batch);
        QCOMPARE(pane->view()->batch()->heading()->text(), QStringLiteral("2 selected"));
        // Calls the pane's own action, which has to reach back and empty the view's selection.
        pane->actions().onClearSelection();
        QVERIFY(view.selection().isEmpty());
        // In the duplicate review the review's pick is shown, whatever the cursor.
        ImageItem picked = photo(77);
        // Photo 77 is not among the three in the list, so the pane can only have got it from the
        // review.
        m_store->setDuplicateInspectorItem(picked);
        m_store->setDuplicatesActive(true);
        QVERIFY(eventually([&] { return pane->item() && pane->item()->id == 77; }));
    }

    void collapsingThePaneHidesTheInspector()
    {
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        column.resize(1000, 600);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QSplitter *split = column.inspectorSplit();
        QVERIFY(view.showInspector());
        // Index 1 of the splitter is the pane; value() gives 0 if there is no such entry, which
        // would fail the range check.
        const int width = split->sizes().value(1);
        QVERIFY2(width >= InspectorPane::minimumWidth && width <= InspectorPane::maximumWidth, qPrintable(QString::number(width)));

        // The user drags the pane shut.
        split->setSizes({1000, 0});
        // QSplitter::setSizes() does not emit splitterMoved, so the test emits it as a drag by
        // hand would.
        emit split->splitterMoved(1000, 1);
        QVERIFY(!view.showInspector());
        QVERIFY(column.inspector()->isHidden());

        view.setShowInspector(true);
        QVERIFY(!column.inspector()->isHidden());
        // The last size was 0, so showing the pane again has to give it at least its minimum width
        // and not bring back the collapsed one.
        QVERIFY(split->sizes().value(1) >= InspectorPane::minimumWidth);
    }

    void theOutdatedEngineStripFollowsTheStore()
    {
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        QVERIFY(column.outdatedEngineBanner()->isHidden());
        // The strip has to appear and go away again within the call itself, as nothing here waits
        // for the event loop.
        m_store->setEngineOutdated(true);
        QVERIFY(!column.outdatedEngineBanner()->isHidden());
        m_store->setEngineOutdated(false);
        QVERIFY(column.outdatedEngineBanner()->isHidden());
    }
};

KORIMBEL_TEST_MAIN(InspectorPaneTest)
#include "tst_inspectorpane.moc"
