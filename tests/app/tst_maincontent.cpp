// The main content switch: which page is in front, the opened group and person pages, and pages
// that keep their state while the list under them changes.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/GroupDetail.h"
#include "app/GroupHeader.h"
#include "app/MainContent.h"
#include "app/PersonDetail.h"
#include "store/LibraryStore.h"
#include "views/browse/GroupsListView.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/duplicates/DuplicateReviewView.h"
#include "views/faces/FacesView.h"
#include "views/faces/PersonHeader.h"
#include "views/library/LockedCollectionView.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QToolButton>

using namespace testing;

using Page = MainContent::Page;
using Layout = ContentView::Layout;

namespace {

// Two groups ("a": three frames, "b": two) among single photos, all of them suggested.
QList<ImageItem> groupedPhotos()
{
    // The third argument of each frame is the size of its group, 3 for "a" and 2 for "b"; keep it
    // equal to the number of frames listed under that name when adding or removing one.
    QList<ImageItem> photos{frame(1, QStringLiteral("a"), 3), frame(2, QStringLiteral("a"), 3),
                            frame(3, QStringLiteral("a"), 3), photo(4),
                            frame(5, QStringLiteral("b"), 2), frame(6, QStringLiteral("b"), 2)};
    for (ImageItem &p : photos)
        p.stars = 3;
    return photos;
}

// The count is fixed at 2, the same number of photos that anOpenedPerson puts in the store, so its
// header check depends on the two staying equal.
Person person(qint64 id, const QString &name)
{
    Person p;
    p.id = id;
    p.name = name;
    p.count = 2;
    return p;
}

// The lock state is optional so that a test can tell three cases apart: no value at all, false and
// true.
PhotoCollection lockableCollection(qint64 id, std::optional<bool> locked)
{
    PhotoCollection c;
    c.id = id;
    c.name = QStringLiteral("Trip %1").arg(id);
    c.locked = locked;
    return c;
}

} // namespace

