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
static_assert(kNearIdentical <= kBurstAlike, "photos further apart than a burst are never together");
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

// Calls `close` with every pair of hashes at most `within` bits apart, in order: by the first of
// the pair, then by the second. Every pair of the library is compared, so the pass reads the
// hashes alone, side by side, and counts bits as `apart` does.
template<typename Apart, typename Close>
inline void forClosePairs(const std::vector<quint64> &hashes, int within, Apart apart, Close close)
{
    const size_t count = hashes.size();
    for (size_t a = 0; a < count; ++a) {
        const quint64 first = hashes[a];
        for (size_t b = a + 1; b < count; ++b) {
            if (apart(first, hashes[b]) <= within)
                close(a, b);
        }
    }
}

template<typename Close>
void forClosePairsCounted(const std::vector<quint64> &hashes, int within, Close close)
{
    forClosePairs(hashes, within, [](quint64 a, quint64 b) { return HashBits::apart(a, b); }, close);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same pass with the processor's popcount instruction, where it has one: a build for every
// x86-64 processor has none to count with.
template<typename Close>
[[gnu::target("popcnt"), gnu::flatten]] void forClosePairsPopcount(const std::vector<quint64> &hashes, int within, Close close)
{
    forClosePairs(hashes, within, [](quint64 a, quint64 b) { return __builtin_popcountll(a ^ b); }, close);
}
#endif

template<typename Close>
void forEachClosePair(const std::vector<quint64> &hashes, int within, Close close)
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (__builtin_cpu_supports("popcnt")) {
        forClosePairsPopcount(hashes, within, close);
        return;
    }
#endif
    forClosePairsCounted(hashes, within, close);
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
    std::vector<quint64> hashes;
    std::vector<int> hashed; // the photo of each hash
    for (size_t i = 0; i < photos.size(); ++i) {
        if (photos[i].hasHash) {
            hashes.push_back(photos[i].hash);
            hashed.push_back(int(i));
        }
    }
    // No two photos further apart than a burst's distance are ever together.
    forEachClosePair(hashes, kBurstAlike, [&](size_t a, size_t b) {
        const int i = hashed[a];
        const int j = hashed[b];
        if (together(photos[i], photos[j]))
            parent[findRoot(parent, i)] = findRoot(parent, j);
    });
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
