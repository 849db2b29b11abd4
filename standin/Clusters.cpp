/*
 * Groups photos that look alike and writes group, rank and size back to their rows. It compares
 * each pair of hashed photos by the number of differing bits, joins close pairs in a union-find
 * over row indices, then ranks each group by score. Joining carries over from pair to pair, so two
 * photos of one group may differ by more than the limits.
 */
#include "Clusters.h"

#include "Catalog.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

namespace {

// Both distance limits count differing bits among the 64 of a hash; the looser one applies only to
// shots taken close together.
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
};

// A root is its own parent. Each step links an entry to its grandparent, which shortens later
// searches: in the chain 0, 1, 2, 3 a search from 0 links 0 to 2 and then ends at 3.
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
    QSqlQuery query = catalog.run(QStringLiteral("SELECT id, phash, datetime_original, taken_at, soft_score FROM files ORDER BY id"));
    while (query.next()) {
        bool ok = false;
        // A text that is no hex number reads as 0, so the flag decides; otherwise photos without a
        // hash would all match at distance 0.
        const quint64 hash = query.value(1).toString().toULongLong(&ok, 16);
        photos.push_back({query.value(0).toLongLong(), hash, ok && !query.value(1).toString().isEmpty(),
                          !query.value(2).toString().isEmpty(), query.value(3).toLongLong(), query.value(4).toDouble()});
    }
    std::vector<int> parent(photos.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (size_t i = 0; i < photos.size(); ++i) {
        if (!photos[i].hasHash)
            continue;
        for (size_t j = i + 1; j < photos.size(); ++j) {
            if (!photos[j].hasHash)
                continue;
            // The XOR leaves a 1 for each differing bit. A distance of 15 joins two shots taken 2
            // seconds apart, but not 3 seconds apart.
            const int distance = std::popcount(photos[i].hash ^ photos[j].hash);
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
            // A photo on its own is written too, which clears the group an earlier run may have
            // given it.
            catalog.run(QStringLiteral("UPDATE files SET cluster_id = '', rank_in_cluster = 0, cluster_size = 1, representative = 0"
                                       " WHERE id = ?"),
                        {photos[group.first()].id});
            continue;
        }
        // Best score first; the id settles equal scores, so the same data gives the same ranks.
        std::sort(group.begin(), group.end(), [&](int a, int b) {
            return photos[a].score != photos[b].score ? photos[a].score > photos[b].score : photos[a].id < photos[b].id;
        });
        // The smallest id names the group, not the best photo's, so a changed score does not
        // rename it: ids 7, 4 and 9 give c4.
        qint64 smallest = photos[group.first()].id;
        for (int index : group)
            smallest = std::min(smallest, photos[index].id);
        const QString clusterId = QStringLiteral("c%1").arg(smallest);
        for (int rank = 0; rank < group.size(); ++rank) {
            catalog.run(QStringLiteral("UPDATE files SET cluster_id = ?, rank_in_cluster = ?, cluster_size = ?, representative = ?"
                                       " WHERE id = ?"),
                        {clusterId, rank + 1, int(group.size()), rank == 0 ? 1 : 0, photos[group[rank]].id});
        }
    }
    return catalog.ok();
}
