// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/CollectionStats.h"
#include "store/PhotoGrouper.h"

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
        setLastMessage(QStringLiteral("Couldn't save decision: ") + *failure);
        co_return;
    }
    applyUpdatedItem(*updated);
    co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::setDecision(QList<qint64> items, QString decision, int stars)
{
    // The saved records go in together: one change of each list for the whole batch.
    const LibraryTicket ticket = libraryTicket();
    QList<ImageItem> saved;
    saved.reserve(items.size());
    for (const qint64 id : std::as_const(items)) {
        std::optional<QString> failure;
        try {
            const EngineClient engine = client();
            saved.append(co_await engine.setDecision(id, decision, stars));
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (ticket.superseded())
            co_return;
        // The latest failure stands; the other photos are still sent.
        if (failure)
            setLastMessage(QStringLiteral("Couldn't update some photos: ") + *failure);
    }
    applyUpdatedItems(saved);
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
    try {
        const EngineClient engine = client();
        const CollectionStats stats = co_await engine.stats(collection);
        if (!ticket.superseded())
            setStats(stats);
    } catch (const std::exception &) {
        // The counts stay as they were.
    }
}

QCoro::Task<> LibraryStore::rotate(QList<ImageItem> photos, bool clockwise)
{
    const LibraryTicket ticket = libraryTicket();
    QList<ImageItem> rotated;
    rotated.reserve(photos.size());
    for (const ImageItem &photo : std::as_const(photos)) {
        std::optional<QString> failure;
        try {
            const EngineClient engine = client();
            rotated.append(co_await engine.rotate(photo.id, clockwise));
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
        }
        if (ticket.superseded())
            co_return;
        if (failure)
            setLastMessage(QStringLiteral("Couldn't rotate photo: ") + *failure);
    }
    applyUpdatedItems(rotated);
}

QCoro::Task<> LibraryStore::setEditRender(ImageItem photo, bool apply)
{
    const LibraryTicket ticket = libraryTicket();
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
        setLastMessage(QStringLiteral("Couldn't change the edit render: ") + *failure);
        co_return;
    }
    // Switched off, it still counts as edited, so it stays in the edited-only view.
    editStickyEditIDs([&](QSet<qint64> &ids) { ids.insert(photo.id); });
    applyUpdatedItem(*updated);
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
