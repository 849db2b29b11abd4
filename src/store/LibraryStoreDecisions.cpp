// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "core/Clock.h"
#include "engine/EngineClient.h"
#include "engine/models/CollectionStats.h"
#include "store/PhotoGrouper.h"

#include <QPointer>
#include <QSet>

namespace {

using ReplacedRows = QList<std::pair<qsizetype, const ImageItem *>>;

// The row of the first photo with each updated id, in list order, found through the list's index.
ReplacedRows rowsOfUpdatedPhotos(const PhotoIndex &index, const QHash<qint64, const ImageItem *> &updates)
{
    ReplacedRows rows;
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const qsizetype row = index.row(it.key());
        if (row >= 0)
            rows.append({row, it.value()});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return rows;
}

// Puts the records in place row by row, each block copied at most once, and tells the index.
void writeUpdatedRows(PhotoList &list, PhotoIndex &index, const ReplacedRows &rows)
{
    for (const auto &[row, item] : rows) {
        const ImageItem before = list.at(row);
        list.replace(row, *item);
        index.replaced(list, row, before);
    }
}

} // namespace

// A saved decision takes the same path as a rotation: the photo is replaced in every list the store
// shows, and the groups refer to the replaced row, so the groups layout, the search results and a
// person's photos never show the decision from before.

// The culling keys start decisions without waiting for them, so the store can be gone, or another
// library open, when a reply comes back: every resumption checks its ticket before touching the
// store, and a photo id of the library left is never sent to the new one.
QCoro::Task<> LibraryStore::setDecision(qint64 id, QString decision, int stars)
{
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark write = m_photoWrites.sent(id);
    std::optional<ImageItem> updated;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        updated = co_await engine.setDecision(id, decision, stars);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        photoWriteFailed(id, write);
        setLastMessage(QStringLiteral("Couldn't save decision: ") + *failure);
        co_return;
    }
    photoWriteAnswered(write, *updated);
    co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::setDecision(QList<qint64> items, QString decision, int stars)
{
    // The saved records go in together: one change of each list for the whole batch. Every photo
    // is the user's from the key press on, also the ones whose request is still to be sent.
    const LibraryTicket ticket = libraryTicket();
    QList<UserWrites::Mark> writes;
    writes.reserve(items.size());
    for (const qint64 id : std::as_const(items))
        writes.append(m_photoWrites.sent(id));
    QList<std::pair<UserWrites::Mark, ImageItem>> saved;
    saved.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qint64 id = items.at(i);
        std::optional<QString> failure;
        try {
            const EngineClient engine = client();
            saved.append({writes.at(i), co_await engine.setDecision(id, decision, stars)});
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (ticket.superseded())
            co_return;
        // The latest failure stands; the other photos are still sent.
        if (failure) {
            photoWriteFailed(id, writes.at(i));
            setLastMessage(QStringLiteral("Couldn't update some photos: ") + *failure);
        }
    }
    applyPhotoWrites(saved);
    co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::reloadStatsAfterDecisions()
{
    // An album's counts are the store's own (the engine counts collections only), and the album
    // is loaded whole, so its counts follow from the list.
    if (m_selectedAlbumID) {
        setStats(localCollectionStats(m_images));
        co_return;
    }
    const std::optional<qint64> collection = m_selectedCollectionID;
    // The counts of the scope asked for, never shown under another.
    const LibraryTicket ticket = scopeTicket();
    const UserWrites::Mark read = m_photoWrites.now();
    try {
        const EngineClient engine = client();
        const CollectionStats stats = co_await engine.stats(collection);
        if (!ticket.superseded())
            showStatsRead(stats, read);
    } catch (const std::exception &) {
        // The counts stay as they were.
    }
}

void LibraryStore::showStatsRead(const CollectionStats &stats, UserWrites::Mark read)
{
    // Counts read before a write was answered (or while one was out) may not hold it; the reload
    // after the write brings counts that do.
    if (m_photoWrites.anySince(read))
        return;
    setStats(stats);
}

QCoro::Task<> LibraryStore::rotate(QList<ImageItem> photos, bool clockwise)
{
    const LibraryTicket ticket = libraryTicket();
    QList<UserWrites::Mark> writes;
    writes.reserve(photos.size());
    for (const ImageItem &photo : std::as_const(photos))
        writes.append(m_photoWrites.sent(photo.id));
    QList<std::pair<UserWrites::Mark, ImageItem>> rotated;
    rotated.reserve(photos.size());
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const qint64 id = photos.at(i).id;
        std::optional<QString> failure;
        try {
            const EngineClient engine = client();
            rotated.append({writes.at(i), co_await engine.rotate(id, clockwise)});
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (ticket.superseded())
            co_return;
        if (failure) {
            photoWriteFailed(id, writes.at(i));
            setLastMessage(QStringLiteral("Couldn't rotate photo: ") + *failure);
        }
    }
    applyPhotoWrites(rotated);
}

QCoro::Task<> LibraryStore::setEditRender(ImageItem photo, bool apply)
{
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark write = m_photoWrites.sent(photo.id);
    std::optional<ImageItem> updated;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        updated = co_await engine.develop(photo.id, apply);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        photoWriteFailed(photo.id, write);
        setLastMessage(QStringLiteral("Couldn't change the edit render: ") + *failure);
        co_return;
    }
    // Switched off, it still counts as edited, so it stays in the edited-only view.
    editStickyEditIDs([&](QSet<qint64> &ids) { ids.insert(photo.id); });
    photoWriteAnswered(write, *updated);
}

// ---- The user's writes against the reads that cross them ----

