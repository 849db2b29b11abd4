/*
 * Decides which page fills the main area and swaps pages as the store and the content view change.
 * Signals lead to refresh(), which condenses the current state into a key through wantedKey() and
 * choose(), and does nothing if the key is unchanged. The grid, reviewer and search pages are
 * created once and reused, while the others are built on demand, tracked in m_built and discarded
 * when left. A built page covered by the loupe is parked in m_under with its key, so it can return
 * as it was. New rows for a page that stays go through feed().
 */
#include "app/MainContent.h"

#include "app/GroupDetail.h"
#include "app/PersonDetail.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/browse/GroupsListView.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/common/EmptyStateView.h"
#include "views/duplicates/DuplicateReviewView.h"
#include "views/faces/FacesView.h"
#include "views/library/LockedCollectionView.h"

#include <QPushButton>

namespace {

// Photos per page of the reviewer.
constexpr int reviewerPerPage = 3;

// These pages are made in the constructor and must not be discarded; refresh() keeps them out of
// m_built for that reason. Any other page has to have a case in build().
bool lasts(MainContent::Page page)
{
    return page == MainContent::Page::grid || page == MainContent::Page::reviewer || page == MainContent::Page::search;
}

} // namespace

// The order of the tests is the precedence. With a locked collection, an open loupe and a search
// all set, the lock prompt wins, so neither the loupe nor the results appear over it.
MainContent::Page MainContent::choose(const Situation &s)
{
    using Layout = ContentView::Layout;
    if (s.duplicatesActive)
        return Page::duplicateReview;
    if (s.locked)
        return Page::lockPrompt;
    if (s.showLoupe)
        return Page::loupe;
    if (s.searching)
        return Page::search;
    // The people grid is not the photo list: it shows its own state.
    if (s.layout != Layout::faces && s.listFailed)
        return Page::listFailure;
    // Tested after the failure, so a retry that is pending while the error is still set keeps the
    // failure page.
    if (s.layout != Layout::faces && s.listLoading)
        return Page::listLoading;
    // An open group id whose group is no longer found falls back to the list; people work the same
    // way below.
    if (s.layout == Layout::groups)
        return s.openGroupFound ? Page::openedGroup : Page::groupsList;
    if (s.layout == Layout::faces)
        return s.openPersonFound ? Page::openedPerson : Page::peopleGrid;
    if (s.layout == Layout::grid)
        return Page::grid;
    return Page::reviewer;
}

MainContent::MainContent(LibraryStore *store, ContentView *content, QWidget *parent)
    : QStackedWidget(parent), m_store(store), m_content(content),
      m_grid(new OverviewView(store, CullBindings::of(content), this)),
      m_reviewer(new ReviewerView(store, CullBindings::of(content), this)),
      m_results(new SearchResultsView(store, content, this))
{
    setObjectName(QStringLiteral("mainContent"));
    addWidget(m_reviewer);
    addWidget(m_grid);
    addWidget(m_results);

    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setLoupe(true); });
    m_reviewer->setPerPage(reviewerPerPage);
    m_reviewer->setOnPreview([content] { content->setLoupe(true); });
    // At either end of the list the arrows simply stay.
    m_reviewer->setOnBoundary([](int) { return false; });
    connect(content, &ContentView::tileSizeChanged, m_grid, [this] { m_grid->setTileSize(m_content->tileSize()); });

    // The braced list deduces one type for all its entries, so a signal with different parameters
    // needs a connect of its own. Extra signals cost little, since refresh() returns when the key
    // has not changed.
    for (auto changed : {&ContentView::showLoupeChanged, &ContentView::searchingChanged, &ContentView::layoutChanged,
                         &ContentView::openGroupIDChanged, &ContentView::openPersonIDChanged})
        connect(content, changed, this, &MainContent::refresh);
    for (auto changed : {&LibraryStore::duplicatesActiveChanged, &LibraryStore::selectedCollectionIDChanged,
                         &LibraryStore::collectionsChanged, &LibraryStore::unlockedCollectionsChanged,
                         &LibraryStore::personsChanged, &LibraryStore::imagesLoadErrorChanged,
                         &LibraryStore::imagesPendingChanged})
        connect(store, changed, this, &MainContent::refresh);
    // New rows often leave the key as it is, and refresh() alone would then return without passing
    // them on.
    connect(content, &ContentView::visibleImagesChanged, this, &MainContent::itemsDidChange);
    // The health monitor knows when the engine answers again: thumbnails that failed meanwhile
    // are asked for again.
    connect(store, &LibraryStore::engineAnswered, &ThumbnailLoader::shared(), &ThumbnailLoader::retryUnreached);
    // Pictures of photos that left the catalog are never shown again, whatever comes later.
    connect(store, &LibraryStore::photosLeftCatalog, &ThumbnailLoader::shared(), &ThumbnailLoader::forgetPhotos);
    refresh();
}

