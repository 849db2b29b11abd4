// The visible photos pipeline: which list the window shows, the change handlers that reset the
// cursor and selection and keep the per-scope settings, paging, opening a photo, group or person
// from the inspector, and applying a smart collection.
#include "app/ContentView.h"

#include "app/FocusedPhoto.h"
#include "app/PhotoFilters.h"
#include "store/LibraryStore.h"
#include "store/SmartCollectionMatch.h"

#include <QTimer>

#include <algorithm>
#include <numeric>

// ---- The visible list ----

void ContentView::observeVisibleInputs()
{
    for (const auto signal : {&ContentView::searchingChanged, &ContentView::layoutChanged,
                              &ContentView::openGroupIDChanged, &ContentView::openPersonIDChanged,
                              &ContentView::filterChanged, &ContentView::minAIRatingChanged,
                              &ContentView::minUserStarsChanged, &ContentView::matchModeChanged,
                              &ContentView::hideDuplicatesChanged, &ContentView::onlyEditedChanged})
        connect(this, signal, this, &ContentView::markVisibleStale);
    // The locked-collection prompt shows no photos: what says whether it is up changes the list.
    for (const auto signal : {&LibraryStore::searchResultsChanged, &LibraryStore::personPhotosChanged,
                              &LibraryStore::peopleFilterFileIDsChanged, &LibraryStore::locationFilterFileIDsChanged,
                              &LibraryStore::stickyEditIDsChanged, &LibraryStore::selectedCollectionIDChanged,
                              &LibraryStore::collectionsChanged, &LibraryStore::unlockedCollectionsChanged,
                              &LibraryStore::duplicatesActiveChanged})
        connect(m_store, signal, this, &ContentView::markVisibleStale);
    // A decision or a page says which rows of the store's list it changed: the filtered list then
    // follows row by row instead of being worked out again.
    connect(m_store, &LibraryStore::imageRowsReplaced, this, [this](const QList<qsizetype> &rows) {
        m_replacedImageRows.append(rows);
        m_imagesEditAnnounced = true;
    });
    connect(m_store, &LibraryStore::imagesAppended, this, [this](qsizetype from) {
        if (m_imagesAppendedFrom < 0)
            m_imagesAppendedFrom = from;
        m_imagesEditAnnounced = true;
    });
    connect(m_store, &LibraryStore::imagesChanged, this, [this] {
        if (std::exchange(m_imagesEditAnnounced, false))
            noticeVisibleChange();
        else
            markVisibleStale();
    });
}

void ContentView::markVisibleStale()
{
    m_visibleStale = true;
    noticeVisibleChange();
}

void ContentView::noticeVisibleChange()
{
    if (m_visibleNoticePending)
        return;
    // However many inputs change in one turn, the views hear of it once.
    m_visibleNoticePending = true;
    QTimer::singleShot(0, this, [this] {
        m_visibleNoticePending = false;
        emit visibleImagesChanged();
    });
}

PhotoFilterSettings ContentView::filterSettings(Filter filter) const
{
    PhotoFilterSettings settings;
    settings.filter = filter;
    settings.minAIRating = m_minAIRating;
    settings.minUserStars = m_minUserStars;
    settings.matchMode = m_matchMode;
    settings.hideDuplicates = m_hideDuplicates;
    settings.onlyEdited = m_onlyEdited;
    settings.peopleFilterFileIDs = m_store->peopleFilterFileIDs();
    settings.locationFilterFileIDs = m_store->locationFilterFileIDs();
    settings.stickyEditIDs = m_store->stickyEditIDs();
    return settings;
}

