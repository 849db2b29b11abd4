// The filter bar, the search field and the counts row of the detail column: what each control
// shows and writes.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/EventCount.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/DetailColumn.h"
#include "app/FilterBar.h"
#include "app/SortMenu.h"
#include "app/RatingStarRow.h"
#include "app/SearchField.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace testing;

// Each test works in one of two directions: it clicks, types or emits a signal on a control and
// reads ContentView or LibraryStore, or it changes those two and reads the control. init() builds
// a new view and column for every test, so no threshold, filter or search text carries over.
// Effects checked directly must be there when the call returns, while those inside eventually()
// may take further turns of the event loop.
class FilterBarTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    // The view is owned here, while m_column is a raw pointer that no test deletes. openColumn()
    // passes the view to the column twice, the second time in the place where Qt classes take
    // their parent. Use m_column only between init() and cleanup().
    std::unique_ptr<ContentView> m_view;
    DetailColumn *m_column = nullptr;

    void openColumn()
    {
        m_view = std::make_unique<ContentView>(m_store.get(), m_connection.make());
        m_column = new DetailColumn(m_store.get(), m_view.get(), m_view.get());
    }

private slots:
    void init()
    {
        // The shell has to be open first, because openColumn() hands m_store.get() to both the
        // view and the column.
        openShell();
        openColumn();
    }
    void cleanup()
    {
        // The view was given the store's raw pointer, so it goes before the shell is closed.
        m_view.reset();
        closeShell();
    }

    void starsFollowAndSetTheThreshold()
    {
        RatingStarRow *ai = m_column->filterBar()->aiStars();
        // A threshold of 3 fills stars 1, 2 and 3 and leaves 4 and 5 empty.
        m_view->setMinAIRating(3);
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(ai->star(n)->property("filled").toBool(), n <= 3);
        // Clicking the star that equals the present threshold clears it, so 3 becomes 0. Clicking
        // any other star would set that number, as star 5 does next.
        ai->star(3)->click();
        QCOMPARE(m_view->minAIRating(), 0.0);
        ai->star(5)->click();
        QCOMPARE(m_view->minAIRating(), 5.0);
        m_column->filterBar()->userStars()->star(2)->click();
        QCOMPARE(m_view->minUserStars(), 2.0);
    }

    void pickersWriteTheWindowsState()
    {
        FilterBar *bar = m_column->filterBar();
        QStringList shown;
        for (int i = 0; i < bar->showPicker()->count(); ++i)
            shown << bar->showPicker()->itemText(i);
        // The order matters as much as the words, since the picker reports a choice by its index:
        // 3 is "Rejects" in this list.
        QCOMPARE(shown, (QStringList{"Suggested", "All", "Kept", "Rejects", "AI Rejects"}));
        // Emitting activated() stands in for the user's choice but does not move the combo box's
        // own index. The match picker's text checked below therefore has to come from the view's
        // state.
        bar->showPicker()->activated(3);
        QCOMPARE(m_view->filter(), ContentView::Filter::rejects);
        bar->matchPicker()->activated(1);
        QCOMPARE(m_view->matchMode(), ContentView::FilterMatch::any);
        QCOMPARE(bar->matchPicker()->currentText(), QStringLiteral("Match any"));
        // The other way round: the view changes first and the picker has to show it without any
        // click.
        m_view->setFilter(ContentView::Filter::kept);
        QCOMPARE(bar->showPicker()->currentText(), QStringLiteral("Kept"));
        QCOMPARE(bar->layout()->itemAt(0)->widget(), bar->sortMenu()); // the sort menu comes first
    }

    void togglesShowTheirState()
    {
        FilterBar *bar = m_column->filterBar();
        QCOMPARE(bar->duplicatesToggle()->toolTip(), FilterBar::duplicatesHelp(false));
        QVERIFY(bar->duplicatesToggle()->toolTip().startsWith(QStringLiteral("All frames are shown")));
        // The icon is rendered at one fixed size before and after the click, so that the two
        // images can be compared pixel for pixel. The tooltip alone would not prove that the
        // button looks different.
        const QImage off = bar->duplicatesToggle()->icon().pixmap(22, 15).toImage();
        bar->duplicatesToggle()->click();
        QVERIFY(m_view->hideDuplicates());
        QVERIFY(bar->duplicatesToggle()->toolTip().startsWith(QStringLiteral("Duplicates are hidden")));
        QVERIFY(bar->duplicatesToggle()->icon().pixmap(22, 15).toImage() != off);
        bar->editedToggle()->click();
        QVERIFY(m_view->onlyEdited());
        QVERIFY(bar->editedToggle()->isChecked());
    }

    void typingAloneSearchesNothing()
    {
        SearchField *field = m_column->filterBar()->searchField();
        QTest::keyClicks(field->field(), QStringLiteral("red"));
        // Typed text reaches the view at once, but the search itself stays off.
        QCOMPARE(m_view->searchText(), QStringLiteral("red"));
        QVERIFY(!m_view->searching());
        // The button follows the searching state, not the text. isHidden() reads the button's own
        // flag; isVisible() would be false in any case, because the column is not shown on screen
        // here.
        QVERIFY(field->clearButton()->isHidden());
    }

    void returnOnBlanksLeavesSearch()
    {
        SearchField *field = m_column->filterBar()->searchField();
        // One result is put in first, so that the empty list checked at the end proves it was
        // cleared.
        m_store->setSearchResults({photo(1)});
        m_view->setSearching(true);
        QVERIFY(!field->clearButton()->isHidden()); // shown while searching, whoever set it
        field->field()->setText(QStringLiteral("  \t "));
        // QLineEdit::setText() does not emit textEdited as typing does, so the same blanks are
        // written to the view as well.
        m_view->setSearchText(QStringLiteral("  \t "));
        QTest::keyClick(field->field(), Qt::Key_Return);
        QVERIFY(eventually([&] { return !m_view->searching(); }));
        QVERIFY(m_store->searchResults().isEmpty());
        QVERIFY(field->clearButton()->isHidden());
    }

    void theClearButtonEndsTheSearch()
    {
        SearchField *field = m_column->filterBar()->searchField();
        m_store->setSearchResults({photo(1)});
        m_view->setSearchText(QStringLiteral("red"));
        m_view->setSearching(true);
        // One click turns searching off and empties both the view's text and the field before it
        // returns. The store's results are only required to be gone eventually.
        field->clearButton()->click();
        QVERIFY(!m_view->searching());
        QVERIFY(m_view->searchText().isEmpty());
        QCOMPARE(field->field()->text(), QString());
        QVERIFY(eventually([&] { return m_store->searchResults().isEmpty(); }));
    }

    void countsFollowTheVisibleList()
    {
        QList<ImageItem> photos = ratedPhotos(6);
        // Photos 1 and 2 share group "g", so opening that group later narrows the list from 6 to
        // 2.
        photos[0] = frame(1, QStringLiteral("g"), 2);
        photos[1] = frame(2, QStringLiteral("g"), 2);
        m_store->setImages(photos);
        // The first three numbers feed the total, suggested and kept labels. They are set apart
        // from the six photos, so a total of 120 beside "6 shown" proves that the two come from
        // different sources.
        m_store->setStats(CollectionStats{120, 80, 12, 3, 1});
        m_view->setFilter(ContentView::Filter::all);
        CountsBar *counts = m_column->countsBar();
        QVERIFY(eventually([&] { return counts->shownLabel()->text() == u"6 shown"; }));
        QCOMPARE(counts->totalLabel()->text(), QStringLiteral("120"));
        QCOMPARE(counts->suggestedLabel()->text(), QStringLiteral("80"));
        QCOMPARE(counts->keptLabel()->text(), QStringLiteral("12"));
        m_view->openGroup(QStringLiteral("g"));
        QVERIFY(eventually([&] { return counts->shownLabel()->text() == u"2 shown"; }));
        QCOMPARE(counts->totalLabel()->text(), QStringLiteral("120")); // the collection's total stays
    }

    // New counts as wide as the last ones are laid out inside the bar; wider or narrower ones lay out
    // the row around it, so the numbers always end at the row's edge as a plain row would.
    void countsRelayOutTheirRowOnlyWhenTheirWidthChanges()
    {
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch pushes the counts against the host's right edge, which makes a wrong width
        // show up as a wrong position.
        row->addStretch(1);
        auto *counts = new CountsBar(m_store.get(), m_view.get(), &host);
        row->addWidget(counts);
        host.resize(600, 40);
        testing::EventCount requests(QEvent::LayoutRequest);
        const auto laidOutAsARow = [&] {
            // A size change climbs one layout per round of posted events: bar row, fence, bar, host.
            for (int round = 0; round < 4; ++round)
                QCoreApplication::sendPostedEvents();
            for (const QLabel *label : {counts->shownLabel(), counts->totalLabel(), counts->suggestedLabel(), counts->keptLabel()})
                QCOMPARE(label->width(), label->sizeHint().width());
            // With no margins, the right end of the last label, mapped into the host, has to fall
            // exactly on the host's width.
            QCOMPARE(counts->keptLabel()->mapTo(&host, QPoint(counts->keptLabel()->width(), 0)).x(), host.width());
        };
        m_store->setStats(CollectionStats{120, 80, 12, 3, 1});
        host.show();
        laidOutAsARow();
        // The counter is installed only after the first layout has settled, so the requests made
        // by showing the host are not counted.
        host.installEventFilter(&requests);
        // 130, 81 and 13 have as many digits as 120, 80 and 12, so the labels keep their widths
        // and no layout request may reach the host.
        m_store->setStats(CollectionStats{130, 81, 13, 3, 1});
        laidOutAsARow();
        QCOMPARE(requests.count, 0);
        // Single digits make the row narrower, so the host has to be asked. The counter needs no
        // reset, as it was just checked to be 0.
        m_store->setStats(CollectionStats{5, 4, 3, 3, 1});
        laidOutAsARow();
        QVERIFY(requests.count > 0);
        // Wider than any earlier numbers: the labels must grow to their full width instead of
        // being cut off.
        m_store->setStats(CollectionStats{120000, 80000, 12000, 3, 1});
        laidOutAsARow();
    }

    void resultsPageAndItsHeader_data()
    {
        QTest::addColumn<int>("results");
        QTest::addColumn<QString>("header");
        // Zero takes the plural, as two does; only exactly one gives "result".
        QTest::newRow("none") << 0 << "0 results for \u201Cred car\u201D";
        QTest::newRow("one") << 1 << "1 result for \u201Cred car\u201D";
        QTest::newRow("two") << 2 << "2 results for \u201Cred car\u201D";
    }
    void resultsPageAndItsHeader()
    {
        QFETCH(int, results);
        QFETCH(QString, header);
        m_store->setSearchResults(ratedPhotos(results));
        m_view->setSearchText(QStringLiteral("red car"));
        m_view->setSearching(true);
        m_view->setFilter(ContentView::Filter::rejects); // no effect on the results
        QVERIFY(eventually([&] { return m_column->showsSearchResults(); }));
        SearchResultsView *page = m_column->searchResults();
        QCOMPARE(page->header()->text(), header);
        // The grid appears only when there is something in it. With 0 results the page shows its
        // "No matches" state instead.
        QCOMPARE(page->showsGrid(), results > 0);
        if (results == 0)
            QCOMPARE(page->noMatches()->title(), QStringLiteral("No matches"));
        // The quoted words follow the field at once; the results stay.
        m_view->setSearchText(QStringLiteral("blue"));
        QVERIFY(page->header()->text().endsWith(QStringLiteral("for \u201Cblue\u201D")));
        // Clearing from the page, not from the search field, must also take the column back to the
        // photos.
        page->clearButton()->click();
        QVERIFY(eventually([&] { return !m_column->showsSearchResults(); }));
    }
};

KORIMBEL_TEST_MAIN(FilterBarTest)
#include "tst_filterbar.moc"
