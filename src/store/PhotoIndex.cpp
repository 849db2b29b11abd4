#include "store/PhotoIndex.h"

#include <algorithm>

void PhotoIndex::addRow(const PhotoList &photos, qsizetype row, QList<qsizetype> *&lastCluster)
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
        lastCluster = &m_clusters[cluster];
    lastCluster->append(row);
}

QList<qsizetype> PhotoIndex::clusterRows(const QString &clusterID) const
{
    const auto it = m_clusters.find(clusterID);
    return it == m_clusters.end() ? QList<qsizetype>() : it->second;
}

void PhotoIndex::appended(const PhotoList &photos, qsizetype from)
{
    // Room for a whole list at once; a page grows the table as it goes (it doubles when full).
    if (from == 0)
        m_rows.reserve(photos.size());
    QList<qsizetype> *lastCluster = nullptr;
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
        const auto it = m_clusters.find(before.clusterId);
        if (it != m_clusters.end()) {
            it->second.removeOne(row);
            if (it->second.isEmpty())
                m_clusters.erase(it);
        }
    }
    if (!after.clusterId.isEmpty()) {
        QList<qsizetype> &rows = m_clusters[after.clusterId];
        rows.insert(std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin(), row);
    }
}
