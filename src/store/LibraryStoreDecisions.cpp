// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/CollectionStats.h"
#include "store/PhotoGrouper.h"

#include <QPointer>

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

// The culling keys start decisions without waiting for them, so the store can be gone when a reply
// comes back: every resumption checks that it still exists before touching it.
QCoro::Task<> LibraryStore::setDecision(qint64 id, QString decision, int stars)
{
    const QPointer<LibraryStore> alive(this);
    try {
        const EngineClient engine = client();
        const ImageItem updated = co_await engine.setDecision(id, decision, stars);
        if (!alive)
            co_return;
        applyUpdatedItem(updated);
    } catch (const std::exception &error) {
        if (alive)
            setLastMessage(QStringLiteral("Couldn't save decision: ") + DescribedError::describe(error));
        co_return;
    }
    co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::setDecision(QList<qint64> items, QString decision, int stars)
{
    // The saved records go in together: one change of each list for the whole batch.
    const QPointer<LibraryStore> alive(this);
    QList<ImageItem> saved;
    saved.reserve(items.size());
    for (const qint64 id : std::as_const(items)) {
        try {
            const EngineClient engine = client();
            saved.append(co_await engine.setDecision(id, decision, stars));
        } catch (const std::exception &error) {
            if (!alive)
                co_return;
            // The latest failure stands; the other photos are still sent.
            setLastMessage(QStringLiteral("Couldn't update some photos: ") + DescribedError::describe(error));
        }
        if (!alive)
            co_return;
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
    const QPointer<LibraryStore> alive(this);
    try {
        const EngineClient engine = client();
        const CollectionStats stats = co_await engine.stats(collection);
        if (alive)
            setStats(stats);
    } catch (const std::exception &) {
        // The counts stay as they were.
    }
}

QCoro::Task<> LibraryStore::rotate(QList<ImageItem> photos, bool clockwise)
{
    QList<ImageItem> rotated;
    rotated.reserve(photos.size());
    for (const ImageItem &photo : std::as_const(photos)) {
        try {
            const EngineClient engine = client();
            rotated.append(co_await engine.rotate(photo.id, clockwise));
        } catch (const std::exception &error) {
            setLastMessage(QStringLiteral("Couldn't rotate photo: ") + DescribedError::describe(error));
        }
    }
    applyUpdatedItems(rotated);
}

QCoro::Task<> LibraryStore::setEditRender(ImageItem photo, bool apply)
{
    try {
        const EngineClient engine = client();
        const ImageItem updated = co_await engine.develop(photo.id, apply);
        // Switched off, it still counts as edited, so it stays in the edited-only view.
        editStickyEditIDs([&](QSet<qint64> &ids) { ids.insert(photo.id); });
        applyUpdatedItem(updated);
    } catch (const std::exception &error) {
        setLastMessage(QStringLiteral("Couldn't change the edit render: ") + DescribedError::describe(error));
    }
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
    // The rows whose new record can change a group.
    QList<qsizetype> regrouped;
    for (const auto &[row, item] : rows) {
        if (!PhotoGrouper::sameGrouping(m_images.at(row), *item))
            regrouped.append(row);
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
            PhotoGrouper::regroup(grouping, m_groupPhotos, regrouped);
            m_groupsCache = std::move(grouping.groups);
            m_groupPlaces = std::move(grouping.firstPositions);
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
