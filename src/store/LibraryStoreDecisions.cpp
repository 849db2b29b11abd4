// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/CollectionStats.h"

namespace {

// Replaces the first photo with the item's id; false when there is none.
bool replaceFirst(QList<ImageItem> &list, const ImageItem &item)
{
    for (ImageItem &photo : list) {
        if (photo.id == item.id) {
            photo = item;
            return true;
        }
    }
    return false;
}

bool containsID(const QList<ImageItem> &list, qint64 id)
{
    return std::any_of(list.cbegin(), list.cend(), [id](const ImageItem &photo) { return photo.id == id; });
}

} // namespace

// A saved decision takes the same path as a rotation: the photo is replaced in every list the store
// shows and the groups rebuild, so the groups layout, the search results and a person's photos
// never show the decision from before.

QCoro::Task<> LibraryStore::setDecision(qint64 id, QString decision, int stars)
{
    try {
        const EngineClient engine = client();
        const ImageItem updated = co_await engine.setDecision(id, decision, stars);
        applyUpdatedItem(updated);
    } catch (const std::exception &error) {
        setLastMessage(QStringLiteral("Couldn't save decision: ") + DescribedError::describe(error));
        co_return;
    }
    co_await reloadStatsAfterDecisions();
}

QCoro::Task<> LibraryStore::setDecision(QList<qint64> items, QString decision, int stars)
{
    for (const qint64 id : std::as_const(items)) {
        try {
            const EngineClient engine = client();
            const ImageItem updated = co_await engine.setDecision(id, decision, stars);
            applyUpdatedItem(updated);
        } catch (const std::exception &error) {
            // The latest failure stands; the other photos are still sent.
            setLastMessage(QStringLiteral("Couldn't update some photos: ") + DescribedError::describe(error));
        }
    }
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
    try {
        const EngineClient engine = client();
        const CollectionStats stats = co_await engine.stats(collection);
        setStats(stats);
    } catch (const std::exception &) {
        // The counts stay as they were.
    }
}

QCoro::Task<> LibraryStore::rotate(QList<ImageItem> photos, bool clockwise)
{
    for (const ImageItem &photo : std::as_const(photos)) {
        try {
            const EngineClient engine = client();
            const ImageItem updated = co_await engine.rotate(photo.id, clockwise);
            applyUpdatedItem(updated);
        } catch (const std::exception &error) {
            setLastMessage(QStringLiteral("Couldn't rotate photo: ") + DescribedError::describe(error));
        }
    }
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
    if (containsID(m_images, item.id))
        editImages([&](QList<ImageItem> &list) { replaceFirst(list, item); });
    if (containsID(m_personPhotos, item.id))
        editPersonPhotos([&](QList<ImageItem> &list) { replaceFirst(list, item); });
    if (containsID(m_searchResults, item.id))
        editSearchResults([&](QList<ImageItem> &list) { replaceFirst(list, item); });
    // The groups hold copies of the photos: rebuild them at their next read.
    m_groupsCacheKey = -1;
    m_groupFlatKey = -1;
    m_groupIndexKey = -1;
}

void LibraryStore::applyUpdatedItems(const QList<ImageItem> &items)
{
    for (const ImageItem &item : items)
        applyUpdatedItem(item);
}
