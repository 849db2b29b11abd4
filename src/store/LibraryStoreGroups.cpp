// Photo groups and siblings: answered from the loaded photos, cached per image-list key because the
// views ask on every redraw.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/OffMainThread.h"
#include "store/PhotoGrouper.h"

qint64 LibraryStore::imageListKey() const
{
    // Unsigned arithmetic wraps instead of overflowing.
    const quint64 key = quint64(m_list.loadToken()) * 1000003u + quint64(m_list.rows().size());
    return qint64(key);
}

QList<PhotoGroup> LibraryStore::groups()
{
    const qint64 key = imageListKey();
    if (key != m_groupsCacheKey) {
        // A copy of the list: the groups share its rows instead of copying the photos.
        m_groupPhotos = std::make_shared<PhotoList>(m_list.rows());
        PhotoGrouper::Grouping grouping = PhotoGrouper::group(m_groupPhotos);
        m_groupsCache = std::move(grouping.groups);
        m_groupPlaces = std::move(grouping.firstPositions);
        m_groupIDsUnique = grouping.uniqueIds;
        m_groupsCacheKey = key;
    }
    return m_groupsCache;
}

PhotoRowList LibraryStore::flattenedGroups()
{
    groups();
    if (m_groupFlatKey != m_groupsCacheKey) {
        qsizetype total = 0;
        bool oneList = true;
        for (const PhotoGroup &group : std::as_const(m_groupsCache)) {
            total += group.members.size();
            oneList = oneList && group.members.photos() == m_groupsCache.constFirst().members.photos();
        }
        if (oneList && !m_groupsCache.isEmpty()) {
            QList<qsizetype> rows;
            rows.reserve(total);
            for (const PhotoGroup &group : std::as_const(m_groupsCache)) {
                for (qsizetype i = 0; i < group.members.size(); ++i)
                    rows.append(group.members.rowAt(i));
            }
            m_groupFlatCache = PhotoRowList(m_groupsCache.constFirst().members.photos(), std::move(rows));
        } else {
            // Groups put in the cache by hand may come from several lists.
            QList<ImageItem> flat;
            flat.reserve(total);
            for (const PhotoGroup &group : std::as_const(m_groupsCache))
                flat.append(group.members.toList());
            m_groupFlatCache = PhotoRowList(flat);
        }
        m_groupFlatKey = m_groupsCacheKey;
    }
    return m_groupFlatCache;
}

QHash<qint64, qint64> LibraryStore::groupIndex()
{
    flattenedGroups();
    if (m_groupIndexKey != m_groupsCacheKey) {
        QHash<qint64, qint64> index;
        index.reserve(m_groupFlatCache.size());
        // Backwards, so that a repeated id ends up at its first position.
        for (qsizetype i = m_groupFlatCache.size() - 1; i >= 0; --i)
            index.insert(m_groupFlatCache.at(i).id, i);
        m_groupIndexCache = std::move(index);
        m_groupIndexKey = m_groupsCacheKey;
    }
    return m_groupIndexCache;
}

void LibraryStore::releaseGroupCaches()
{
    m_groupsCache.clear();
    m_groupFlatCache = PhotoRowList();
    m_groupIndexCache.clear();
    m_groupPhotos.reset();
    m_groupPlaces.clear();
    m_groupsCacheKey = -1;
    m_groupFlatKey = -1;
    m_groupIndexKey = -1;
    // The siblings hold the old list too: an answer of it is stale anyway.
    m_siblingsFrom = PhotoList();
    m_siblingsCache.clear();
    m_siblingsCacheID = -1;
    m_siblingsCacheKey = -1;
}

void LibraryStore::carryGroupCaches(qint64 keyBefore)
{
    // Only groups of this very list: one edited in another way since is not what they show.
    if (m_groupsCacheKey != keyBefore || !m_groupPhotos || !m_groupPhotos->isSharedWith(m_list.rows()))
        return;
    const qint64 key = imageListKey();
    m_groupsCacheKey = key;
    if (m_groupFlatKey == keyBefore)
        m_groupFlatKey = key;
    if (m_groupIndexKey == keyBefore)
        m_groupIndexKey = key;
}

bool LibraryStore::groupsCached() const
{
    return m_groupsCacheKey == imageListKey();
}

