#include "store/PhotoIndex.h"

#include <algorithm>

qsizetype PhotoIndex::findCluster(const QString &id) const
{
    qsizetype at = m_clusterByHash.value(m_hashing(id));
    while (at >= 0 && m_clusters[std::size_t(at)].id != id)
        at = m_clusters[std::size_t(at)].next;
    return at;
}

PhotoIndex::Cluster &PhotoIndex::clusterAdding(const QString &id)
{
    const qint64 hash = m_hashing(id);
    const qsizetype added = qsizetype(m_clusters.size());
    qsizetype at = m_clusterByHash.value(hash);
    if (at < 0) {
        m_clusterByHash.insertIfAbsent(hash, added);
    } else {
        for (;;) {
            Cluster &cluster = m_clusters[std::size_t(at)];
            if (cluster.id == id)
                return cluster;
            if (cluster.next < 0) {
                cluster.next = added;
                break;
            }
            at = cluster.next;
        }
    }
    return m_clusters.emplace_back(Cluster{id, {}, -1});
}

void PhotoIndex::addRow(const PhotoList &photos, qsizetype row, Cluster *&lastCluster)
{
    // The first row of an id stays.
    if (!m_rows.insertIfAbsent(photos.facts(row).id, row))
        ++m_duplicates;
    // The frames of a burst lie next to each other as a rule: the list of the row before serves
    // without hashing the id again.
    const QString &cluster = photos.at(row).clusterId;
    if (cluster.isEmpty()) {
        lastCluster = nullptr;
        return;
    }
    if (!lastCluster || row == 0 || photos.at(row - 1).clusterId != cluster)
        lastCluster = &clusterAdding(cluster);
    lastCluster->rows.append(row);
}

QList<qsizetype> PhotoIndex::clusterRows(const QString &clusterID) const
{
    const qsizetype at = findCluster(clusterID);
    return at < 0 ? QList<qsizetype>() : m_clusters[std::size_t(at)].rows;
}

void PhotoIndex::appended(const PhotoList &photos, qsizetype from)
{
    // Room for a whole list at once; a page grows the table as it goes (it doubles when full).
    if (from == 0)
        m_rows.reserve(photos.size());
    Cluster *lastCluster = nullptr;
    for (qsizetype row = from; row < photos.size(); ++row)
        addRow(photos, row, lastCluster);
}

void PhotoIndex::replaced(const PhotoList &photos, qsizetype row, const ImageItem &before)
{
    const ImageItem &after = photos.at(row);
    if (after.id != before.id) {
        // Rare (the engine answers for the id it was asked about): the ids are indexed anew.
        m_rows.clear();
        m_duplicates = 0;
        m_rows.reserve(photos.size());
        for (qsizetype r = 0; r < photos.size(); ++r) {
            if (!m_rows.insertIfAbsent(photos.facts(r).id, r))
                ++m_duplicates;
        }
    }
    if (after.clusterId == before.clusterId)
        return;
    if (!before.clusterId.isEmpty()) {
        if (const qsizetype at = findCluster(before.clusterId); at >= 0)
            m_clusters[std::size_t(at)].rows.removeOne(row);
    }
    if (!after.clusterId.isEmpty()) {
        QList<qsizetype> &rows = clusterAdding(after.clusterId).rows;
        rows.insert(std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin(), row);
    }
}