void LibraryStore::photoWriteAnswered(UserWrites::Mark write, const ImageItem &record)
{
    applyPhotoWrites({{write, record}});
}

void LibraryStore::applyPhotoWrites(const QList<std::pair<UserWrites::Mark, ImageItem>> &answers)
{
    // An older write of a photo answered after a newer one is not shown: the newer one's record is.
    QList<ImageItem> newest;
    newest.reserve(answers.size());
    for (const auto &[write, record] : answers) {
        if (m_photoWrites.written(record.id, write))
            newest.append(record);
    }
    applyUpdatedItems(newest);
    if (!answers.isEmpty())
        emit photoWriteSettled();
}

void LibraryStore::photoWriteFailed(qint64 id, UserWrites::Mark write)
{
    m_photoWrites.failed(id, write);
    emit photoWriteSettled();
}

QCoro::Task<> LibraryStore::waitForPhotoWrites()
{
    const QPointer<LibraryStore> self(this);
    while (self && m_photoWrites.out() > 0) {
        WakeUp wakeUp;
        const auto wake = [wakeUp]() mutable { wakeUp.wake(); };
        const QMetaObject::Connection settled = QObject::connect(this, &LibraryStore::photoWriteSettled, wake);
        const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, wake);
        Clock &pauses = clock();
        co_await pauses.sleep(imagesLoadRecheck, wakeUp);
        if (!self)
            co_return;
        QObject::disconnect(settled);
        QObject::disconnect(gone);
    }
}

const ImageItem *LibraryStore::shownRecord(qint64 id) const
{
    if (const qsizetype row = m_imagesIndex.row(id); row >= 0)
        return &m_images.at(row);
    if (const qsizetype row = m_searchResultsIndex.row(id); row >= 0)
        return &m_searchResults.at(row);
    if (const qsizetype row = m_personPhotosIndex.row(id); row >= 0)
        return &m_personPhotos.at(row);
    return nullptr;
}

QList<ImageItem> LibraryStore::withUserWrites(QList<ImageItem> photos, UserWrites::Mark read) const
{
    const QList<qint64> held = m_photoWrites.heldSince(read);
    if (held.isEmpty())
        return photos;
    const QSet<qint64> heldIDs(held.cbegin(), held.cend());
    for (ImageItem &photo : photos) {
        if (!heldIDs.contains(photo.id))
            continue;
        if (const ImageItem *shown = shownRecord(photo.id))
            photo = *shown;
    }
    return photos;
}

void LibraryStore::applyUpdatedItem(const ImageItem &item)
{
    applyUpdatedItems({item});
}

void LibraryStore::applyUpdatedItems(const QList<ImageItem> &items)
{
    if (items.isEmpty())
        return;
    QHash<qint64, const ImageItem *> updates;
    updates.reserve(items.size());
    for (const ImageItem &item : items)
        updates.insert(item.id, &item);

    replaceImageRows(rowsOfUpdatedPhotos(m_imagesIndex, updates));
    const ReplacedRows personRows = rowsOfUpdatedPhotos(m_personPhotosIndex, updates);
    if (!personRows.isEmpty()) {
        writeUpdatedRows(m_personPhotos, m_personPhotosIndex, personRows);
        emit personPhotosChanged();
    }
    const ReplacedRows resultRows = rowsOfUpdatedPhotos(m_searchResultsIndex, updates);
    if (!resultRows.isEmpty()) {
        writeUpdatedRows(m_searchResults, m_searchResultsIndex, resultRows);
        emit searchResultsChanged();
    }
}

void LibraryStore::replaceImageRows(const ReplacedRows &rows)
{
    if (rows.isEmpty())
        return;
    // The rows whose new record can change a group, with the cluster each was a frame of.
    QList<PhotoGrouper::ChangedRow> regrouped;
    for (const auto &[row, item] : rows) {
        const ImageItem &before = m_images.at(row);
        if (!PhotoGrouper::sameGrouping(before, *item))
            regrouped.append({row, before.clusterId, before.clusterSize >= 2 && !before.clusterId.isEmpty()});
    }

    // The cached groups refer to these rows: written here (only the blocks they lie in are copied),
    // the groups are then pointed at the new list, which shows the new records in them.
    const bool groupsShareRows = m_groupPhotos && m_groupPhotos->isSharedWith(m_images);
    writeUpdatedRows(m_images, m_imagesIndex, rows);
    if (groupsShareRows)
        *m_groupPhotos = m_images;

    if (groupsShareRows && m_groupsCacheKey == imageListKey()) {
        // Only the groups the new records change are built anew, so a decision costs no regrouping
        // of the whole list.
        if (!regrouped.isEmpty()) {
            PhotoGrouper::Grouping grouping{std::move(m_groupsCache), std::move(m_groupPlaces), m_groupIDsUnique};
            PhotoGrouper::regroup(grouping, m_groupPhotos, regrouped, m_imagesIndex);
            m_groupsCache = std::move(grouping.groups);
            m_groupPlaces = std::move(grouping.firstPositions);
            m_groupIDsUnique = grouping.uniqueIds;
            m_groupFlatKey = -1;
            m_groupIndexKey = -1;
        }
    } else {
        // Groups of an earlier state of the list rebuild at their next read.
        m_groupsCacheKey = -1;
        m_groupFlatKey = -1;
        m_groupIndexKey = -1;
    }
    QList<qsizetype> written;
    written.reserve(rows.size());
    for (const auto &[row, item] : rows)
        written.append(row);
    emit imageRowsReplaced(written);
    emit imagesChanged();
}
