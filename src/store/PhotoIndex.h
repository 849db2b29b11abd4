#pragma once

#include "store/PhotoIdTable.h"
#include "store/PhotoList.h"

#include <QHash>
#include <QString>

#include <unordered_map>

// Where photos sit in one PhotoList, kept beside the list by the list's owner so that a photo is
// found by id, and the frames of an engine cluster by cluster id, at once instead of by a walk
// over the list. The owner tells it of every change: appended rows, a replaced row, or a new list.
class PhotoIndex {
public:
    PhotoIndex() = default;
    explicit PhotoIndex(const PhotoList &photos) { appended(photos, 0); }

    // Rows [from, size) were appended to the list.
    void appended(const PhotoList &photos, qsizetype from);
    // The photo at `row` was `before` and is now the list's photo at that row.
    void replaced(const PhotoList &photos, qsizetype row, const ImageItem &before);

    // The row of the first photo with this id; -1 when none has it.
    qsizetype row(qint64 id) const { return m_rows.value(id); }
    bool contains(qint64 id) const { return m_rows.contains(id); }
    // No id occurs twice: a photo's row is its position.
    bool isUnique() const { return m_duplicates == 0; }
    // The rows of the photos with this non-empty cluster id, in list order.
    QList<qsizetype> clusterRows(const QString &clusterID) const;

private:
    // lastCluster: the cluster list the row before went to, if any; nothing else is inserted into
    // the cluster table between two rows, so the pointer stays valid.
    void addRow(const PhotoList &photos, qsizetype row, QList<qsizetype> *&lastCluster);

    struct ClusterHash {
        std::size_t operator()(const QString &id) const { return qHash(id); }
    };

    PhotoIdTable m_rows;
    // Node-based: a page adds a few hundred bursts to tens of thousands, and a node is one
    // allocation where a QHash of that size moves a span's entries on about every other insertion.
    std::unordered_map<QString, QList<qsizetype>, ClusterHash> m_clusters;
    qsizetype m_duplicates = 0; // rows whose id an earlier row has
};