const PhotoRowList &ContentView::visibleImages() const
{
    const bool edited = !m_replacedImageRows.isEmpty() || m_imagesAppendedFrom >= 0;
    if (!m_visibleStale && !edited)
        return m_visible;
    if (!m_visibleStale && m_visibleFilter) {
        followImageEdits();
        followFocus();
        return m_visible;
    }
    const bool wasGroups = m_visibleIsGroups;
    m_visibleStale = false;
    m_replacedImageRows.clear();
    m_imagesAppendedFrom = -1;
    m_visibleFilter.reset();
    m_visibleIsGroups = false;
    if (showsLockPrompt()) {
        // The prompt stands in for the photos: nothing of another scope may be counted or described.
        m_visible = PhotoRowList();
    } else if (m_searching) {
        m_visible = PhotoRowList::all(std::make_shared<const PhotoList>(m_store->searchResults()));
    } else if (m_layout == Layout::groups && !m_openGroupID && wasGroups && !m_store->groupsCached()
               && m_store->images().size() >= groupsOffThreadFrom) {
        // The groups of a large list are built off the UI thread (pages arriving one after another
        // would each stall it); the groups shown so far stay until the new ones are in.
        m_visibleIsGroups = true;
        if (m_groupsPreparedFor != m_store->imageListKey()) {
            m_groupsPreparedFor = m_store->imageListKey();
            prepareGroups();
        }
    } else if (m_layout == Layout::groups) {
        std::optional<PhotoGroup> open;
        if (m_openGroupID)
            open = m_store->group(*m_openGroupID);
        m_visible = open ? open->members : m_store->flattenedGroups();
        m_visibleIsGroups = !open;
    } else if (m_layout == Layout::faces && m_openPersonID) {
        m_visible = PhotoRowList::all(std::make_shared<const PhotoList>(m_store->personPhotos()));
    } else {
        // A copy of the store's list (a reference per block of photos) and the rows that pass.
        const PhotoList &images = m_store->images();
        m_visibleFilter = std::make_unique<PhotoFilter>(filterSettings(m_filter));
        const auto photos = std::make_shared<const PhotoList>(images);
        m_visible = m_visibleFilter->passesEverything() ? PhotoRowList::all(photos)
                                                         : PhotoRowList::ascending(photos, m_visibleFilter->rows(images));
    }
    followFocus();
    return m_visible;
}

void ContentView::followFocus() const
{
    // The list of another scope (the user picked it: the cursor went to its top) starts again with
    // the photo at the cursor.
    const std::optional<LoadedList::Key> &scope = m_store->loadedList().shownKey();
    const bool sameScope = scope && m_focusScope && scope->sameScope(*m_focusScope);
    if (!m_focusedID || !sameScope) {
        m_focusList = m_visible;
        m_focusScope = scope;
        m_focusedID = m_cursor >= 0 && m_cursor < m_visible.size() ? std::optional<qint64>(m_visible.factsAt(m_cursor).id)
                                                                   : std::nullopt;
        return;
    }
    const std::optional<qsizetype> row = FocusedPhoto::follow(*m_focusedID, m_cursor, m_focusList, m_visible);
    if (!row)
        return; // an empty list meanwhile (one on its way): the focus waits for the photos
    m_focusList = m_visible;
    m_focusedID = m_visible.factsAt(*row).id;
    if (*row == m_cursor)
        return;
    m_cursor = int(*row);
    // Readers hear of it once the change that moved it is over.
    if (m_cursorNoticePending)
        return;
    m_cursorNoticePending = true;
    ContentView *self = const_cast<ContentView *>(this);
    QTimer::singleShot(0, self, [self] {
        self->m_cursorNoticePending = false;
        emit self->cursorChanged();
    });
}

void ContentView::followImageEdits() const
{
    // The filtered list follows the rows a decision replaced and the rows a page appended: only
    // those are tested again, each replaced row found by bisection (the rows ascend).
    const PhotoList &images = m_store->images();
    const PhotoFilter &filter = *m_visibleFilter;
    const qsizetype shownBefore = m_visible.photos() ? m_visible.photos()->size() : 0;
    const qsizetype appendedFrom = m_imagesAppendedFrom >= 0 ? m_imagesAppendedFrom : images.size();
    bool all = m_visible.showsAllRows();
    QList<qsizetype> rows;
    const auto materialise = [&](qsizetype upTo) {
        if (!all)
            return;
        rows.resize(upTo);
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        all = false;
    };
    if (!all)
        rows = m_visible.rows();
    std::sort(m_replacedImageRows.begin(), m_replacedImageRows.end());
    for (const qsizetype row : std::as_const(m_replacedImageRows)) {
        // Rows past the list as it was shown come with the appended ones below.
        if (row >= shownBefore || row >= appendedFrom || row >= images.size())
            continue;
        const bool passes = filter.passes(images.facts(row));
        if (all) {
            if (passes)
                continue;
            materialise(shownBefore);
        }
        const auto at = std::lower_bound(rows.cbegin(), rows.cend(), row);
        const bool shown = at != rows.cend() && *at == row;
        if (passes && !shown)
            rows.insert(at - rows.cbegin(), row);
        else if (!passes && shown)
            rows.remove(at - rows.cbegin());
    }
    for (qsizetype row = std::min(appendedFrom, shownBefore); row < images.size(); ++row) {
        const bool passes = filter.passes(images.facts(row));
        if (all) {
            if (passes)
                continue;
            materialise(row);
        }
        if (passes)
            rows.append(row);
    }
    m_replacedImageRows.clear();
    m_imagesAppendedFrom = -1;
    const auto photos = std::make_shared<const PhotoList>(images);
    m_visible = all ? PhotoRowList::all(photos) : PhotoRowList::ascending(photos, std::move(rows));
}

