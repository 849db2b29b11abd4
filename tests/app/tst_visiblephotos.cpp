// The visible photos pipeline: which list the window shows, when the views hear of it, the change
// handlers, paging, opening from the inspector and applying a smart collection.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"

#include <QSignalSpy>

using namespace testing;

namespace {

// Drives a ContentView over the fixture's store and checks what it shows, announces and resets.
// Each test builds its own view on m_store, puts photos or settings into the store or the view,
// and reads back ids, cursor, selection, filter or layout. Reads made straight after a setter
// check what is worked out at once, while signal spies, eventually and the fake engine's quiet
// wait cover what arrives through the event loop. Tests that use the fake engine store its port in
// the defaults before they build the view.
QList<qint64> visibleIDs(const ContentView &view)
{
    return idsOf(view.visibleImages());
}

} // namespace

// QObject has to stay the first base, since moc requires that of a class with several bases. The
// fixture is a private base, so its members serve the tests without becoming part of the test
// object's interface.
class VisiblePhotosTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    // Qt Test runs this pair around every test function and every data row. A view is a local of
    // its test, so it is destroyed before closeShell runs.
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    // Goes through the sources of the list in turn on one view, so each step also carries the
    // state left by the steps before it. Photos 1 and 2 share the group "a", 3 and 4 stand alone.
    void theListFollowsTheMode()
    {
        ContentView view(m_store.get(), m_connection.make());
        QList<ImageItem> photos{frame(1, QStringLiteral("a"), 2), frame(2, QStringLiteral("a"), 2), photo(3), photo(4)};
        for (ImageItem &p : photos)
            p.stars = 3;
        photos[3].stars = 0; // not suggested
        m_store->setImages(photos);
        QCOMPARE(visibleIDs(view), (QList<qint64>{1, 2, 3}));

        // The person's photos are in the store before any person is open, which shows that it is
        // the open id, and not the presence of photos, that switches the list.
        m_store->setPersonPhotos({photo(40)});
        view.setLayout(ContentView::Layout::faces);
        QCOMPARE(visibleIDs(view), (QList<qint64>{1, 2, 3})); // no person open: the filtered photos
        view.setOpenPersonID(9);
        QCOMPARE(visibleIDs(view), QList<qint64>{40});

        view.setLayout(ContentView::Layout::groups);
        QCOMPARE(visibleIDs(view), (QList<qint64>{1, 2}));
        // Opening a group does not narrow the list: it holds the same ids with a known group, with
        // an unknown one and with none.
        view.setOpenGroupID(QStringLiteral("a"));
        QCOMPARE(visibleIDs(view), (QList<qint64>{1, 2}));
        view.setOpenGroupID(QStringLiteral("gone"));
        QCOMPARE(visibleIDs(view), (QList<qint64>{1, 2})); // the whole grouped list

        // The groups layout and the open group "gone" are still set here, so the results 30 and 31
        // show that a search goes before the layout as well as the filter.
        m_store->setSearchResults({photo(30), photo(31)});
        view.setSearching(true);
        view.setFilter(ContentView::Filter::rejects); // has no effect on results
        QCOMPARE(visibleIDs(view), (QList<qint64>{30, 31}));
    }

    // Separates two promises: a read from inside a change handler gives the new list, while
    // visibleImagesChanged comes later and once for several changes made in the same turn.
    void aHandlerSeesTheNewListAtOnceAndViewsHearOncePerTurn()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setFilter(ContentView::Filter::all);
        m_store->setImages(ratedPhotos(5));
        QCOMPARE(view.visibleImages().size(), 5);
        QSignalSpy told(&view, &ContentView::visibleImagesChanged);
        // Starts at -1, a size no list can have, so a handler that never ran cannot pass for one
        // that saw an empty list.
        qsizetype seenByHandler = -1;
        connect(&view, &ContentView::minUserStarsChanged, this,
                [&] { seenByHandler = view.visibleImages().size(); });
        // One photo gets 4 stars from the user, so under the minimum of 3 set next the handler
        // should count exactly 1 of the five.
        m_store->editImages([](QList<ImageItem> &images) { images[0].userStars = 4; });
        view.setMinUserStars(3);
        view.setHideDuplicates(true);
        QCOMPARE(seenByHandler, 1);
        // No event loop has run since the spy was made, so the queued announcement cannot have
        // arrived yet.
        QCOMPARE(told.size(), 0);
        QVERIFY(told.wait(testing::hangGuardMs));
        QCOMPARE(told.size(), 1);
        // Gives a second announcement time to turn up, since the wait above returns at the first
        // one.
        QTest::qWait(20);
        QCOMPARE(told.size(), 1);
    }

    void handlersResetWhatTheyShould()
    {
        ContentView view(m_store.get(), m_connection.make());
        m_store->setImages(ratedPhotos(10));
        // Puts every value under test away from its reset state, so that a reset and a value left
        // alone can be told apart. It must run again before each change, because the change before
        // it has cleared some of them.
        const auto prime = [&] {
            view.setCursor(5);
            view.setSelection({1, 2});
            view.setSelectionAnchor(3);
            m_store->setStickyEditIDs({7});
        };
        prime();
        view.setFilter(ContentView::Filter::all);
        QCOMPARE(view.cursor(), 0);
        QVERIFY(view.selection().isEmpty());
        QVERIFY(!view.selectionAnchor());
        // Changing the filter itself leaves the sticky edits in place, unlike the rating minimum
        // below.
        QCOMPARE(m_store->stickyEditIDs(), QSet<qint64>{7});

        prime();
        view.setMinAIRating(2); // the other filters keep the selection and empty the sticky edits
        QCOMPARE(view.cursor(), 0);
        QCOMPARE(view.selection(), (QSet<qint64>{1, 2}));
        QVERIFY(m_store->stickyEditIDs().isEmpty());

        prime();
        // This change is made on the store and not on the view, yet it has to move the view's
        // cursor to 0 too.
        m_store->setLocationFilterFileIDs(QSet<qint64>{1});
        QCOMPARE(view.cursor(), 0);
        QCOMPARE(view.selection(), (QSet<qint64>{1, 2}));

        prime();
        view.setSearching(true);
        // Starting a search is the one change here that leaves the cursor where it was.
        QCOMPARE(view.cursor(), 5);
        QVERIFY(view.selection().isEmpty());

        prime();
        // Searching is still on from the step above, so the layout's reset is checked during a
        // search.
        view.setLayout(ContentView::Layout::faces);
        QCOMPARE(view.cursor(), 0);
        QVERIFY(view.selection().isEmpty());
    }

    // A layout change clears the open ids that do not belong to the new layout. openGroup sets
    // both a layout and an id, so that clearing must not take away the id it has just set.
    void aLayoutKeepsTheIdItsOperationSet()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.openGroup(QStringLiteral("g1"));
        QCOMPARE(view.layout(), ContentView::Layout::groups);
        QCOMPARE(view.openGroupID(), std::optional<QString>(QStringLiteral("g1")));
        // The person is opened while the layout is still groups. Going to faces then drops g1 and
        // keeps 3, and going on to grid drops 3 as well.
        view.setOpenPersonID(3);
        view.setLayout(ContentView::Layout::faces);
        QVERIFY(!view.openGroupID());
        QCOMPARE(view.openPersonID(), std::optional<qint64>(3)); // faces keeps an open person
        view.setLayout(ContentView::Layout::grid);
        QVERIFY(!view.openPersonID());

        view.openGroup(QString()); // ignored
        QCOMPARE(view.layout(), ContentView::Layout::grid);
    }

    // Pins the boundary with 100 photos loaded: cursor 69 asks for nothing, 70 asks for one page.
    // The other rows use 90, well past it, so that only the search, group or person can hold the
    // request back.
    void paging_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("pages");
        QTest::newRow("69 of 100 loads nothing") << 69 << "" << false;
        QTest::newRow("70 of 100 loads a page") << 70 << "" << true;
        QTest::newRow("not while searching") << 90 << "searching" << false;
        QTest::newRow("not with a group open") << 90 << "group" << false;
        QTest::newRow("not with a person open") << 90 << "person" << false;
    }
    void paging()
    {
        QFETCH(int, cursor);
        QFETCH(QString, state);
        QFETCH(bool, pages);
        // Declared before the view, so it is destroyed after it and is still there for as long as
        // the view can send requests.
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), fake.port());
        ContentView view(m_store.get(), m_connection.make());
        view.setFilter(ContentView::Filter::all);
        if (state == u"searching") {
            // The results are 100 photos as well, so cursor 90 lies inside the list in this row
            // too.
            m_store->setSearchResults(ratedPhotos(100));
            view.setSearching(true);
        } else if (state == u"group") {
            view.setOpenGroupID(QStringLiteral("g"));
        } else if (state == u"person") {
            view.setOpenPersonID(4);
        }
        m_store->setImages(ratedPhotos(100));
        // Set in every row, so a missing request cannot come from a store that believes it has
        // everything.
        m_store->setHasMoreImages(true);
        // The cursor moves last, once the state, the photos and the flag are in place, because
        // this move is what should ask for the page.
        view.setCursor(cursor);
        // A count of 0 means something only after the engine has been left time to receive a
        // request. The same pause lets a second, unwanted request show up in the rows that expect
        // 1.
        fake.waitForQuiet(150);
        QCOMPARE(fake.count("GET", QStringLiteral("api/images")), pages ? 1 : 0);
    }

    // A decision and a page change the filtered list row by row (only those rows are tested
    // again); it ends as the list worked out anew from the store's photos.
    void decisionsAndPagesAreFollowedRowByRow_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("hideDuplicates");
        QTest::newRow("suggested") << int(ContentView::Filter::survivors) << false;
        QTest::newRow("kept") << int(ContentView::Filter::kept) << false;
        QTest::newRow("all") << int(ContentView::Filter::all) << false;
        QTest::newRow("all, duplicates hidden") << int(ContentView::Filter::all) << true;
    }
    // Compares a view that has lived through a decision and a page with a new view over the same
    // store. The ids must match in order as well as in content.
    void decisionsAndPagesAreFollowedRowByRow()
    {
        QFETCH(int, filter);
        QFETCH(bool, hideDuplicates);
        // Makes photos with ids from first on: shoot(101, 20) adds 100 to each id. Multiples of 4
        // are kept and multiples of 7 are duplicates, so 28 and 112 are both and each filter has
        // rows to take and rows to leave.
        const auto shoot = [](qint64 first, int count) {
            QList<ImageItem> photos = ratedPhotos(count);
            for (ImageItem &p : photos) {
                p.id += first - 1;
                if (p.id % 4 == 0)
                    p.userDecision = QStringLiteral("keep");
                if (p.id % 7 == 0)
                    p.reasons = QStringLiteral("duplicate");
            }
            return photos;
        };
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply(shoot(101, 20))));
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), fake.port());
        const auto configure = [&](ContentView &view) {
            // The filter travels through the data table as an int and is turned back into the enum
            // here.
            view.setFilter(ContentView::Filter(filter));
            view.setHideDuplicates(hideDuplicates);
        };
        ContentView view(m_store.get(), m_connection.make());
        configure(view);
        m_store->setImages(shoot(1, 100));
        m_store->setHasMoreImages(true);
        // Reading the list builds it now, so the decision and the page below meet an existing list
        // to change.
        view.visibleImages();
        // A new view has no earlier list to carry on from, so its ids are the reference for the
        // row by row result. It must be configured like the first view.
        const auto worked = [&] {
            ContentView fresh(m_store.get(), m_connection.make());
            configure(fresh);
            return visibleIDs(fresh);
        };

        QSignalSpy told(&view, &ContentView::visibleImagesChanged);
        // Positions 2, 3 and 40 hold ids 3, 4 and 41. Id 3 had no decision, id 4 was kept as a
        // multiple of 4, and 41 is neither kept nor a duplicate.
        QList<ImageItem> decided{m_store->images().at(2), m_store->images().at(3), m_store->images().at(40)};
        decided[0].userDecision = QStringLiteral("keep");   // shown by Kept
        decided[1].userDecision = QStringLiteral("delete"); // hidden by Suggested and Kept
        decided[2].userStars = 4;                           // shown wherever it was
        m_store->applyUpdatedItems(decided);
        QCOMPARE(visibleIDs(view), worked());
        QVERIFY(told.wait());

        m_store->loadMoreImages();
        // The page comes from the fake engine, so the store grows from 100 to 120 only once the
        // event loop has run.
        QVERIFY(eventually([&] { return m_store->images().size() == 120; }));
        QCOMPARE(visibleIDs(view), worked());
        // The view must hold the store's own list data, not a copy of it. Any write that detached
        // either list would fail this even with equal contents.
        QVERIFY(view.visibleImages().photos()->isSharedWith(m_store->images()));
    }

    // The cursor itself may point past the end; only the clamped reading is held to the list. 25
    // reads as 0 in an empty list, not -1, and as 9 once ten photos are there, so the stored 25
    // was not overwritten in between.
    void clampedCursor()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setFilter(ContentView::Filter::all);
        view.setCursor(25);
        QCOMPARE(view.clampedCursor(), 0);
        m_store->setImages(ratedPhotos(10));
        QCOMPARE(view.clampedCursor(), 9);
        view.setClampedCursor(4);
        QCOMPARE(view.cursor(), 4);
    }

    void openingAPhotoTheFilterHides()
    {
        ContentView view(m_store.get(), m_connection.make());
        QList<ImageItem> photos = ratedPhotos(6);
        photos[4].stars = 0; // hidden by Suggested only
        photos[5].stars = 0;
        photos[5].userStars = 1;
        m_store->setImages(photos);
        view.setMinUserStars(0);

        view.openPhoto(photos[2]); // visible: cursor there
        QCOMPARE(view.cursor(), 2);
        QVERIFY(view.showLoupe());
        // The loupe has to be closed again, or the second opening would not change it and no
        // signal would be recorded.
        view.setShowLoupe(false);

        // Filter first (its handler puts the cursor at 0), then the cursor and the loupe.
        QList<QString> order;
        // Reads the filter at the moment of the signal, so each entry tells which filter was in
        // force when the cursor moved.
        const auto filterName = [&] { return ContentView::caseName(view.filter()); };
        connect(&view, &ContentView::cursorChanged, this,
                [&] { order << QStringLiteral("cursor %1 under %2").arg(view.cursor()).arg(filterName()); });
        connect(&view, &ContentView::showLoupeChanged, this, [&] { order << QStringLiteral("loupe"); });
        // The cursor stands at 2 from the first opening, so the reset to 0 is a real change and
        // gets recorded. Were the cursor set before the filter, that reset would undo it and leave
        // 0 in place of 4.
        view.openPhoto(photos[4]);
        QCOMPARE(view.filter(), ContentView::Filter::all);
        QCOMPARE(view.cursor(), 4);
        QCOMPARE(view.visibleImages().at(view.cursor()).id, photos[4].id);
        QCOMPARE(order, (QList<QString>{"cursor 0 under all", "cursor 4 under all", "loupe"}));
    }

    // Opening a photo relaxes the filter but not the other settings. The minimum of 2 user stars
    // stays, photo 2 remains hidden, and the loupe must not open on some other photo.
    void openingAPhotoOtherSettingsStillHide()
    {
        ContentView view(m_store.get(), m_connection.make());
        m_store->setImages(ratedPhotos(3));
        view.setMinUserStars(2);
        view.openPhoto(photo(2));
        QCOMPARE(view.filter(), ContentView::Filter::all);
        QVERIFY(!view.showLoupe());
        view.openPhoto(photo(99)); // not loaded at all
        QVERIFY(!view.showLoupe());
    }

    // The photo is in the library but not among the results, which hold only 50, so the search and
    // its text are dropped and the cursor counts in the library's list.
    void openingAPhotoEndsASearchThatLacksIt()
    {
        ContentView view(m_store.get(), m_connection.make());
        m_store->setImages(ratedPhotos(3));
        m_store->setSearchResults({photo(50)});
        view.setSearchText(QStringLiteral("red"));
        view.setSearching(true);
        view.openPhoto(m_store->images().at(1));
        QVERIFY(!view.searching());
        QVERIFY(view.searchText().isEmpty());
        QCOMPARE(view.cursor(), 1);
        QVERIFY(view.showLoupe());
    }

    void largeGroupsAreBuiltOffTheUIThread()
    {
        ContentView view(m_store.get(), m_connection.make());
        // Integer division pairs the ids: 1 and 2 give c1, 3 and 4 give c2. The names follow the
        // ids, so a later call continues the numbering.
        const auto pairs = [](qint64 first, qsizetype count) {
            QList<ImageItem> photos;
            for (qint64 id = first; id < first + count; ++id)
                photos.append(frame(id, QStringLiteral("c%1").arg((id + 1) / 2), 2));
            return photos;
        };
        const qsizetype large = ContentView::groupsOffThreadFrom;
        m_store->setImages(pairs(1, large));
        view.setLayout(ContentView::Layout::groups);
        QCOMPARE(view.visibleImages().size(), large); // the first groups at once

        // A page comes in: the groups shown so far stay until the new ones are built.
        QSignalSpy told(&view, &ContentView::visibleImagesChanged);
        m_store->editImages([&](QList<ImageItem> &images) { images.append(pairs(large + 1, 100)); });
        // Read before the event loop runs, so the new groups cannot have been delivered yet and
        // the old size must still stand.
        QCOMPARE(view.visibleImages().size(), large);
        QVERIFY(eventually([&] { return view.visibleImages().size() == large + 100; }));
        QVERIFY(m_store->groupsCached());
        QVERIFY(told.size() >= 1);
    }

    // Starts from a view and store full of other settings, so that each value checked afterwards
    // had to be changed by applying the collection, apart from the ones said to stay.
    void applyingASmartCollection()
    {
        ContentView view(m_store.get(), m_connection.make());
        m_store->setSelectedCollectionID(12);
        view.setLayout(ContentView::Layout::groups);
        view.setMatchMode(ContentView::FilterMatch::any);
        view.setHideDuplicates(true);
        m_store->setSelectedPeople({1});
        m_store->setPeopleFilterFileIDs(QSet<qint64>{1});
        m_store->setSelectedPlaces({QStringLiteral("1.00,2.00")});
        m_store->setLocationFilterFileIDs(QSet<qint64>{1});
        m_store->setDuplicatesActive(true);

        // When the collection is left, the smart collection is already active: no scope filters.
        bool activeWhenLeft = false;
        // The handler runs while the selected collection is being cleared, so it records the order
        // of the two steps and not just their end state.
        connect(m_store.get(), &LibraryStore::selectedCollectionIDChanged, this,
                [&] { activeWhenLeft = m_store->activeSmartCollectionID() == 8; });
        int loads = 0;
        // Counts the times loading begins; the end of a load adds 0.
        connect(&view, &ContentView::loadingFiltersChanged, this, [&] { loads += view.loadingFilters() ? 1 : 0; });

        SmartCollection smart;
        smart.id = 8;
        smart.show = QStringLiteral("toDelete");
        smart.minAi = 4;
        smart.minUser = 2;
        smart.search = QStringLiteral(" \t ");
        view.applySmartCollection(smart);
        QVERIFY(activeWhenLeft);
        QCOMPARE(loads, 0);
        QVERIFY(!m_store->selectedCollectionID());
        QVERIFY(!m_store->duplicatesActive());
        QCOMPARE(view.layout(), ContentView::Layout::grid);
        QCOMPARE(view.filter(), ContentView::Filter::rejects);
        QCOMPARE(view.minAIRating(), 4.0);
        QCOMPARE(view.minUserStars(), 2.0);
        QCOMPARE(view.matchMode(), ContentView::FilterMatch::all);
        QVERIFY(view.hideDuplicates()); // left as it was
        QVERIFY(m_store->selectedPeople().isEmpty());
        QVERIFY(!m_store->peopleFilterFileIDs());
        QVERIFY(!m_store->locationFilterFileIDs());
        QVERIFY(!view.searching());
        QVERIFY(view.searchText().isEmpty());
        // Any other space is no search either: the collection's Export… takes the whole filtered
        // library then, as the window shows it.
        smart.search = QStringLiteral(" \u00A0\u3000 ");
        // The text holds a no-break space and an ideographic space, which a trim that knew only
        // ASCII would leave behind as a search.
        view.applySmartCollection(smart);
        QVERIFY(!view.searching());
        QVERIFY(view.searchText().isEmpty());

        // A show value that is not known falls back to all, here from the rejects set by the
        // earlier calls. The search loses its outer spaces and keeps the one between the words.
        smart.show = QStringLiteral("unknown");
        smart.search = QStringLiteral("  red car ");
        view.applySmartCollection(smart);
        QCOMPARE(view.filter(), ContentView::Filter::all);
        QVERIFY(view.searching());
        QCOMPARE(view.searchText(), QStringLiteral("red car"));
    }
};

KORIMBEL_TEST_MAIN(VisiblePhotosTest)
#include "tst_visiblephotos.moc"
