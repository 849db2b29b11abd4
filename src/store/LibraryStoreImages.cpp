// Photo list: scopes, paging, the sort order remembered per scope, search, bookmarks and the
// clearing of the people and place filters. Nothing here writes to the message line.
#include "store/LibraryStore.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/OffMainThread.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/ImagesResponse.h"
#include "store/ImageChanges.h"

#include "core/Clock.h"
#include "core/Diagnostics.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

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

// Whether the engine's bookmarks hold the one written: the same group, or the same photo.
QCoro::Task<std::optional<bool>> readBookmarkBack(EngineClient engine, qint64 collection, QString kind, QString ref)
{
    const Bookmarks marks = co_await engine.bookmarks(collection);
    if (kind == u"photo")
        co_return strictInteger(marks.photo) == strictInteger(ref);
    co_return marks.group == ref;
}

// A page read, laid out for appending on the thread that decoded it.
struct LaidOutPage {
    PhotoList::Page photos;
    qsizetype received = 0;
    qint64 count = 0;
    std::optional<QString> mark;
};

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
    const LoadedList::Key key = selectedListKey();
    const LoadedList::Read read = m_list.reloadSent(key);
    carryGroupCaches(keyBefore);
    const QPointer<LibraryStore> self(this);

    ImagesResponse answer;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        if (key.album) {
            // An album comes whole, whatever the status: the photo list's own request with the
            // album alone, read off the UI thread in one piece; its counts are the store's own.
            const std::optional<qint64> noCollection;
            QList<ImageItem> photos = co_await engine.images(key.order, noCollection, key.album, 0, 0);
            answer.count = photos.size();
            answer.images = std::move(photos);
        } else {
            answer = co_await engine.imagesSince(key.order, key.collection, read.limit, read.since);
        }
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (!self)
        co_return;
    // A newer load, or another library picked meanwhile, makes this reply stale.
    if (!m_list.current(read)) {
        releaseOffMainThread(std::move(answer.images));
        co_return;
    }
    const bool changes = read.since && answer.changes.value_or(false);
    if (!failure && changes && !ImageChanges::wellFormed(answer))
        failure = QStringLiteral("the engine's list of changes is incomplete");
    if (failure) {
        if (m_list.readFailed(read, *failure))
            reportListFailure(ListKind::photos, *failure);
        emit imagesLoadFinished();
        co_return;
    }

    std::optional<LoadedList::Counts> counts;
    if (!key.album) {
        // The counts are read after the photos, so that they are never older than the rows shown;
        // after a failed read the scope keeps the counts it showed.
        LoadedList::Counts counted = m_list.countsSent();
        try {
            const EngineClient engine = client();
            counted.stats = co_await engine.stats(key.collection);
        } catch (const std::exception &) {
            counted.stats.reset();
        }
        if (!self)
            co_return;
        counts = counted;
    }
    co_await takeListAnswer(read, std::move(answer), counts);
}

