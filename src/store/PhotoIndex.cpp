#include "store/PhotoIndex.h"

#include <algorithm>

void PhotoIndex::addRow(const PhotoList &photos, qsizetype row, QList<qsizetype> *&lastCluster)
{
    const qint64 id = photos.facts(row).id;
    // The first row of an id stays; one look-up either way.
    const qsizetype known = m_rows.size();
    qsizetype &first = m_rows[id];
    if (m_rows.size() == known)
        ++m_duplicates;
    else
        first = row;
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

void PhotoIndex::appended(const PhotoList &photos, qsizetype from)
{
    // Room for a whole list at once; a page grows the table as it goes (reserving for one more
    // page would rehash the whole table).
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
        for (qsizetype r = 0; r < photos.size(); ++r) {
            const qint64 id = photos.facts(r).id;
            if (m_rows.contains(id))
                ++m_duplicates;
            else
                m_rows.insert(id, r);
        }
    }
    if (after.clusterId == before.clusterId)
        return;
    if (!before.clusterId.isEmpty()) {
        const auto it = m_clusters.find(before.clusterId);
        if (it != m_clusters.end()) {
            it->removeOne(row);
            if (it->isEmpty())
                m_clusters.erase(it);
        }
    }
    if (!after.clusterId.isEmpty()) {
        QList<qsizetype> &rows = m_clusters[after.clusterId];
        rows.insert(std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin(), row);
    }
}