QCoro::Task<> ContentView::prepareGroups() const
{
    const QPointer<const ContentView> self(this);
    const QPointer<LibraryStore> store(m_store);
    const bool ready = co_await store->prepareGroups();
    if (!self)
        co_return;
    ContentView *view = const_cast<ContentView *>(self.data());
    // Groups of a list that changed meanwhile were dropped: the next read starts again.
    if (!ready)
        view->m_groupsPreparedFor = -1;
    view->markVisibleStale();
}

int ContentView::clampedCursor() const
{
    const qsizetype last = std::max<qsizetype>(visibleImages().size() - 1, 0);
    return int(std::min<qsizetype>(m_cursor, last));
}

// ---- Change handlers ----

void ContentView::watchChanges()
{
    connect(this, &ContentView::filterChanged, this, [this] {
        setCursor(0);
        clearSelection();
        saveFilters();
    });
    connect(this, &ContentView::searchingChanged, this, &ContentView::clearSelection);
    connect(this, &ContentView::openGroupIDChanged, this, &ContentView::clearSelection);
    for (const auto signal : {&ContentView::minAIRatingChanged, &ContentView::minUserStarsChanged,
                              &ContentView::hideDuplicatesChanged, &ContentView::onlyEditedChanged,
                              &ContentView::matchModeChanged})
        connect(this, signal, this, &ContentView::filterSignatureDidChange);
    connect(m_store, &LibraryStore::peopleFilterFileIDsChanged, this, [this] { setCursor(0); });
    connect(m_store, &LibraryStore::locationFilterFileIDsChanged, this, [this] { setCursor(0); });
    connect(m_store, &LibraryStore::selectedCollectionIDChanged, this, &ContentView::selectedCollectionDidChange);
    connect(this, &ContentView::tileSizeChanged, this, &ContentView::saveTileSize);
    connect(this, &ContentView::cursorChanged, this, &ContentView::pageIfNeeded);
    connect(this, &ContentView::layoutChanged, this, &ContentView::layoutDidChange);
    connect(this, &ContentView::savingSmartChanged, this, &ContentView::presentSmartCollectionPrompt);
}

void ContentView::clearSelection()
{
    setSelection({});
    setSelectionAnchor(std::nullopt);
}

std::optional<ImageItem> ContentView::focusedItem() const
{
    const PhotoRowList &visible = visibleImages();
    if (m_cursor < 0 || m_cursor >= visible.size())
        return std::nullopt;
    return visible.at(m_cursor);
}

bool ContentView::showsPhotoList() const
{
    return m_searching || m_layout != Layout::faces || m_openPersonID.has_value();
}

QList<ImageItem> ContentView::inspectorSelection() const
{
    if (!showsPhotoList())
        return {};
    const PhotoRowList &visible = visibleImages();
    QList<ImageItem> chosen;
    if (!m_selection.isEmpty()) {
        // In list order; the ids are read from the photos' facts, not their records.
        for (qsizetype i = 0; i < visible.size(); ++i) {
            if (m_selection.contains(visible.factsAt(i).id))
                chosen.append(visible.at(i));
        }
        return chosen;
    }
    if (const std::optional<ImageItem> focused = focusedItem())
        chosen.append(*focused);
    return chosen;
}

void ContentView::filterSignatureDidChange()
{
    setCursor(0);
    saveFilters();
    m_store->setStickyEditIDs({});
}

