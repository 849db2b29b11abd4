#include "pictures/Clusters.h"

#include "catalog/Catalog.h"
#include "pictures/HashBits.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

constexpr int kNearIdentical = 12;
constexpr int kBurstAlike = 20;
constexpr qint64 kBurstSeconds = 2;

struct Photo
{
    qint64 id;
    quint64 hash;
    bool hasHash;
    bool hasCaptureTime;
    qint64 takenAt;
    double score;
    // Its group as the catalog holds it now.
    QString clusterId;
    int rank;
    int size;
    bool representative;
};

// Writes the photo's group when it changed: most photos keep theirs whatever else changed, and a
// library-wide pass writes only what moved.
void placeInGroup(Catalog &catalog, const Photo &photo, const QString &clusterId, int rank, int size, bool representative)
{
    if (photo.clusterId == clusterId && photo.rank == rank && photo.size == size && photo.representative == representative)
        return;
    catalog
        .runPrepared(QStringLiteral("UPDATE files SET cluster_id = ?, rank_in_cluster = ?, cluster_size = ?, representative = ? WHERE id = ?"),
                     {clusterId, rank, size, representative ? 1 : 0, photo.id})
        .finish();
}

int findRoot(std::vector<int> &parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace

bool Clusters::recompute(Catalog &catalog)
{
    std::vector<Photo> photos;
    QSqlQuery query = catalog.run(QStringLiteral("SELECT id, phash, datetime_original, taken_at, soft_score, cluster_id, rank_in_cluster,"
                                                 " cluster_size, representative FROM files ORDER BY id"));
    while (query.next()) {
        bool ok = false;
        const quint64 hash = query.value(1).toString().toULongLong(&ok, 16);
        photos.push_back({query.value(0).toLongLong(), hash, ok && !query.value(1).toString().isEmpty(),
                          !query.value(2).toString().isEmpty(), query.value(3).toLongLong(), query.value(4).toDouble(),
                          query.value(5).toString(), query.value(6).toInt(), query.value(7).toInt(), query.value(8).toBool()});
    }
    query.finish();
    std::vector<int> parent(photos.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (size_t i = 0; i < photos.size(); ++i) {
        if (!photos[i].hasHash)
            continue;
        for (size_t j = i + 1; j < photos.size(); ++j) {
            if (!photos[j].hasHash)
                continue;
            const int distance = HashBits::apart(photos[i].hash, photos[j].hash);
            const bool burst = photos[i].hasCaptureTime && photos[j].hasCaptureTime
                               && std::abs(photos[i].takenAt - photos[j].takenAt) <= kBurstSeconds && distance <= kBurstAlike;
            if (distance <= kNearIdentical || burst)
                parent[findRoot(parent, int(i))] = findRoot(parent, int(j));
        }
    }
    QHash<int, QList<int>> members;
    for (size_t i = 0; i < photos.size(); ++i)
        members[findRoot(parent, int(i))].append(int(i));

    for (auto it = members.begin(); it != members.end(); ++it) {
        QList<int> &group = it.value();
        if (group.size() == 1) {
            placeInGroup(catalog, photos[group.first()], QString(), 0, 1, false);
            continue;
        }
        std::sort(group.begin(), group.end(), [&](int a, int b) {
            return photos[a].score != photos[b].score ? photos[a].score > photos[b].score : photos[a].id < photos[b].id;
        });
        qint64 smallest = photos[group.first()].id;
        for (int index : group)
            smallest = std::min(smallest, photos[index].id);
        const QString clusterId = QStringLiteral("c%1").arg(smallest);
        for (int rank = 0; rank < group.size(); ++rank)
            placeInGroup(catalog, photos[group[rank]], clusterId, rank + 1, int(group.size()), rank == 0);
    }
    catalog.run(QStringLiteral("DELETE FROM groups_stale"));
    return catalog.ok();
}

bool Clusters::stale(Catalog &catalog)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM groups_stale")).isValid();
}