QCoro::Task<> LibraryStore::takeListAnswer(LoadedList::Read read, ImagesResponse answer,
                                           std::optional<LoadedList::Counts> counts)
{
    const QPointer<LibraryStore> self(this);
    const bool reload = read.kind == LoadedList::Read::Kind::reload;
    if (!m_list.current(read)) {
        releaseOffMainThread(std::move(answer.images));
        m_list.readDropped(read);
        if (reload)
            emit imagesLoadFinished();
        co_return;
    }
    LoadedList::Prepared prepared;
    if (read.since && answer.changes.value_or(false)) {
        // The usual answer of a follow cycle is a few records written in place; photos that moved,
        // came or went have the list laid out again off the UI thread.
        const LoadedList::ChangesTaken taken = m_list.changesAnswered(read, answer, *counts);
        if (taken != LoadedList::ChangesTaken::layOut) {
            if (taken == LoadedList::ChangesTaken::shown)
                listLoaded(ListKind::photos);
            emit imagesLoadFinished();
            co_return;
        }
        auto layOut = [basis = m_list.basis(), changes = std::move(answer)]() mutable {
            return LoadedList::prepareChanges(basis, std::move(changes));
        };
        prepared = co_await offMainThread(std::move(layOut));
    } else {
        // Compared with the rows, and made into a list with its facts and index when it replaces
        // them, off the UI thread: the UI thread is handed only the rows that changed.
        auto compare = [basis = m_list.basis(), reply = std::move(answer)]() mutable {
            return LoadedList::prepareList(basis, std::move(reply));
        };
        prepared = co_await offMainThread(std::move(compare));
    }
    if (!self)
        co_return;
    m_takingRead = true;
    const bool shown = m_list.listAnswered(read, prepared, counts ? &*counts : nullptr);
    m_takingRead = false;
    // What the list did not keep is let go of off the UI thread.
    releaseOffMainThread(std::move(prepared.reply));
    releaseOffMainThread(std::move(prepared.photos));
    releaseOffMainThread(std::move(prepared.basis));
    if (shown)
        listLoaded(ListKind::photos);
    if (reload)
        emit imagesLoadFinished();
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
        if (m_list.loadFailed())
            co_return false;
        // A reload is out (its first page decides what is left to load), or a page is loading.
        if (!m_list.showsLatest() || m_list.loadingMore()) {
            co_await waitForImagesLoad();
            continue;
        }
        if (m_list.pageFailed())
            co_return false;
        if (!m_list.hasMore())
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

QCoro::Task<> LibraryStore::loadMoreImages()
{
    // The list's owner says which page, if any: an offset after the rows, or the rows and the
    // page in one read when the engine's list may have moved since the rows were read.
    std::optional<LoadedList::Read> read = m_list.pageSent();
    const QPointer<LibraryStore> self(this);
    while (read) {
        const LoadedList::Read asked = *read;
        read.reset();
        std::optional<QString> failure;
        if (asked.kind == LoadedList::Read::Kind::prefix) {
            ImagesResponse answer;
            try {
                const EngineClient engine = client();
                const std::optional<QString> whole;
                answer = co_await engine.imagesSince(asked.key.order, asked.key.collection, asked.limit, whole);
            } catch (const std::exception &error) {
                failure = DescribedError::describe(error);
            }
            if (!self)
                co_return;
            if (failure) {
                if (m_list.readFailed(asked, *failure))
                    reportListFailure(ListKind::photos, *failure);
                co_return;
            }
            co_await takeListAnswer(asked, std::move(answer), std::nullopt);
            co_return;
        }
        // The page is laid out in the list's blocks, its facts made, on the thread that decodes it.
        LaidOutPage page;
        try {
            const EngineClient engine = client();
            const std::optional<qint64> noAlbum;
            const int offset = asked.offset;
            const auto layOut = [offset](ImagesResponse reply) {
                LaidOutPage laidOut;
                laidOut.received = reply.images.size();
                laidOut.count = reply.count;
                laidOut.mark = std::move(reply.mark);
                laidOut.photos = PhotoList::Page(std::move(reply.images), offset);
                return laidOut;
            };
            page = co_await engine.imagesAnswer(asked.key.order, asked.key.collection, noAlbum, asked.limit, offset, layOut);
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (!self)
            co_return;
        if (failure) {
            // Paging stops until the next reload, or until the engine answers again; a failed page
            // of an older load, or of the library left, says nothing about the list shown now.
            if (m_list.readFailed(asked, *failure))
                reportListFailure(ListKind::photos, *failure);
            co_return;
        }
        const bool current = m_list.current(asked);
        const LoadedList::PageTaken taken = m_list.pageAnswered(asked, std::move(page.photos), page.received, page.count, page.mark);
        if (taken == LoadedList::PageTaken::empty) {
            reportListFailure(ListKind::photos, QStringLiteral("the engine listed no photos past %L1 of %L2").arg(asked.offset).arg(page.count));
            co_return;
        }
        if (current)
            listLoaded(ListKind::photos);
        if (taken == LoadedList::PageTaken::again)
            read = m_list.pageSent();
    }
}

// ---- What the list's owner tells ----

void LibraryStore::ListEvents::rowsWillChange(bool appending)
{
    // The groups are rebuilt for a longer list anyway: their rows go at once, so the rows are
    // appended to without a copy.
    if (appending) {
        m_store.releaseGroupCaches();
        m_groupsShareRows = false;
        return;
    }
    m_groupsShareRows = m_store.m_groupPhotos && m_store.m_groupPhotos->isSharedWith(m_store.images());
}

void LibraryStore::ListEvents::rowsReplaced(const QList<LoadedList::ReplacedRow> &rows)
{
    m_store.regroupReplacedRows(rows, m_groupsShareRows);
    QList<qsizetype> written;
    written.reserve(rows.size());
    for (const LoadedList::ReplacedRow &row : rows)
        written.append(row.row);
    if (m_store.m_writeBatches > 0) {
        m_store.m_batchedRows.append(written);
        return;
    }
    emit m_store.imageRowsReplaced(written);
    emit m_store.imagesChanged();
}

void LibraryStore::ListEvents::rowsAppended(qsizetype from)
{
    m_store.flushBatchedRows(); // rows of the list before the page, told first
    emit m_store.imagesAppended(from);
    emit m_store.imagesChanged();
}

void LibraryStore::ListEvents::listReplaced(PhotoList previous)
{
    // A list read from the engine: the groups carried over while it was out are not its groups. A
    // list put in place by other means keeps caches of its key. The caches and the views let go of
    // the old rows, which are then freed off the UI thread.
    if (m_store.m_takingRead || (m_store.m_groupPhotos && m_store.imageListKey() != m_store.m_groupsCacheKey))
        m_store.releaseGroupCaches();
    m_store.m_batchedRows.clear(); // rows of the list let go of: the new list is told whole
    emit m_store.imagesChanged();
    releaseOffMainThread(std::move(previous));
}

void LibraryStore::ListEvents::changed(LoadedList::Property property)
{
    switch (property) {
    case LoadedList::Property::stats:
        emit m_store.statsChanged();
        break;
    case LoadedList::Property::hasMore:
        emit m_store.hasMoreImagesChanged();
        break;
    case LoadedList::Property::loadingMore:
        emit m_store.loadingMoreChanged();
        break;
    case LoadedList::Property::loadToken:
        emit m_store.imagesLoadTokenChanged();
        break;
    case LoadedList::Property::pending:
        emit m_store.imagesPendingChanged();
        break;
    case LoadedList::Property::loadError:
        emit m_store.imagesLoadErrorChanged();
        break;
    }
}

void LibraryStore::ListEvents::writeSettled()
{
    emit m_store.photoWriteSettled();
}

void LibraryStore::ListEvents::turnCame(UserWrites::Mark write)
{
    const auto waiting = m_store.m_writeTurns.find(write);
    if (waiting != m_store.m_writeTurns.end())
        waiting->wake();
}

void LibraryStore::ListEvents::listWanted()
{
    m_store.askForListRead();
}

void LibraryStore::ListEvents::countsWanted()
{
    m_store.askForCountsRead();
}

void LibraryStore::ListEvents::recordsWanted(const QList<qint64> &ids)
{
    QTimer::singleShot(0, &m_store, [store = &m_store, ids] {
        store->readRecordsAgain(ids); // runs on by itself
    });
}

const ImageItem *LibraryStore::ListEvents::shownRecord(qint64 id) const
{
    return m_store.shownRecord(id);
}

void LibraryStore::askForListRead()
{
    if (m_listReadPosted)
        return;
    m_listReadPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_listReadPosted = false;
        reloadImages(); // runs on by itself
    });
}