// Null unless the loupe is the page shown now.
LoupeView *MainContent::loupe() const
{
    return m_key.page == Page::loupe ? qobject_cast<LoupeView *>(currentWidget()) : nullptr;
}

// The out parameters hand the records found here to build(). The key holds just their ids, so a
// group or person whose other details change does not count as a new page.
MainContent::Key MainContent::wantedKey(std::optional<PhotoGroup> &group, std::optional<Person> &person,
                                        std::optional<PhotoCollection> &collection) const
{
    Situation s;
    s.duplicatesActive = m_store->duplicatesActive();
    collection = m_content->lockedCollection();
    s.locked = collection.has_value();
    s.showLoupe = m_content->showLoupe();
    s.searching = m_content->searching();
    s.layout = m_content->layout();
    // Looked up in the matching layout alone, so an id left over from another layout has no
    // effect.
    if (s.layout == ContentView::Layout::groups && m_content->openGroupID())
        group = m_store->group(*m_content->openGroupID());
    if (s.layout == ContentView::Layout::faces && m_content->openPersonID()) {
        for (const Person &candidate : m_store->persons()) {
            if (candidate.id == *m_content->openPersonID()) {
                person = candidate;
                break;
            }
        }
    }
    s.openGroupFound = group.has_value();
    s.openPersonFound = person.has_value();
    s.listFailed = m_store->imagesLoadError().has_value();
    // A reload with rows already visible is not a loading page: pending with 40 rows gives false,
    // pending with none gives true.
    s.listLoading = m_store->imagesPending() && m_content->visibleImages().isEmpty();

    Key key;
    key.page = choose(s);
    // choose() returns these pages only when the matching record was found, which is what allows
    // the dereferences.
    if (key.page == Page::openedGroup)
        key.groupID = group->id;
    else if (key.page == Page::openedPerson)
        key.personID = person->id;
    else if (key.page == Page::lockPrompt)
        key.collectionID = collection->id;
    if (key.page == Page::loupe) {
        // What the loupe covers: the page that comes back when it closes.
        Situation below = s;
        // With the loupe over opened group "g1", choose() gives openedGroup once showLoupe is off,
        // and the key becomes loupe plus "g1". If that group disappears meanwhile, the key changes
        // and a new loupe is built.
        below.showLoupe = false;
        const Page under = choose(below);
        if (under == Page::openedGroup)
            key.groupID = group->id;
        else if (under == Page::openedPerson)
            key.personID = person->id;
    }
    return key;
}