QCoro::Task<bool> LibraryStore::prepareGroups()
{
    if (groupsCached())
        co_return true;
    const qint64 key = imageListKey();
    const LibraryTicket ticket = libraryTicket();
    // A copy of the list: the grouping thread reads the rows while this thread goes on.
    const auto photos = std::make_shared<PhotoList>(m_list.rows());
    const PhotoRowList::Photos shared = photos;
    auto work = [shared] { return PhotoGrouper::group(shared); };
    PhotoGrouper::Grouping grouping = co_await offMainThread(std::move(work));
    if (ticket.storeGone())
        co_return false;
    if (groupsCached())
        co_return true;
    // A list changed meanwhile (another length or load, or a photo replaced in place) would get
    // groups of its older state.
    if (imageListKey() != key || !photos->isSharedWith(m_list.rows()))
        co_return false;
    m_groupPhotos = photos;
    m_groupsCache = std::move(grouping.groups);
    m_groupPlaces = std::move(grouping.firstPositions);
    m_groupIDsUnique = grouping.uniqueIds;
    m_groupsCacheKey = key;
    co_return true;
}

std::optional<PhotoGroup> LibraryStore::group(const QString &id)
{
    groups();
    for (const PhotoGroup &group : std::as_const(m_groupsCache)) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

QList<ImageItem> LibraryStore::siblings(const ImageItem &photo)
{
    if (photo.clusterId.isEmpty() || photo.clusterSize < 2)
        return {};
    const qint64 key = imageListKey();
    // A decision, a rotation or a reload in place writes a frame without changing the list's key:
    // the answer holds only while the list it was read from is unwritten.
    if (m_siblingsCacheID == photo.id && m_siblingsCacheKey == key && m_siblingsCluster == photo.clusterId
        && m_siblingsFrom.isSharedWith(m_list.rows()))
        return m_siblingsCache;

    // The photo itself may be a search result or a person's photo; its siblings are the loaded
    // ones, found through the index of their cluster.
    QList<ImageItem> found;
    for (const qsizetype row : m_list.index().clusterRows(photo.clusterId)) {
        const ImageItem &other = m_list.rows().at(row);
        if (other.id != photo.id)
            found.append(other);
    }
    PhotoGrouper::orderMembers(found);
    m_siblingsCacheID = photo.id;
    m_siblingsCacheKey = key;
    m_siblingsCluster = photo.clusterId;
    m_siblingsFrom = m_list.rows();
    m_siblingsCache = found;
    return found;
}

std::optional<GroupKind> LibraryStore::siblingKind(const ImageItem &photo)
{
    const QList<ImageItem> others = siblings(photo);
    if (others.isEmpty())
        return std::nullopt;
    QList<ImageItem> all;
    all.reserve(others.size() + 1);
    all.append(photo);
    all.append(others);
    return PhotoGrouper::kindOf(all);
}

QSet<QString> LibraryStore::clustersOfLoaded(const QSet<qint64> &ids) const
{
    QSet<QString> clusters;
    for (const qint64 id : ids) {
        if (!m_list.index().contains(id))
            continue;
        const ImageItem &photo = m_list.rows().at(m_list.index().row(id));
        if (!photo.clusterId.isEmpty() && photo.clusterSize >= 2)
            clusters.insert(photo.clusterId);
    }
    return clusters;
}

QCoro::Task<> LibraryStore::rereadClusterFrames(QSet<QString> clusters)
{
    QList<ImageItem> asked;
    for (const QString &cluster : std::as_const(clusters)) {
        for (const qsizetype row : m_list.index().clusterRows(cluster))
            asked.append(m_list.rows().at(row));
    }
    if (asked.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    const UserWrites::Mark sent = m_list.writes().now();
    QList<ImageItem> read;
    for (const ImageItem &frame : std::as_const(asked)) {
        try {
            const EngineClient engine = client();
            const ImageItem record = co_await engine.image(frame.id);
            read.append(record);
        } catch (const std::exception &) {
            // that frame keeps its record until the list is read again
        }
        if (ticket.superseded())
            co_return;
    }
    // A frame changed meanwhile (by the user, or a reload of the list) keeps the change.
    QHash<qint64, ImageItem> before;
    for (const ImageItem &frame : std::as_const(asked))
        before.insert(frame.id, frame);
    QList<ImageItem> untouched;
    for (const ImageItem &record : std::as_const(read)) {
        const qsizetype row = m_list.index().row(record.id);
        if (row >= 0 && m_list.rows().at(row) == before.value(record.id))
            untouched.append(record);
    }
    m_list.recordsRead(untouched, sent);
}

QList<PhotoGroup> LibraryStore::buildPhotoGroups(const PhotoList &photos)
{
    return PhotoGrouper::build(photos);
}

bool LibraryStore::isBurst(const QList<ImageItem> &photos)
{
    return PhotoGrouper::isBurst(photos);
}

bool LibraryStore::isPHashIdentical(const QList<ImageItem> &photos)
{
    return PhotoGrouper::isPHashIdentical(photos);
}