void LibraryStore::askForCountsRead()
{
    if (m_countsReadPosted)
        return;
    m_countsReadPosted = true;
    QTimer::singleShot(0, this, [this] {
        readAskedCounts(); // runs on by itself
    });
}

QCoro::Task<> LibraryStore::readAskedCounts()
{
    if (std::exchange(m_countsReadPosted, false))
        co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::readRecordsAgain(QList<qint64> ids)
{
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark read = m_list.writes().now();
    QList<ImageItem> records;
    for (const qint64 id : std::as_const(ids)) {
        if (m_searchResultsIndex.row(id) < 0 && m_personPhotosIndex.row(id) < 0)
            continue;
        try {
            const EngineClient engine = client();
            records.append(co_await engine.image(id));
        } catch (const std::exception &) {
            // Left as shown: the next read of that list shows it.
        }
        if (ticket.superseded())
            co_return;
    }
    // A photo written again meanwhile shows that write's answer.
    records.removeIf([&](const ImageItem &record) { return m_list.writes().holds(record.id, read); });
    replaceInOtherLists(records);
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
    reloadImages(); // runs on by itself and reads the order back
}

// ---- Search ----

QCoro::Task<> LibraryStore::search(QString text)
{
    // An older search's reply must never show its photos under newer words.
    const quint64 generation = ++m_searchGeneration;
    if (isBlank(text)) {
        m_runningSearch.reset();
        setSearchResults({});
        co_return;
    }
    m_runningSearch = text;
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark read = m_list.writes().now();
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

QCoro::Task<> LibraryStore::refreshSearch()
{
    if (m_runningSearch)
        co_await search(*m_runningSearch);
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
    const std::optional<QString> previous = m_bookmarkedGroupID;
    const QString ref = m_bookmarkedGroupID == groupID ? QString() : groupID;
    setBookmarkedGroupID(ref.isEmpty() ? std::nullopt : std::optional<QString>(ref));
    const QString kind = QStringLiteral("group");
    co_await saveBookmark(kind, ref, previous);
}

QCoro::Task<> LibraryStore::bookmarkPhoto(qint64 photoID)
{
    const std::optional<QString> previous =
        m_bookmarkedPhotoID ? std::optional<QString>(QString::number(*m_bookmarkedPhotoID)) : std::nullopt;
    const bool clearing = m_bookmarkedPhotoID == photoID;
    setBookmarkedPhotoID(clearing ? std::nullopt : std::optional<qint64>(photoID));
    const QString kind = QStringLiteral("photo");
    const QString ref = clearing ? QString() : QString::number(photoID);
    co_await saveBookmark(kind, ref, previous);
}

QCoro::Task<> LibraryStore::saveBookmark(QString kind, QString ref, std::optional<QString> previous)
{
    // The bookmark shown stays as the user set it against a read of the bookmarks that crosses the
    // write, until the engine is known to hold it or not.
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = libraryTicket();
    const qint64 collection = m_selectedCollectionID.value_or(0);
    const bool photo = kind == u"photo";
    const qint64 key = bookmarkKey(collection, photo);
    const UserWrites::Mark write = m_bookmarkWrites.sent(key);
    KeyedWrite keyed;
    keyed.send = [collection, kind, ref](const EngineClient &engine) { return engine.setBookmark(collection, kind, ref); };
    keyed.readBack = [collection, kind, ref](const EngineClient &engine) {
        return readBookmarkBack(engine, collection, kind, ref);
    };
    keyed.abandoned = [ticket] { return ticket.libraryChanged(); };
    const WriteOutcome outcome = co_await sendKeyedWrite(std::move(keyed));
    if (!self || outcome.end == WriteEnd::dropped || ticket.superseded())
        co_return;
    if (outcome.saved()) {
        m_bookmarkWrites.written(key, write);
        reportSuccess(MessageBoard::Action::bookmark);
        co_return;
    }
    m_bookmarkWrites.failed(key, write);
    // Not saved: the bookmark the engine keeps is shown again, unless the user set another since.
    const bool stillShown = photo ? m_bookmarkedPhotoID == strictInteger(ref)
                                  : m_bookmarkedGroupID.value_or(QString()) == ref;
    if (outcome.end != WriteEnd::unconfirmed && stillShown && m_selectedCollectionID.value_or(0) == collection) {
        if (photo)
            setBookmarkedPhotoID(previous ? strictInteger(*previous) : std::nullopt);
        else
            setBookmarkedGroupID(previous);
    }
    report(MessageBoard::Action::bookmark, QStringLiteral("Couldn't save the bookmark: ") + writeFailureText(outcome, {}));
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

MessageBoard::Action LibraryStore::listAction(ListKind list)
{
    switch (list) {
    case ListKind::albums:
        return MessageBoard::Action::albumsList;
    case ListKind::smartCollections:
        return MessageBoard::Action::smartCollectionsList;
    case ListKind::bookmarks:
        return MessageBoard::Action::bookmarksList;
    case ListKind::photos:
        break;
    }
    return MessageBoard::Action::photosList;
}

void LibraryStore::reportListFailure(ListKind list, const QString &reason)
{
    bool &failed = failedMark(list);
    if (failed)
        return; // reported already; a retry that fails again says nothing new
    failed = true;
    const QString text = listFailurePrefix(list) + reason;
    diagnostics().log(QStringLiteral("library: ") + text);
    report(listAction(list), text);
}

void LibraryStore::listLoaded(ListKind list)
{
    failedMark(list) = false;
    // The report of a failure is over (also one the user asked again for): it must not stand
    // beside the list that came in. A newer text stays.
    reportSuccess(listAction(list));
}

QCoro::Task<> LibraryStore::retryFailedLists(bool asked)
{
    // One retry at a time after the health checks: a slow engine gets no second one on top.
    if (!asked && m_listRetries > 0)
        co_return;
    if (!m_status.is(Status::Kind::connected))
        co_return;
    const FailedLists failed = m_failedLists;
    // A reload reads the counts with the list.
    const bool rereadCounts = m_list.countsUnread() && !m_list.reloading();
    // A reload under way answers for the list by itself.
    const bool reloadList = m_list.loadFailed() && !m_list.reloading();
    const bool reloadPage = !m_list.loadFailed() && m_list.pageFailed() && !m_list.reloading() && !m_list.loadingMore()
                            && m_list.showsLatest();
    if (asked) {
        // The user asks again: a failure that comes again is news again.
        m_failedLists = FailedLists{};
        m_list.clearLoadError();
    }
    const LibraryTicket ticket = libraryTicket();
    ++m_listRetries;
    if (reloadList) {
        co_await reloadImages();
    } else if (reloadPage) {
        m_list.retryPage();
        co_await loadMoreImages();
    }
    if (!ticket.superseded() && rereadCounts && !reloadList)
        co_await reloadStatsAfterDecisions();
    if (!ticket.superseded() && failed.albums)
        co_await reloadAlbums();
    if (!ticket.superseded() && failed.smartCollections)
        co_await reloadSmartCollections();
    if (!ticket.superseded() && failed.bookmarks)
        co_await loadBookmarks();
    if (!ticket.storeGone())
        --m_listRetries;
}
