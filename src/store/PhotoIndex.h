#pragma once

#include "store/PhotoIdTable.h"
#include "store/PhotoList.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>

// Where photos sit in one PhotoList, kept beside the list by the list's owner so that a photo is
// found by id, and the frames of an engine cluster by cluster id, at once instead of by a walk
// over the list. The owner tells it of every change: appended rows, a replaced row, or a new list.
class PhotoIndex {
public:
    // How cluster ids are hashed; tests give one under which ids collide.
    using ClusterHashing = qint64 (*)(const QString &id);

    PhotoIndex() = default;
    explicit PhotoIndex(const PhotoList &photos) { appended(photos, 0); }
    PhotoIndex(const PhotoList &photos, ClusterHashing hashing) : m_hashing(hashing) { appended(photos, 0); }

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
    struct Cluster {
        QString id;
        QList<qsizetype> rows;
        qsizetype next = -1; // the next cluster whose id has the same hash, if any
    };

    // lastCluster: the cluster the row before went to, if any (clusters never move).
    void addRow(const PhotoList &photos, qsizetype row, Cluster *&lastCluster);
    qsizetype findCluster(const QString &id) const; // -1 when absent
    Cluster &clusterAdding(const QString &id);

    static qint64 clusterHash(const QString &id) { return qint64(qHash(id)); }

    PhotoIdTable m_rows;
    ClusterHashing m_hashing = &clusterHash;
    // Cluster id -> rows. A page adds a few hundred bursts to tens of thousands: a hash of the id
    // finds the cluster through one flat table (an id that hashes like another follows its chain),
    // where a node-based map walked a bucket of scattered nodes for every new burst. A cluster
    // that loses its last row stays, empty.
    PhotoIdTable m_clusterByHash; // hash of a cluster id -> first cluster with that hash
    std::deque<Cluster> m_clusters;
    qsizetype m_duplicates = 0; // rows whose id an earlier row has
};
