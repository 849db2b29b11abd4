// The click rule of photo lists: plain, Ctrl and Shift clicks on the cursor, selection and anchor.

#include "views/browse/CullState.h"
#include "views/browse/SelectClick.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// Ids start at 100 so that a list index can never pass for a photo id: index 4 is photo 104. The
// other fields keep their defaults, and a count of 0 gives an empty list.
QList<ImageItem> clickPhotos(int count)
{
    QList<ImageItem> items;
    for (int i = 0; i < count; ++i) {
        ImageItem item;
        item.id = 100 + i;
        items.append(item);
    }
    return items;
}

// Uses the same 100 + index rule as clickPhotos(), so the two must change together: idsAt({2, 6})
// is {102, 106}.
QSet<qint64> idsAt(std::initializer_list<int> indices)
{
    QSet<qint64> ids;
    for (int i : indices)
        ids.insert(100 + i);
    return ids;
}

} // namespace

using Anchor = std::optional<int>;

// Each row of click_data() is one click on a fresh state, checked in all three values a click can
// change.
class SelectClickTest : public QObject {
    Q_OBJECT
private slots:
    void click_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QSet<qint64>>("selection");
        QTest::addColumn<Anchor>("anchor");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<QSet<qint64>>("selectionAfter");
        QTest::addColumn<Anchor>("anchorAfter");

        // Modifiers travel as int, so one column holds both single keys and combinations; click()
        // turns them back into flags.
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("plain click empties") << 10 << 0 << idsAt({1, 2, 3}) << Anchor() << none << 4 << 4 << QSet<qint64>()
                                             << Anchor(4);
        QTest::newRow("alt and meta ignored") << 10 << 0 << idsAt({1}) << Anchor() << int(Qt::AltModifier | Qt::MetaModifier)
                                              << 4 << 4 << QSet<qint64>() << Anchor(4);
        // With nothing selected, the photo under the cursor joins first: 102 from cursor 2, then
        // the clicked 106.
        QTest::newRow("ctrl keeps the cursor's photo") << 10 << 2 << QSet<qint64>() << Anchor() << ctrl << 6 << 6
                                                       << idsAt({2, 6}) << Anchor(6);
        // Here the cursor's photo and the clicked one are the same, so the toggle leaves nothing
        // selected.
        QTest::newRow("ctrl on the focused photo") << 10 << 3 << QSet<qint64>() << Anchor() << ctrl << 3 << 3
                                                   << QSet<qint64>() << Anchor(3);
        QTest::newRow("ctrl removes a selected photo") << 10 << 1 << idsAt({1, 5}) << Anchor(1) << ctrl << 5 << 5
                                                       << idsAt({1}) << Anchor(5);
        // Cursor 7 names no photo in a list of 3, so only the clicked one is selected.
        QTest::newRow("ctrl with a cursor outside the list") << 3 << 7 << QSet<qint64>() << Anchor() << ctrl << 1 << 1
                                                             << idsAt({1}) << Anchor(1);
        // A Shift range from anchor 0 would have given 0 to 6; the result {2, 6} shows that Ctrl
        // wins.
        QTest::newRow("ctrl+shift acts as ctrl") << 10 << 2 << QSet<qint64>() << Anchor(0) << int(ctrl | shift) << 6 << 6
                                                 << idsAt({2, 6}) << Anchor(6);
        QTest::newRow("shift from the anchor") << 10 << 5 << QSet<qint64>() << Anchor(5) << shift << 2 << 2
                                               << idsAt({2, 3, 4, 5}) << Anchor(5);
        // The range 5 to 7 is added to what was selected, and the anchor stays at 5 for the next
        // Shift click.
        QTest::newRow("shift adds to the selection") << 10 << 2 << idsAt({2, 3, 4, 5}) << Anchor(5) << shift << 7 << 7
                                                     << idsAt({2, 3, 4, 5, 6, 7}) << Anchor(5);
        QTest::newRow("shift without anchor starts at the cursor") << 10 << 3 << QSet<qint64>() << Anchor() << shift << 1
                                                                   << 1 << idsAt({1, 2, 3}) << Anchor();
        // Anchor 9 counts as the last index, 3, for the range 1 to 3, but its stored value stays
        // 9.
        QTest::newRow("shift from an anchor past a shrunken list") << 4 << 1 << QSet<qint64>() << Anchor(9) << shift << 1
                                                                   << 1 << idsAt({1, 2, 3}) << Anchor(9);
        // Cursor -1 counts as index 0, and no anchor is set.
        QTest::newRow("shift from a negative cursor") << 4 << -1 << QSet<qint64>() << Anchor() << shift << 2 << 2
                                                      << idsAt({0, 1, 2}) << Anchor();
    }
    void click()
    {
        QFETCH(int, count);
        QFETCH(int, cursor);
        QFETCH(QSet<qint64>, selection);
        QFETCH(Anchor, anchor);
        QFETCH(int, modifiers);
        QFETCH(int, clicked);
        QFETCH(int, cursorAfter);
        QFETCH(QSet<qint64>, selectionAfter);
        QFETCH(Anchor, anchorAfter);

        CullState state;
        state.setCursor(cursor);
        state.setSelection(selection);
        state.setSelectionAnchor(anchor);
        // The click reaches the state only through its bindings, so reading the state directly
        // afterwards shows that they write through to it.
        selectClick(clicked, clickPhotos(count), CullBindings::of(&state), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(state.cursor(), cursorAfter);
        QCOMPARE(state.selection(), selectionAfter);
        QCOMPARE(state.selectionAnchor(), anchorAfter);
    }

    void clickOutsideTheListChangesNothing()
    {
        CullState state;
        // A cursor other than the default makes an unwanted reset visible; index 5 lies outside
        // the 3 photos.
        state.setCursor(1);
        selectClick(5, clickPhotos(3), CullBindings::of(&state), Qt::NoModifier);
        QCOMPARE(state.cursor(), 1);
        QVERIFY(!state.selectionAnchor());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(SelectClickTest)
#include "tst_selectclick.moc"