void ContentView::selectedCollectionDidChange()
{
    setCursor(0);
    clearSelection();
    loadTileSize();
    loadFilters();
    m_store->setStickyEditIDs({});
}

void ContentView::layoutDidChange()
{
    setCursor(0);
    clearSelection();
    loadTileSize();
    if (m_layout != Layout::groups)
        setOpenGroupID(std::nullopt);
    if (m_layout == Layout::faces)
        return;
    setOpenPersonID(std::nullopt);
    if (m_layout == Layout::groups)
        loadEveryPage();
}

void ContentView::pageIfNeeded()
{
    if (m_searching || m_openGroupID || m_openPersonID || !m_store->hasMoreImages())
        return;
    if (m_cursor >= visibleImages().size() - pagingMargin)
        m_store->loadMoreImages(); // runs on by itself; a page already loading is not asked twice
}

QCoro::Task<> ContentView::loadEveryPage()
{
    const QPointer<LibraryStore> store(m_store);
    co_await store->loadAllImages();
}

// ---- Opening from the inspector ----

void ContentView::openPhoto(const ImageItem &photo)
{
    if (const qsizetype shown = visibleImages().indexOf(photo.id); shown >= 0) {
        setCursor(int(shown));
        setShowLoupe(true);
        return;
    }
    if (m_searching)
        endSearch();
    // The filter first: its handler puts the cursor at the top, and the cursor set below wins.
    setFilter(Filter::all);
    const PhotoList &images = m_store->images();
    const QList<qsizetype> widened = applyFilters(images, filterSettings(Filter::all));
    for (qsizetype i = 0; i < widened.size(); ++i) {
        if (images.facts(widened.at(i)).id == photo.id) {
            setCursor(int(i));
            setShowLoupe(true);
            return;
        }
    }
}

void ContentView::openGroup(const QString &groupID)
{
    if (groupID.isEmpty())
        return;
    setShowLoupe(false);
    if (m_searching)
        endSearch();
    setLayout(Layout::groups);
    setOpenGroupID(groupID);
    setCursor(0);
}

void ContentView::openPerson(qint64 personID)
{
    setShowLoupe(false);
    if (m_searching)
        endSearch();
    setLayout(Layout::faces);
    setOpenGroupID(std::nullopt);
    setOpenPersonID(personID);
    setCursor(0);
    loadPersonPhotos(personID);
}

QCoro::Task<> ContentView::loadPersonPhotos(qint64 personID)
{
    const QPointer<LibraryStore> store(m_store);
    co_await store->loadPersonPhotos(personID);
}

// ---- Smart collections ----

void ContentView::applySmartCollection(const SmartCollection &smart)
{
    m_store->setDuplicatesActive(false);
    // Active before the collection is left, so that the collection's handler loads no scope
    // filters over the smart collection's own.
    m_store->setActiveSmartCollectionID(smart.id);
    m_store->setSelectedCollectionID(std::nullopt);
    if (m_layout == Layout::groups || m_layout == Layout::faces)
        setLayout(Layout::grid);
    setFilter(filterFromStoredValue(smart.show));
    setMinAIRating(double(smart.minAi));
    setMinUserStars(double(smart.minUser));
    setMatchMode(FilterMatch::all);
    m_store->clearPeopleFilter();
    m_store->clearPlaceFilter();
    setCursor(0);
    // With words it opens as their search results, unfiltered: the set its jobs take too.
    const QString text = SmartCollectionMatch::searchWords(smart);
    if (!text.isEmpty()) {
        setSearchText(text);
        setSearching(true);
        searchAfterLoadingEveryPage(text);
    } else {
        setSearching(false);
        setSearchText(QString());
        loadEveryPage();
    }
}

QCoro::Task<> ContentView::searchAfterLoadingEveryPage(QString text)
{
    // The search belongs to the smart collection applied: picking another scope meanwhile, or
    // another library, drops it.
    LibraryStore *const store = m_store;
    const LibraryStore::LibraryTicket ticket = store->scopeTicket();
    co_await store->loadAllImages();
    if (!ticket.superseded())
        co_await store->search(text);
}

void ContentView::beginSavingSmartCollection()
{
    setSmartNameDraft(QString());
    setSavingSmart(true);
}