// The fixture base supplies the store and the connection that the tests build their views on.
// QObject has to stay the first base, because moc requires it.
class MainContentTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every test function and also around every data row, so
    // a table of six rows opens and closes the shell six times.
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    // The order of the first four rows matters: they share one situation, and each row switches
    // off the flag that won the row before, so the next page in the order of precedence must come
    // forward.
    void precedence_data()
    {
        QTest::addColumn<MainContent::Situation>("situation");
        QTest::addColumn<Page>("expected");
        // Gives a situation with only the layout set. Starting from a new one for each layout
        // keeps flags of the earlier rows from leaking into the later ones.
        auto situation = [](Layout layout) {
            MainContent::Situation s;
            s.layout = layout;
            return s;
        };
        MainContent::Situation s = situation(Layout::grid);
        // All four flags are on at once, so the first row proves a real precedence. With
        // duplicatesActive then cleared, locked, showLoupe and searching are still set, and the
        // lock prompt has to beat the other two.
        s.duplicatesActive = s.locked = s.showLoupe = s.searching = true;
        QTest::newRow("duplicates over everything, the loupe too") << s << Page::duplicateReview;
        s.duplicatesActive = false;
        QTest::newRow("a lock over the loupe and the search") << s << Page::lockPrompt;
        s.locked = false;
        QTest::newRow("the loupe over the search") << s << Page::loupe;
        s.showLoupe = false;
        QTest::newRow("search over the layout") << s << Page::search;

        s = situation(Layout::groups);
        s.openGroupFound = true;
        QTest::newRow("opened group") << s << Page::openedGroup;
        s.openGroupFound = false;
        QTest::newRow("a group that is gone: the list") << s << Page::groupsList;
        s = situation(Layout::faces);
        s.openPersonFound = true;
        QTest::newRow("opened person") << s << Page::openedPerson;
        s.openPersonFound = false;
        QTest::newRow("a person who is gone: the people grid") << s << Page::peopleGrid;
        s = situation(Layout::grid);
        s.openGroupFound = s.openPersonFound = true; // only their own layouts open them
        QTest::newRow("grid") << s << Page::grid;
        QTest::newRow("cull") << situation(Layout::cull) << Page::reviewer;
    }

    void precedence()
    {
        QFETCH(MainContent::Situation, situation);
        QFETCH(Page, expected);
        // The choice is made from the situation alone, without an instance, so the order of
        // precedence is tested here without building a page.
        QCOMPARE(MainContent::choose(situation), expected);
    }

    // The test puts a single collection in the store, with id 7. The window is locked out only
    // when that one is selected, its lock value is true and it has not been unlocked; each other
    // row breaks one of these conditions.
    void lockedCollection_data()
    {
        QTest::addColumn<std::optional<qint64>>("selected");
        QTest::addColumn<std::optional<bool>>("locked");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<bool>("lockedOut");
        QTest::newRow("all photos") << std::optional<qint64>() << std::optional<bool>(true) << false << false;
        QTest::newRow("unknown collection") << std::optional<qint64>(99) << std::optional<bool>(true) << false << false;
        QTest::newRow("locked absent") << std::optional<qint64>(7) << std::optional<bool>() << false << false;
        QTest::newRow("not locked") << std::optional<qint64>(7) << std::optional<bool>(false) << false << false;
        QTest::newRow("locked") << std::optional<qint64>(7) << std::optional<bool>(true) << false << true;
        QTest::newRow("locked, unlocked") << std::optional<qint64>(7) << std::optional<bool>(true) << true << false;
    }

    void lockedCollection()
    {
        QFETCH(std::optional<qint64>, selected);
        QFETCH(std::optional<bool>, locked);
        QFETCH(bool, unlocked);
        QFETCH(bool, lockedOut);
        ContentView view(m_store.get(), m_connection.make());
        m_store->setCollections({lockableCollection(7, locked)});
        if (unlocked)
            m_store->setUnlockedCollections({7});
        m_store->setSelectedCollectionID(selected);
        // The view was built before the collections and the selection were set, so its answer has
        // to follow the store's present state and not what it found when constructed.
        QCOMPARE(view.lockedCollection().has_value(), lockedOut);
    }

    void theLockScreenShowsInEveryLayoutUntilUnlocked()
    {
        // Declared before the content that is given its address: locals are destroyed in reverse
        // order, so the content goes first and never outlives the view.
        ContentView view(m_store.get(), m_connection.make());
        MainContent content(m_store.get(), &view);
        m_store->setCollections({lockableCollection(7, true)});
        m_store->setSelectedCollectionID(7);
        QCOMPARE(content.page(), Page::lockPrompt);
        QCOMPARE(content.pageAs<LockedCollectionView>()->collection().id, 7);
        // The search and the layout change behind the prompt without moving it, but they are not
        // lost: once 7 is unlocked the search comes up, ahead of the groups layout.
        view.setSearching(true);
        view.setLayout(Layout::groups);
        QCOMPARE(content.page(), Page::lockPrompt);
        m_store->setUnlockedCollections({7});
        QCOMPARE(content.page(), Page::search);
    }

    // A seeded random walk over what decides the lock screen (the scope, the collections, the ones
    // opened this session, the duplicate review) and what the list would show under it (a search,
    // the layout): after every step the lock screen is in front exactly when the window shows no
    // photo, and otherwise the list is the one the window would show without any lock.
    void theLockScreenAndTheShownPhotosAgree()
    {
        // Four photos in the library and one search result make the lists differ in length, so a
        // count of 0, 1 or 4 tells which of them the view is showing.
        m_store->setImages(ratedPhotos(4));
        m_store->setSearchResults(PhotoList({photo(2)}));
        // Fixed seeds make a failing walk repeatable. Forty seeds of thirty steps give 1200
        // checked states.
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QRandomGenerator random(seed);
            ContentView view(m_store.get(), m_connection.make());
            MainContent content(m_store.get(), &view);
            // The search flag and the layout belong to the view, which is new for each seed. The
            // selection, the unlocked set and the duplicate review live in the store, which
            // outlasts the seed, so they are put back by hand.
            m_store->setSelectedCollectionID(std::nullopt);
            m_store->setUnlockedCollections({});
            m_store->setDuplicatesActive(false);
            QStringList steps;
            for (int step = 0; step < 30; ++step) {
                // The draw is 0 to 5, and the default case takes the 5, so a layout change is as
                // likely as each of the other steps.
                switch (random.bounded(6)) {
                case 0: {
                    const int pick = random.bounded(3);
                    // A pick of 0 selects no collection, 1 selects collection 7 and 2 selects
                    // collection 8.
                    m_store->setSelectedCollectionID(pick == 0 ? std::nullopt : std::optional<qint64>(pick == 1 ? 7 : 8));
                    steps << QStringLiteral("select %1").arg(pick);
                    break;
                }
                case 1: {
                    const bool locked = random.bounded(2) == 1;
                    // Only 7 is ever locked. Collection 8 is the control: selecting it must never
                    // bring up the prompt.
                    m_store->setCollections({lockableCollection(7, locked), lockableCollection(8, false)});
                    steps << QStringLiteral("7 locked %1").arg(locked);
                    break;
                }
                case 2: {
                    const bool open = random.bounded(2) == 1;
                    m_store->setUnlockedCollections(open ? QSet<qint64>{7} : QSet<qint64>{});
                    steps << QStringLiteral("7 open %1").arg(open);
                    break;
                }
                case 3:
                    view.setSearching(!view.searching());
                    steps << QStringLiteral("searching %1").arg(view.searching());
                    break;
                case 4:
                    m_store->setDuplicatesActive(!m_store->duplicatesActive());
                    steps << QStringLiteral("duplicates %1").arg(m_store->duplicatesActive());
                    break;
                default: {
                    // Only grid and cull are drawn, so the expected count below needs no case for
                    // opened groups or people.
                    const Layout layout = random.bounded(2) == 0 ? Layout::grid : Layout::cull;
                    view.setLayout(layout);
                    steps << QStringLiteral("layout %1").arg(int(layout));
                    break;
                }
                }
                const bool prompt = content.page() == Page::lockPrompt;
                // The prompt comes first because it hides everything: a locked scope expects 0
                // photos even while a search is on. Without it, a search expects its 1 result and
                // otherwise all 4 photos count.
                const qsizetype expected = prompt ? 0 : view.searching() ? 1 : m_store->images().size();
                const QString trail = QStringLiteral("seed %1: %2").arg(seed).arg(steps.join(QStringLiteral(", ")));
                // Checked on every step, even during the duplicate review, where the page is the
                // review and the view must therefore deny the prompt as well, whatever collection
                // is selected.
                QVERIFY2(prompt == view.showsLockPrompt(), qPrintable(trail));
                if (m_store->duplicatesActive())
                    continue; // the review shows its own groups
                QVERIFY2(view.visibleImages().size() == expected, qPrintable(trail));
                QVERIFY2(prompt == (view.lockedCollection().has_value()), qPrintable(trail));
            }
        }
    }

    void theDuplicateReviewCoversTheLoupeWhichKeepsItsValue()
    {
        m_store->setImages(ratedPhotos(3));
        ContentView view(m_store.get(), m_connection.make());
        MainContent content(m_store.get(), &view);
        view.setShowLoupe(true);
        QVERIFY(content.loupe());
        m_store->setDuplicatesActive(true);
        QVERIFY(content.pageAs<DuplicateReviewView>());
        // The flag stays set while the review is in front, which is why ending the review brings
        // the loupe back without setting it again.
        QVERIFY(view.showLoupe());
        m_store->setDuplicatesActive(false);
        QVERIFY(content.loupe());
    }

    void anOpenedGroupAndItsHeader()
    {
        m_store->setImages(groupedPhotos());
        ContentView view(m_store.get(), m_connection.make());
        MainContent content(m_store.get(), &view);
        view.setLayout(Layout::groups);
        QCOMPARE(content.page(), Page::groupsList);

        view.selectGroup(QStringLiteral("a"));
        QCOMPARE(view.cursor(), 0);
        auto *detail = content.pageAs<GroupDetail>();
        QVERIFY(detail);
        QCOMPARE(idsOf(detail->grid()->items()), (QList<qint64>{1, 2, 3}));
        GroupHeader *header = detail->header();
        // The kind word is taken from the header's own group, so this check holds whichever kind
        // the store gave the frames; groupTitles checks the exact wording.
        QCOMPARE(header->titleLabel()->text(), GroupHeader::kindWord(header->group().kind) + " group · 3 photos");
        QVERIFY(!header->showsBookmarked());
        // The content is never shown in this test, so isVisible would be false whatever the header
        // decided. isHidden tells the button's own state.
        QVERIFY(header->goToBookmarkButton()->isHidden());

        // Bookmark a, open b: the jump is offered and opens a with the cursor at 0.
        header->bookmarkButton()->click();
        QCOMPARE(m_store->bookmarkedGroupID(), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(header->showsBookmarked());
        QVERIFY(header->goToBookmarkButton()->isHidden());
        view.selectGroup(QStringLiteral("b"));
        // Fetched again after each change of group, because another group gets another page and
        // the earlier pointer is then stale.
        detail = content.pageAs<GroupDetail>();
        QCOMPARE(detail->header()->group().id, QStringLiteral("b"));
        QVERIFY(!detail->header()->goToBookmarkButton()->isHidden());
        // Moves the cursor off 0 first, so that finding it at 0 after the jump proves the jump
        // reset it.
        view.setCursor(1);
        detail->header()->goToBookmarkButton()->click();
        QCOMPARE(view.openGroupID(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(view.cursor(), 0);

        // Pressing the filled bookmark on a removes it.
        detail = content.pageAs<GroupDetail>();
        detail->header()->bookmarkButton()->click();
        QCOMPARE(m_store->bookmarkedGroupID(), std::nullopt);
        QVERIFY(!detail->header()->showsBookmarked());

        // A bookmark on a group that is gone offers no jump.
        m_store->setBookmarkedGroupID(QStringLiteral("gone"));
        QVERIFY(detail->header()->goToBookmarkButton()->isHidden());

        // "Groups" goes back to the list, scrolled to the group just left.
        view.setCursor(2);
        // The cursor stands at 2, the last frame of "a", before this click, so the 0 expected
        // below can only come from leaving the group.
        detail->header()->backButton()->click();
        QCOMPARE(view.openGroupID(), std::nullopt);
        QCOMPARE(view.lastReviewedGroupID(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(view.cursor(), 0);
        auto *list = content.pageAs<GroupsListView>();
        QVERIFY(list);
        QCOMPARE(list->scrollTo(), std::optional<QString>(QStringLiteral("a")));
    }

    void groupTitles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("burst") << int(GroupKind::burst) << QStringLiteral("Burst group · 2 photos");
        QTest::newRow("identical") << int(GroupKind::identical) << QStringLiteral("Identical group · 2 photos");
        QTest::newRow("near") << int(GroupKind::nearIdentical) << QStringLiteral("Near-identical group · 2 photos");
    }

    void groupTitles()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        // Built by hand, so each kind can be tested without photos that the store would have to
        // group that way. Two members give the "2 photos" of the titles.
        PhotoGroup group;
        group.id = QStringLiteral("g");
        group.kind = GroupKind(kind);
        group.members = PhotoRowList::of(QList<ImageItem>{photo(1), photo(2)});
        QCOMPARE(GroupHeader::title(group), title);
    }

    // A page is new only when its group changes; a group that leaves the store gives way to the
    // list while the window keeps its id.
    void aGroupPageIsBuiltOncePerGroup()
    {
        m_store->setImages(groupedPhotos());
        ContentView view(m_store.get(), m_connection.make());
        MainContent content(m_store.get(), &view);
        view.setLayout(Layout::groups);
        view.selectGroup(QStringLiteral("a"));
        // A QPointer turns null when its object is destroyed, which is how the test later sees
        // that the old page is really gone.
        QPointer<GroupDetail> page = content.pageAs<GroupDetail>();
        QVERIFY(page);

        // Index 1 holds the photo with id 2, the one the wait below looks for.
        ImageItem kept = groupedPhotos().at(1);
        kept.userDecision = QStringLiteral("keep");
        m_store->applyUpdatedItems({kept}); // as the engine's answer to a decision
        // The grid may take up the change later, so the test polls. If photo 2 is not in the list
        // the answer is false and the wait goes on.
        QVERIFY(eventually([&] {
            for (const ImageItem &item : page->grid()->items()) {
                if (item.id == 2)
                    return item.userDecision == QStringLiteral("keep");
            }
            return false;
        }));
        QCOMPARE(content.pageAs<GroupDetail>(), page.data());

        // Under the loupe the page stays and comes back as it was.
        view.setLoupe(true);
        QVERIFY(content.loupe());
        view.setLoupe(false);
        QCOMPARE(content.pageAs<GroupDetail>(), page.data());

        view.selectGroup(QStringLiteral("b"));
        QVERIFY(content.pageAs<GroupDetail>() != page.data());
        // Objects released with deleteLater are destroyed only when their DeferredDelete event is
        // handled. The test sends those events itself, so that the check for the old page does not
        // depend on an event loop running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.isNull());

        m_store->setImages(ratedPhotos(3)); // every group is gone
        QVERIFY(eventually([&] { return content.page() == Page::groupsList; }));
        QCOMPARE(view.openGroupID(), std::optional<QString>(QStringLiteral("b")));
    }

    void anOpenedPerson()
    {
        m_store->setPersons({person(5, QStringLiteral("Ada")), person(6, QStringLiteral("Bo"))});
        m_store->setPersonPhotos({photo(40), photo(41)});
        ContentView view(m_store.get(), m_connection.make());
        // Set well away from the 170 expected below, so that a person's grid following the
        // window's photo size would be noticed.
        view.setTileSize(300);
        MainContent content(m_store.get(), &view);
        view.setLayout(Layout::faces);
        QVERIFY(content.pageAs<FacesView>());

        view.setOpenPersonID(6);
        auto *detail = content.pageAs<PersonDetail>();
        QVERIFY(detail);
        QCOMPARE(detail->header()->person().name, QStringLiteral("Bo"));
        QCOMPARE(detail->header()->photoCount(), 2);
        QCOMPARE(detail->grid()->tileSize(), 170.0); // whatever the photo size
        QVERIFY(eventually([&] { return detail->grid()->items().size() == 2; }));

        detail->header()->backButton()->click();
        QCOMPARE(view.openPersonID(), std::nullopt);
        QVERIFY(content.pageAs<FacesView>());

        // A person merged away leaves the people grid, although the id stays.
        view.setOpenPersonID(6);
        QVERIFY(content.pageAs<PersonDetail>());
        // The new list lacks person 6, so the page falls back to the people grid. Unlike the back
        // button, which clears the id, this leaves it set.
        m_store->setPersons({person(5, QStringLiteral("Ada"))});
        QVERIFY(content.pageAs<FacesView>());
        QCOMPARE(view.openPersonID(), std::optional<qint64>(6));
    }

    // A follow cycle brings a new list: the grid is the same widget, scrolled where it was, with
    // the same selection.
    void aGridKeepsItsScrollAndSelectionOnANewList()
    {
        // Enough photos to overflow a window 600 high, so that there is something to scroll.
        m_store->setImages(ratedPhotos(300));
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(Layout::grid);
        MainContent content(m_store.get(), &view);
        content.resize(900, 600);
        content.show();
        // The scroll range depends on a laid out window, so the test waits until it is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        OverviewView *grid = content.grid();
        QCOMPARE(content.currentWidget(), grid);
        QVERIFY(eventually([&] { return grid->items().size() == 300; }));
        // Centring still under way could move the view after the test has scrolled it, so it has
        // to finish first.
        QVERIFY(eventually([&] { return !grid->centringOnAppearance(); }));
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        const int scrolled = grid->verticalScrollBar()->value();
        // Guards the comparison at the end: with no scroll range both values would be 0 and the
        // test would pass without proving anything.
        QVERIFY(scrolled > 0);
        view.setSelection({120, 121});

        m_store->editImages([](QList<ImageItem> &images) {
            for (ImageItem &p : images)
                p.sharpness = 0.5;
        });
        // Waits until the grid holds the new list; comparing the scroll position earlier would
        // only look at the old one. value(0) gives a default item if the list is empty for a
        // moment, where at(0) would assert.
        QVERIFY(eventually([&] { return grid->items().value(0).sharpness == 0.5; }));
        QCOMPARE(content.currentWidget(), grid);
        QCOMPARE(grid->verticalScrollBar()->value(), scrolled);
        QCOMPARE(view.selection(), (QSet<qint64>{120, 121}));
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included after it;
// without that include its meta-object would be undefined at link time.
KORIMBEL_TEST_MAIN(MainContentTest)
#include "tst_maincontent.moc"