void MainContent::refresh()
{
    std::optional<PhotoGroup> group;
    std::optional<Person> person;
    std::optional<PhotoCollection> collection;
    const Key wanted = wantedKey(group, person, collection);
    // The first call must go through even if the wanted key equals the initial m_key, because no
    // page has been set yet.
    if (m_started && wanted == m_key)
        return;
    m_started = true;

    const Key previous = m_key;
    QPointer<QWidget> previousBuilt = m_built;
    if (wanted.page == Page::loupe && previous.page != Page::loupe) {
        // The page under the loupe stays, so that closing the loupe finds it as it was.
        if (m_under)
            discard(m_under);
        // The built page moves from m_built to m_under, and clearing previousBuilt keeps the
        // discard below from deleting it. Over a lasting page m_under is null and the key alone is
        // kept.
        m_underKey = previous;
        m_under = previousBuilt;
        previousBuilt = nullptr;
    }

    const PhotoRowList items = m_content->visibleImages();
    QWidget *shown = nullptr;
    // The parked page returns only if its key still matches. If group "g1" was under the loupe and
    // has since gone, the groups list is built instead and the old detail is discarded further
    // down.
    if (wanted.page != Page::loupe && m_under && wanted == m_underKey) {
        shown = m_under;
        m_under = nullptr;
        m_built = shown;
        feed(wanted, shown, items);
    } else if (lasts(wanted.page)) {
        shown = wanted.page == Page::grid ? static_cast<QWidget *>(m_grid)
                : wanted.page == Page::reviewer ? static_cast<QWidget *>(m_reviewer)
                                                : m_results;
        // With m_built null, the next switch finds nothing to discard and the lasting page
        // survives.
        m_built = nullptr;
        feed(wanted, shown, items);
    } else {
        shown = build(wanted.page, group, person, collection);
        addWidget(shown);
        m_built = shown;
    }
    m_key = wanted;
    setCurrentWidget(shown);
    // Done after the new page is current: removing the current widget first would make the stack
    // show some other page in between.
    if (previousBuilt && previousBuilt != shown)
        discard(previousBuilt);
    if (wanted.page != Page::loupe && m_under) {
        discard(m_under);
        m_under = nullptr;
    }
    emit pageChanged();
}

// The caller must supply the record its page needs: the group for openedGroup, the person for
// openedPerson, the collection for lockPrompt. The new page is not yet in the stack; refresh()
// adds it.
QWidget *MainContent::build(Page page, const std::optional<PhotoGroup> &group, const std::optional<Person> &person,
                            const std::optional<PhotoCollection> &collection)
{
    ContentView *content = m_content;
    switch (page) {
    case Page::duplicateReview:
        return new DuplicateReviewView(m_store, this);
    case Page::lockPrompt:
        return new LockedCollectionView(m_store, *collection, this);
    case Page::loupe: {
        auto *loupe = new LoupeView(m_store, CullBindings::of(content), this);
        loupe->setItems(content->visibleImages());
        // Closing only changes the content view's state; its signal then brings refresh() round to
        // swap the page.
        loupe->setOnClose([content] { content->setLoupe(false); });
        return loupe;
    }
    case Page::openedGroup: {
        auto *detail = new GroupDetail(m_store, content, *group, this);
        // Focus given to the page goes to its grid.
        detail->setFocusProxy(detail->grid());
        return detail;
    }
    case Page::groupsList: {
        auto *list = new GroupsListView(m_store, CullBindings::of(content), this);
        list->setTileSize(content->tileSize());
        list->setOnPreview([content] { content->setLoupe(true); });
        list->setOnOpen([content](const QString &id) { content->selectGroup(id); });
        list->setItems(content->visibleImages());
        list->setScrollTo(content->lastReviewedGroupID());
        // The list is the context object, so the connection ends when the list is deleted.
        connect(content, &ContentView::tileSizeChanged, list, [list, content] { list->setTileSize(content->tileSize()); });
        return list;
    }
    case Page::openedPerson: {
        auto *detail = new PersonDetail(m_store, content, *person, this);
        detail->setFocusProxy(detail->grid());
        return detail;
    }
    case Page::peopleGrid: {
        auto *faces = new FacesView(m_store, this);
        faces->setOnOpen([content](const Person &chosen) { content->showPerson(chosen); });
        return faces;
    }
    case Page::listFailure:
        return buildListFailure();
    case Page::listLoading: {
        auto *loading = new EmptyStateView(QStringLiteral("hourglass"), QStringLiteral("Loading\u2026"), QString(), this);
        loading->setObjectName(QStringLiteral("photoListLoading"));
        return loading;
    }
    // refresh() takes the lasting pages from the members and does not ask for them here.
    case Page::search:
    case Page::grid:
    case Page::reviewer:
        break;
    }
    return new QWidget(this);
}

