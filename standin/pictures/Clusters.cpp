#include "pictures/Clusters.h"

#include "catalog/Catalog.h"
#include "catalog/PictureLooks.h"
#include "pictures/HashBits.h"
#include "pictures/PictureLook.h"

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
    QByteArray look;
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

// Whether two photos with hashes are frames of one group: near-identical, or a burst (shot within
// seconds and alike). The looks confirm what the hashes find (pictures of little texture have close
// hashes); two photos of which one was read before looks were kept are judged by their hashes.
bool together(const Photo &a, const Photo &b)
{
    const int distance = HashBits::apart(a.hash, b.hash);
    const bool seconds = a.hasCaptureTime && b.hasCaptureTime && std::abs(a.takenAt - b.takenAt) <= kBurstSeconds;
    if (distance > kNearIdentical && !(seconds && distance <= kBurstAlike))
        return false;
    if (a.look.isEmpty() || b.look.isEmpty())
        return true;
    return (distance <= kNearIdentical && PictureLook::nearIdentical(a.look, b.look))
           || (seconds && distance <= kBurstAlike && PictureLook::sameScene(a.look, b.look));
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
                                                 " cluster_size, representative, ") + PictureLooks::sql(QStringLiteral("files"))
                                  + QStringLiteral(" FROM files ORDER BY id"));
    while (query.next()) {
        bool ok = false;
        const quint64 hash = query.value(1).toString().toULongLong(&ok, 16);
        photos.push_back({query.value(0).toLongLong(), hash, ok && !query.value(1).toString().isEmpty(),
                          !query.value(2).toString().isEmpty(), query.value(3).toLongLong(), query.value(4).toDouble(),
                          query.value(9).toByteArray(), query.value(5).toString(), query.value(6).toInt(), query.value(7).toInt(),
                          query.value(8).toBool()});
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
            if (together(photos[i], photos[j]))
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
