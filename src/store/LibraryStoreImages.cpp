// Photo list: scopes, paging, the sort order remembered per scope, search, bookmarks and the
// clearing of the people and place filters. Nothing here writes to the message line.
#include "store/LibraryStore.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/OffMainThread.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/ImagesResponse.h"
#include "store/ImageChanges.h"
#include "store/ReloadedRows.h"

#include "core/Clock.h"
#include "core/Diagnostics.h"

#include <QSet>

#include <algorithm>

namespace {

// Spaces, tabs and the other space separators; line breaks are not among them.
bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

// A decimal integer with an optional sign and nothing around it.
std::optional<qint64> strictInteger(const QString &text)
{
    const qsizetype start = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() <= start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// ---- Scopes ----

void LibraryStore::selectCollection(std::optional<qint64> id)
{
    // Decisions in the duplicate review change which photos are extra copies, which the photo
    // records say: after any, the list is read again on the way back from it.
    const bool leftChangedDuplicates = m_duplicatesActive && m_dupGroupsRevision != m_dupGroupsRevisionEntered;
    setDuplicatesActive(false);
    const bool leftSmartCollection = m_activeSmartCollectionID.has_value();
    const bool leftAlbum = m_selectedAlbumID.has_value();
    setActiveSmartCollectionID(std::nullopt);
    setSelectedAlbumID(std::nullopt);
    if (id != m_selectedCollectionID)
        setSelectedCollectionID(id); // its change handler reloads
    else if (leftSmartCollection || leftAlbum || leftChangedDuplicates)
        reloadImagesAndBookmarks(); // runs on by itself
}

void LibraryStore::selectAlbum(qint64 id)
{
    setDuplicatesActive(false);
    setActiveSmartCollectionID(std::nullopt);
    setSelectedAlbumID(id);
    if (!m_selectedCollectionID)
        reloadImages(); // runs on by itself; all photos and every album share one set of bookmarks
    else
        setSelectedCollectionID(std::nullopt); // its change handler reloads
}

void LibraryStore::selectedCollectionIDDidChange(std::optional<qint64> previous)
{
    if (m_selectedCollectionID == previous)
        return;
    // Back to all photos keeps an album chosen just before.
    if (m_selectedCollectionID) {
        setActiveSmartCollectionID(std::nullopt);
        setSelectedAlbumID(std::nullopt);
    }
    reloadImagesAndBookmarks(); // runs on by itself
}

QCoro::Task<> LibraryStore::reloadImagesAndBookmarks()
{
    const LibraryTicket ticket = libraryTicket();
    co_await reloadImages();
    if (ticket.superseded())
        co_return;
    co_await loadBookmarks();
}

// ---- Loading ----

QCoro::Task<> LibraryStore::reloadImages()
{
    // Each scope shows its own remembered order; one without starts with "name".
    const QVariant stored = defaults().value(sortOrderKey());
    assign(m_sortOrder, stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("name"),
           &LibraryStore::sortOrderChanged);

    // The previous list stays visible until the new one is in, and so do its groups.
    const qint64 keyBefore = imageListKey();
    setImagesLoadToken(m_imagesLoadToken + 1);
    carryGroupCaches(keyBefore);
    const qint64 token = m_imagesLoadToken;
    const QString order = m_sortOrder;
    const PhotoScope list{m_selectedCollectionID, m_selectedAlbumID, std::nullopt};
    m_imagesReloading = true;
    m_imagesLoadFailed = false;
    setImagesPending(m_shownList != list);
    // A newer load, or another library picked meanwhile, makes this reply stale.
    const LibraryTicket ticket = libraryTicket();
    const auto stale = [&] { return ticket.superseded() || m_imagesLoadToken != token; };
    // Every way out of the latest load ends its pending state; a newer load owns it.
    const auto settle = [&] {
        if (ticket.storeGone() || m_imagesLoadToken != token)
            return;
        m_imagesReloading = false;
        setImagesPending(false);
    };

    std::optional<QString> failure;
    if (const std::optional<qint64> album = m_selectedAlbumID) {
        // An album comes whole, and its counts are the store's own.
        QList<ImageItem> photos;
        const UserWrites::Mark read = m_photoWrites.now();
        try {
            // Whatever the status: a reply that reads as a photo list is the album. The request is
            // the photo list's own with the album alone, read off the UI thread in one piece.
            const EngineClient engine = client();
            const std::optional<qint64> noCollection;
            photos = co_await engine.images(order, noCollection, album, 0, 0);
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (stale()) {
            settle();
            co_return;
        }
        if (failure) {
            showImagesFailure(list, *failure);
            settle();
            emit imagesLoadFinished();
            co_return;
        }
        LoadedImages loaded = co_await prepareLoadedImages(std::move(photos));
        if (stale()) {
            dropLoadedImages(std::move(loaded));
            settle();
            co_return;
        }
        keepUserWrites(loaded, read);
        m_pageFailed = false;
        showLoadedImages(std::move(loaded));
        setHasMoreImages(false);
        setStats(localCollectionStats(m_images));
        m_shownLoadToken = token;
        m_shownCollection.reset();
        m_shownList = list;
        setImagesLoadError(std::nullopt);
        listLoaded(ListKind::photos);
        settle();
        emit imagesLoadFinished();
        co_return;
    }

    const std::optional<qint64> collection = m_selectedCollectionID;
    // All photos, and a collection reloaded in the order it is shown in (each cycle of the job
    // follower), keep as many photos as were loaded, so the place the user scrolled to survives.
    const bool sameList = m_shownCollection && *m_shownCollection == collection;
    const int limit = (!collection || sameList) ? int(std::max<qsizetype>(pageSize, m_images.size())) : pageSize;
    // The list shown read again: an engine that keeps marks answers with what changed since.
    const std::optional<QString> since = sameList && m_shownList == list ? m_imagesMark : std::nullopt;
    ImagesResponse answer;
    const UserWrites::Mark read = m_photoWrites.now();
    const quint64 listsShown = m_imagesShown;
    try {
        const EngineClient engine = client();
        answer = co_await engine.imagesSince(order, collection, limit, since);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (stale()) {
        settle();
        co_return;
    }
    const bool changesOnly = since && answer.changes.value_or(false);
    if (!failure && changesOnly && !ImageChanges::wellFormed(answer))
        failure = QStringLiteral("the engine's list of changes is incomplete");
    if (failure) {
        m_imagesMark.reset(); // the next reload reads the list whole
        showImagesFailure(list, *failure);
        settle();
        emit imagesLoadFinished();
        co_return;
    }

    // The counts are read after the photos, so that they are never older than the rows shown.
    CollectionStats stats;
    const UserWrites::Mark counted = m_photoWrites.now();
    try {
        const EngineClient engine = client();
        stats = co_await engine.stats(collection);
    } catch (const std::exception &) {
        stats = CollectionStats{};
    }
    if (stale()) {
        settle();
        co_return;
    }

    std::optional<QString> mark = answer.mark;
    const qint64 scopeCount = answer.count;
    bool full = false;
    LoadedImages loaded;
    if (changesOnly) {
        // Photos past the loaded ones are the next pages' business.
        const bool more = m_hasMoreImages;
        if (const auto rows = ImageChanges::inPlace(m_images, m_imagesIndex, answer, more)) {
            // The usual answer: a few records in place, in proportion to the answer.
            if (writeChangedRows(*rows, read))
                mark = m_imagesMark; // a photo the user wrote is asked for again next time
            loaded.unchanged = true;
        } else {
            // Photos moved, came or went: the list is laid out again off the UI thread, then shown
            // as a reload is.
            auto merge = [shown = m_images, changes = std::move(answer), more]() {
                return ImageChanges::merged(shown, changes, more);
            };
            QList<ImageItem> laidOut = co_await offMainThread(std::move(merge));
            if (stale()) {
                releaseOffMainThread(std::move(laidOut));
                settle();
                co_return;
            }
            loaded = co_await prepareLoadedImages(std::move(laidOut));
            if (stale()) {
                dropLoadedImages(std::move(loaded));
                settle();
                co_return;
            }
            if (!m_photoWrites.heldSince(read).isEmpty())
                mark = m_imagesMark;
            keepUserWrites(loaded, read);
        }
    } else {
        full = answer.images.size() == limit;
        loaded = co_await prepareLoadedImages(std::move(answer.images));
        if (stale()) {
            dropLoadedImages(std::move(loaded));
            settle();
            co_return;
        }
        keepUserWrites(loaded, read);
    }
    m_pageFailed = false;
    // A first list of the scope shows its counts whatever they are; after that counts that a
    // write of a photo crossed wait for the reload that follows the write.
    if (m_shownList == list)
        showStatsRead(stats, counted);
    else
        setStats(stats);
    // A list put in place meanwhile by other means (photos forgotten after the Trash) is no longer
    // what the engine's mark describes: the next reload reads it whole.
    if (m_imagesShown != listsShown)
        mark.reset();
    showLoadedImages(std::move(loaded));
    // After changes, the photos loaded are a part of the scope's whole.
    if (changesOnly)
        full = m_images.size() < scopeCount;
    setHasMoreImages(full);
    m_imagesMark = mark;
    m_shownLoadToken = token;
    m_shownCollection = collection;
    m_shownList = list;
    setImagesLoadError(std::nullopt);
    listLoaded(ListKind::photos);
    settle();
    emit imagesLoadFinished();
}

bool LibraryStore::writeChangedRows(const QList<std::pair<qsizetype, const ImageItem *>> &rows, UserWrites::Mark read)
{
    bool held = false;
    QList<std::pair<qsizetype, const ImageItem *>> changed;
    changed.reserve(rows.size());
    for (const auto &[row, item] : rows) {
        if (m_photoWrites.holds(item->id, read)) {
            held = true;
            continue;
        }
        if (!(m_images.at(row) == *item))
            changed.append({row, item});
    }
    replaceImageRows(changed);
    return held;
}

void LibraryStore::showImagesFailure(const PhotoScope &list, const QString &reason)
{
    m_imagesLoadFailed = true;
    reportListFailure(ListKind::photos, reason);
    // A refresh of the list shown keeps it, with its counts and paging (the job follower reloads it
    // every cycle).
    if (m_shownList == list)
        return;
    // The list of another scope or library must not stand in for this one: nothing would tell it
    // apart, and the rejects of the wrong photos would be one click away.
    LoadedImages none;
    none.unchanged = m_images.isEmpty();
    showLoadedImages(std::move(none));
    setStats(CollectionStats{});
    setHasMoreImages(false);
    m_shownCollection.reset();
    m_shownList.reset();
    setImagesLoadError(reason);
}

QCoro::Task<bool> LibraryStore::loadAllImages()
{
    // Every page of the scope asked for: once the user picks another, or another library opens,
    // the photos loaded are not that scope's any more.
    const LibraryTicket ticket = scopeTicket();
    for (;;) {
        if (ticket.superseded())
            co_return false;
        // A reload that failed decides nothing more will come.
        if (m_imagesLoadFailed)
            co_return false;
        // A reload is out (its first page decides what is left to load), or a page is loading.
        if (m_shownLoadToken != m_imagesLoadToken || m_loadingMore) {
            co_await waitForImagesLoad();
            continue;
        }
        if (m_pageFailed)
            co_return false;
        if (!m_hasMoreImages)
            co_return true;
        co_await loadMoreImages();
    }
}

QCoro::Task<> LibraryStore::waitForImagesLoad()
{
    // Woken by the end of a load, and by the store's destruction, so that no waiting task is left
    // suspended when the store goes; the pause is a fallback that only re-checks.
    WakeUp wakeUp;
    const auto wake = [wakeUp]() mutable { wakeUp.wake(); };
    const QMetaObject::Connection finished = QObject::connect(this, &LibraryStore::imagesLoadFinished, wake);
    const QMetaObject::Connection paged = QObject::connect(this, &LibraryStore::loadingMoreChanged, wake);
    const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, wake);
    Clock &pauses = clock();
    co_await pauses.sleep(imagesLoadRecheck, wakeUp);
    QObject::disconnect(finished);
    QObject::disconnect(paged);
    QObject::disconnect(gone);
}

QCoro::Task<LibraryStore::LoadedImages> LibraryStore::prepareLoadedImages(QList<ImageItem> photos)
{
    const PhotoList shown = m_images;
    // The comparison, and a new list with its facts and index when one is needed, are made off the
    // UI thread.
    auto prepare = [photos = std::move(photos), shown]() mutable {
        LoadedImages loaded;
        QList<ImageItem> reply = std::move(photos); // let go of here, off the UI thread, when not kept
        if (!shown.isEmpty()) {
            if (std::optional<QList<qsizetype>> changed = ReloadedRows::compare(shown, reply)) {
                loaded.inPlace = true;
                loaded.unchanged = changed->isEmpty() && reply.size() == shown.size();
                loaded.changedRows = std::move(*changed);
                loaded.reply = std::move(reply);
                return loaded;
            }
        }
        loaded.unchanged = shown == reply;
        loaded.photos = PhotoList(reply);
        if (!loaded.unchanged)
            loaded.index = PhotoIndex(loaded.photos);
        return loaded;
    };
    const LibraryTicket ticket = libraryTicket();
    LoadedImages loaded = co_await offMainThread(std::move(prepare));
    // Another library, or no store: the caller drops the load without looking at it.
    if (ticket.superseded() || m_images.isSharedWith(shown))
        co_return loaded;
    // The list was edited while they were compared.
    if (loaded.inPlace && m_images.size() == shown.size()) {
        // Rows written in place (decisions): only the blocks written since are compared again.
        loaded.changedRows = ReloadedRows::since(m_images, shown, loaded.changedRows, loaded.reply);
        loaded.unchanged = loaded.changedRows.isEmpty() && loaded.reply.size() == m_images.size();
        co_return loaded;
    }
    // A list compared as unchanged, or row for row, has no index of its own yet.
    const bool needsIndex = loaded.unchanged || loaded.inPlace;
    if (loaded.inPlace) {
        // Rare: another list took its place meanwhile; the reply becomes the list.
        loaded.inPlace = false;
        loaded.photos = PhotoList(loaded.reply);
        releaseOffMainThread(std::move(loaded.reply));
    }
    loaded.unchanged = false;
    if (needsIndex)
        loaded.index = PhotoIndex(loaded.photos);
    co_return loaded;
}

void LibraryStore::keepUserWrites(LoadedImages &loaded, UserWrites::Mark read) const
{
    const QList<qint64> held = m_photoWrites.heldSince(read);
    if (held.isEmpty() || loaded.unchanged)
        return;
    const QSet<qint64> heldIDs(held.cbegin(), held.cend());
    if (loaded.inPlace) {
        // A row of the list shown keeps what it shows; a row past it takes the store's record.
        loaded.changedRows.removeIf([&](qsizetype row) { return heldIDs.contains(m_images.facts(row).id); });
        for (qsizetype row = m_images.size(); row < loaded.reply.size(); ++row) {
            ImageItem &photo = loaded.reply[row];
            if (heldIDs.contains(photo.id)) {
                if (const ImageItem *shown = shownRecord(photo.id))
                    photo = *shown;
            }
        }
        loaded.unchanged = loaded.changedRows.isEmpty() && loaded.reply.size() == m_images.size();
        return;
    }
    for (const qint64 id : held) {
        const qsizetype row = loaded.index.row(id);
        const ImageItem *shown = row >= 0 ? shownRecord(id) : nullptr;
        if (!shown)
            continue;
        const ImageItem before = loaded.photos.at(row);
        loaded.photos.replace(row, *shown);
        loaded.index.replaced(loaded.photos, row, before);
    }
}

void LibraryStore::showLoadedImages(LoadedImages &&loaded)
{
    if (loaded.unchanged) {
        dropLoadedImages(std::move(loaded));
        releaseStaleGroupCaches();
        return;
    }
    if (loaded.inPlace) {
        showReloadedRows(std::move(loaded));
        return;
    }
    // The groups were carried over while the load was out; they are not this list's.
    releaseGroupCaches();
    showImages(std::move(loaded.photos), std::move(loaded.index));
}

void LibraryStore::dropLoadedImages(LoadedImages &&loaded)
{
    releaseOffMainThread(std::move(loaded.photos));
    releaseOffMainThread(std::move(loaded.reply));
}

void LibraryStore::showReloadedRows(LoadedImages &&loaded)
{
    // The changed records go in as the engine's answers to decisions do: row by row, the groups
    // brought up to date for those rows only, the views told which rows changed.
    QList<std::pair<qsizetype, const ImageItem *>> rows;
    rows.reserve(loaded.changedRows.size());
    for (const qsizetype row : std::as_const(loaded.changedRows))
        rows.append({row, &loaded.reply.at(row)});
    replaceImageRows(rows);
    // A longer reply: the rest is appended as a page is.
    const qsizetype from = m_images.size();
    if (loaded.reply.size() > from) {
        releaseGroupCaches();
        m_images.append(loaded.reply.mid(from));
        m_imagesIndex.appended(m_images, from);
        emit imagesAppended(from);
        emit imagesChanged();
    }
    releaseOffMainThread(std::move(loaded.reply));
}

void LibraryStore::showImages(PhotoList photos, std::optional<PhotoIndex> index)
{
    // A list put in place whole is no longer the one the engine's mark was read with; a reload that
    // shows one sets the mark it came with.
    m_imagesMark.reset();
    ++m_imagesShown;
    PhotoList shown = std::exchange(m_images, std::move(photos));
    m_imagesIndex = index ? std::move(*index) : PhotoIndex(m_images);
    // The caches share the old rows; once they and the views have let go, the old list is freed
    // off the UI thread.
    releaseStaleGroupCaches();
    emit imagesChanged();
    releaseOffMainThread(std::move(shown));
}

QCoro::Task<> LibraryStore::loadMoreImages()
{
    if (!m_hasMoreImages || m_loadingMore)
        co_return;
    // A page continues the list of the latest load only: while a reload is out (or after its first
    // page failed) the list shows another order or scope, and an offset into it would skip or
    // repeat photos.
    if (m_shownLoadToken != m_imagesLoadToken)
        co_return;
    setLoadingMore(true);
    const LibraryTicket ticket = libraryTicket();
    const qint64 token = m_imagesLoadToken;
    const int offset = int(m_images.size());
    const UserWrites::Mark read = m_photoWrites.now();
    try {
        const EngineClient engine = client();
        const QString order = m_sortOrder;
        const std::optional<qint64> collection = m_selectedCollectionID;
        const std::optional<qint64> noAlbum;
        // The page is laid out in the list's blocks, its facts made, on the thread that decodes it.
        const auto layOut = [offset](QList<ImageItem> photos) { return PhotoList::Page(std::move(photos), offset); };
        PhotoList::Page page = co_await engine.images(order, collection, noAlbum, pageSize, offset, layOut);
        if (ticket.storeGone())
            co_return;
        if (m_imagesLoadToken == token && !ticket.superseded()) {
            listLoaded(ListKind::photos);
            const qsizetype received = page.size();
            // A photo the user wrote since the page was asked for (one shown among the search
            // results) comes in as the store shows it.
            if (m_photoWrites.anySince(read))
                page = PhotoList::Page(withUserWrites(page.takePhotos(), read), offset);
            // The ids loaded before the page: one repeated within the page is appended each time.
            // As a rule none is, and the page's blocks move into the list whole.
            const auto loaded = [this](const PhotoFacts &facts) { return m_imagesIndex.contains(facts.id); };
            if (page.any(loaded)) {
                QList<ImageItem> added;
                for (ImageItem &photo : page.takePhotos()) {
                    if (!m_imagesIndex.contains(photo.id))
                        added.append(std::move(photo));
                }
                page = PhotoList::Page(std::move(added), m_images.size());
            }
            // The groups are rebuilt for the longer list anyway; their rows go at once.
            if (page.size() > 0)
                releaseGroupCaches();
            // In proportion to the page: the list's last block and new ones, the index's new rows.
            const qsizetype from = m_images.size();
            m_images.append(std::move(page));
            m_imagesIndex.appended(m_images, from);
            emit imagesAppended(from);
            emit imagesChanged();
            setHasMoreImages(received == pageSize);
        }
    } catch (const std::exception &error) {
        if (ticket.storeGone())
            co_return;
        // Paging stops until the next reload, or until the engine answers again; a failed page of
        // an older load, or of the library left, says nothing about the list shown now.
        if (m_imagesLoadToken == token && !ticket.superseded()) {
            m_pageFailed = true;
            setHasMoreImages(false);
            reportListFailure(ListKind::photos, DescribedError::describe(error));
        }
    }
    setLoadingMore(false);
}

// ---- Sort order ----

QString LibraryStore::sortOrderKey() const
{
    if (m_selectedAlbumID)
        return QStringLiteral("sortOrder.album.") + QString::number(*m_selectedAlbumID);
    if (m_selectedCollectionID)
        return QStringLiteral("sortOrder.col.") + QString::number(*m_selectedCollectionID);
    return QStringLiteral("sortOrder.all");
}

void LibraryStore::setSortOrder(const QString &order)
{
    if (order == m_sortOrder)
        return;
    assign(m_sortOrder, order, &LibraryStore::sortOrderChanged);
    defaults().setValue(sortOrderKey(), order);
    m_shownCollection.reset(); // the list in another order starts again at its first page
    reloadImages(); // runs on by itself and reads the order back
}

// ---- Search ----

QCoro::Task<> LibraryStore::search(QString text)
{
    // An older search's reply must never show its photos under newer words.
    const quint64 generation = ++m_searchGeneration;
    if (isBlank(text)) {
        setSearchResults({});
        co_return;
    }
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark read = m_photoWrites.now();
    QList<ImageItem> found;
    try {
        const EngineClient engine = client();
        found = co_await engine.search(text); // as typed: the spaces may mean something to the engine
    } catch (const std::exception &) {
        found.clear();
    }
    if (ticket.storeGone() || generation != m_searchGeneration)
        co_return;
    setSearchResults(withUserWrites(found, read));
}

// ---- Bookmarks ----

QCoro::Task<> LibraryStore::loadBookmarks()
{
    // The bookmarks are the collection's (all photos and every album share one set): another
    // collection picked meanwhile reads its own.
    const LibraryTicket ticket = libraryTicket();
    const std::optional<qint64> scope = m_selectedCollectionID;
    const qint64 collection = scope.value_or(0);
    const UserWrites::Mark read = m_bookmarkWrites.now();
    Bookmarks marks; // none set: a failed read clears both
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        marks = co_await engine.bookmarks(collection);
    } catch (const std::exception &error) {
        marks = Bookmarks{};
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded() || m_selectedCollectionID != scope)
        co_return;
    if (failure)
        reportListFailure(ListKind::bookmarks, *failure);
    else
        listLoaded(ListKind::bookmarks);
    // A bookmark the user set since the read was sent stays as the user set it.
    if (!m_bookmarkWrites.holds(bookmarkKey(collection, false), read))
        setBookmarkedGroupID(marks.group.isEmpty() ? std::nullopt : std::optional<QString>(marks.group));
    if (!m_bookmarkWrites.holds(bookmarkKey(collection, true), read))
        setBookmarkedPhotoID(strictInteger(marks.photo));
}

QCoro::Task<> LibraryStore::bookmarkGroup(QString groupID)
{
    const QString ref = m_bookmarkedGroupID == groupID ? QString() : groupID;
    setBookmarkedGroupID(ref.isEmpty() ? std::nullopt : std::optional<QString>(ref));
    const QString kind = QStringLiteral("group");
    co_await saveBookmark(kind, ref);
}

QCoro::Task<> LibraryStore::bookmarkPhoto(qint64 photoID)
{
    const bool clearing = m_bookmarkedPhotoID == photoID;
    setBookmarkedPhotoID(clearing ? std::nullopt : std::optional<qint64>(photoID));
    const QString kind = QStringLiteral("photo");
    const QString ref = clearing ? QString() : QString::number(photoID);
    co_await saveBookmark(kind, ref);
}

QCoro::Task<> LibraryStore::saveBookmark(QString kind, QString ref)
{
    // The bookmark shown stays as the user set it, also against a read of the bookmarks that
    // crosses the write, and when the write fails.
    const LibraryTicket ticket = libraryTicket();
    const qint64 collection = m_selectedCollectionID.value_or(0);
    const qint64 key = bookmarkKey(collection, kind == u"photo");
    const UserWrites::Mark write = m_bookmarkWrites.sent(key);
    try {
        const EngineClient engine = client();
        co_await engine.setBookmark(collection, kind, ref);
    } catch (const std::exception &) {
        // Kept as set: the engine's word on it is no newer than the user's.
    }
    if (!ticket.superseded())
        m_bookmarkWrites.written(key, write);
}

// ---- Filters ----

void LibraryStore::clearPeopleFilter()
{
    editSelectedPeople([](QSet<qint64> &people) { people.clear(); });
    if (m_peopleFilterFileIDs)
        setPeopleFilterFileIDs(std::nullopt);
}

void LibraryStore::clearPlaceFilter()
{
    editSelectedPlaces([](QSet<QString> &places) { places.clear(); });
    if (m_locationFilterFileIDs)
        setLocationFilterFileIDs(std::nullopt);
}

// ---- Counts ----

CollectionStats LibraryStore::localCollectionStats(const PhotoList &photos)
{
    CollectionStats stats;
    stats.total = photos.size();
    for (qsizetype row = 0; row < photos.size(); ++row) {
        const PhotoFacts &photo = photos.facts(row);
        if (photo.kept)
            ++stats.kept;
        else if (photo.deleted)
            ++stats.rejects;
        else if (photo.hardReject)
            ++stats.aiRejects;
    }
    stats.survivors = stats.total - stats.rejects - stats.aiRejects;
    return stats;
}

// ---- Failed lists ----

bool &LibraryStore::failedMark(ListKind list)
{
    switch (list) {
    case ListKind::albums:
        return m_failedLists.albums;
    case ListKind::smartCollections:
        return m_failedLists.smartCollections;
    case ListKind::bookmarks:
        return m_failedLists.bookmarks;
    case ListKind::photos:
        break;
    }
    return m_failedLists.photos;
}

QString LibraryStore::listFailurePrefix(ListKind list)
{
    switch (list) {
    case ListKind::albums:
        return QStringLiteral("Couldn't load the albums: ");
    case ListKind::smartCollections:
        return QStringLiteral("Couldn't load the smart collections: ");
    case ListKind::bookmarks:
        return QStringLiteral("Couldn't load the bookmarks: ");
    case ListKind::photos:
        break;
    }
    return QStringLiteral("Couldn't load the photos: ");
}

MessageBoard::Report LibraryStore::listReport(ListKind list)
{
    switch (list) {
    case ListKind::albums:
        return MessageBoard::Report::albumsList;
    case ListKind::smartCollections:
        return MessageBoard::Report::smartCollectionsList;
    case ListKind::bookmarks:
        return MessageBoard::Report::bookmarksList;
    case ListKind::photos:
        break;
    }
    return MessageBoard::Report::photosList;
}

void LibraryStore::reportListFailure(ListKind list, const QString &reason)
{
    bool &failed = failedMark(list);
    if (failed)
        return; // reported already; a retry that fails again says nothing new
    failed = true;
    const QString text = listFailurePrefix(list) + reason;
    diagnostics().log(QStringLiteral("library: ") + text);
    postReport(listReport(list), text);
}

void LibraryStore::listLoaded(ListKind list)
{
    failedMark(list) = false;
    // The report of a failure is over (also one the user asked again for): it must not stand
    // beside the list that came in. A newer text stays.
    answerReport(listReport(list));
}

QCoro::Task<> LibraryStore::retryFailedLists(bool asked)
{
    // One retry at a time after the health checks: a slow engine gets no second one on top.
    if (!asked && m_listRetries > 0)
        co_return;
    if (!m_status.is(Status::Kind::connected))
        co_return;
    const FailedLists failed = m_failedLists;
    // A reload under way answers for the list by itself.
    const bool reloadList = m_imagesLoadFailed && !m_imagesReloading;
    const bool reloadPage = !m_imagesLoadFailed && m_pageFailed && !m_imagesReloading && !m_loadingMore
                            && m_shownLoadToken == m_imagesLoadToken;
    if (asked) {
        // The user asks again: a failure that comes again is news again.
        m_failedLists = FailedLists{};
        setImagesLoadError(std::nullopt);
    }
    const LibraryTicket ticket = libraryTicket();
    ++m_listRetries;
    if (reloadList) {
        co_await reloadImages();
    } else if (reloadPage) {
        m_pageFailed = false;
        setHasMoreImages(true);
        co_await loadMoreImages();
    }
    if (!ticket.superseded() && failed.albums)
        co_await reloadAlbums();
    if (!ticket.superseded() && failed.smartCollections)
        co_await reloadSmartCollections();
    if (!ticket.superseded() && failed.bookmarks)
        co_await loadBookmarks();
    if (!ticket.storeGone())
        --m_listRetries;
}