QWidget *MainContent::buildListFailure()
{
    LibraryStore *store = m_store;
    auto *failure = new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Couldn't load the photos."),
                                       store->imagesLoadError().value_or(QString()), this);
    failure->setObjectName(QStringLiteral("photoListFailure"));
    // The reason of the latest attempt: an automatic retry that fails again may tell another one.
    connect(store, &LibraryStore::imagesLoadErrorChanged, failure, [failure, store] {
        // When the error is cleared the old text simply stays; the same signal also runs
        // refresh(), which picks the next page.
        if (const std::optional<QString> &reason = store->imagesLoadError())
            failure->setDescription(*reason);
    });
    QPushButton *retry = failure->setAction(QStringLiteral("Try Again"));
    retry->setObjectName(QStringLiteral("tryAgain"));
    connect(retry, &QPushButton::clicked, store, [store] { store->retryFailedLists(true); });
    return failure;
}

// Brings an existing page up to date with the rows. The key says what the page shows, and it need
// not be the current one: the page under the loupe is fed with m_underKey.
void MainContent::feed(const Key &key, QWidget *page, const PhotoRowList &items)
{
    switch (key.page) {
    case Page::grid:
        m_grid->setItems(items);
        break;
    case Page::reviewer:
        m_reviewer->setItems(items);
        break;
    case Page::search:
        m_results->refresh();
        break;
    case Page::loupe:
        if (auto *loupe = qobject_cast<LoupeView *>(page))
            loupe->setItems(items);
        break;
    case Page::groupsList:
        if (auto *list = qobject_cast<GroupsListView *>(page))
            list->setItems(items);
        break;
    case Page::openedGroup:
        if (auto *detail = qobject_cast<GroupDetail *>(page)) {
            // The record is fetched again by id, so changes to the group arrive with the rows; if
            // it is gone, the page keeps what it had.
            if (const std::optional<PhotoGroup> group = m_store->group(key.groupID))
                detail->update(*group, items);
        }
        break;
    case Page::openedPerson:
        if (auto *detail = qobject_cast<PersonDetail *>(page)) {
            for (const Person &person : m_store->persons()) {
                if (person.id == key.personID) {
                    detail->update(person, items);
                    break;
                }
            }
        }
        break;
    case Page::duplicateReview:
    case Page::lockPrompt:
    case Page::peopleGrid:
    case Page::listFailure:
    case Page::listLoading:
        break;
    }
}

void MainContent::itemsDidChange()
{
    // A group or person that left the store gives way to its layout's list.
    const Key before = m_key;
    // Runs before any feeding because the rows may change the page itself: the first rows to
    // arrive turn listLoading into the grid, for instance. A changed key means refresh() has
    // already given the new page its rows, so the feed below is skipped.
    refresh();
    const PhotoRowList items = m_content->visibleImages();
    if (m_key == before)
        feed(m_key, currentWidget(), items);
    // The page under the loupe shows the same list when it comes back.
    if (m_under)
        feed(m_underKey, m_under, items);
}

void MainContent::discard(QWidget *page)
{
    // It may be the sender of the change (a back button, the loupe's own close key).
    removeWidget(page);
    // removeWidget() leaves the page a child of this widget, so it is hidden until the event loop
    // deletes it.
    page->hide();
    page->deleteLater();
}

#include "moc_MainContent.cpp"
