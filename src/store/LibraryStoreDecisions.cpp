// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/CollectionStats.h"
#include "store/PhotoGrouper.h"

#include <QPointer>

namespace {

using ReplacedRows = QList<std::pair<qsizetype, const ImageItem *>>;

// The row of the first photo with each updated id, in list order, found in one pass.
ReplacedRows rowsOfUpdatedPhotos(const QList<ImageItem> &list, QHash<qint64, const ImageItem *> updates)
{
    ReplacedRows rows;
    for (qsizetype row = 0; row < list.size() && !updates.isEmpty(); ++row) {
        const auto found = updates.constFind(list.at(row).id);
        if (found != updates.cend()) {
            rows.append({row, *found});
            updates.erase(found);
        }
    }
    return rows;
}

void writeUpdatedRows(QList<ImageItem> &list, const ReplacedRows &rows)
{
    for (const auto &[row, item] : rows)
        list[row] = *item;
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

    replaceImageRows(rowsOfUpdatedPhotos(m_images, updates));
    const ReplacedRows personRows = rowsOfUpdatedPhotos(m_personPhotos, updates);
    if (!personRows.isEmpty())
        editPersonPhotos([&](QList<ImageItem> &list) { writeUpdatedRows(list, personRows); });
    const ReplacedRows resultRows = rowsOfUpdatedPhotos(m_searchResults, updates);
    if (!resultRows.isEmpty())
        editSearchResults([&](QList<ImageItem> &list) { writeUpdatedRows(list, resultRows); });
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

    // The cached groups refer to these very rows: they let go while the rows are written, so
    // nothing is copied, and then refer to the new rows, which shows the new records in them.
    const bool groupsShareRows = m_groupPhotos && m_groupPhotos->isSharedWith(m_images);
    if (groupsShareRows)
        *m_groupPhotos = QList<ImageItem>();
    writeUpdatedRows(m_images, rows);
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
    emit imagesChanged();
}
