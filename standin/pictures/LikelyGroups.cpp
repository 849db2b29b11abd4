#include "pictures/LikelyGroups.h"

#include "pictures/HashBits.h"

#include <QHash>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace {

constexpr int bytesPerHash = 8;
constexpr quint32 keyValues = quint32(1) << 16;
// Hashes within the distance differ in at most that many of their bytes.
static_assert(bytesPerHash - LikelyGroups::maxDistance >= 2);

quint32 byteOf(quint64 bits, int byte)
{
    return quint32(bits >> (8 * byte)) & 0xff;
}

// Whether the bytes a and b (a < b) are the first two in which the hashes agree: the one pair of
// bytes under which a pair of hashes is counted.
bool firstAgreeingBytes(quint64 a, quint64 b, int first, int second)
{
    const quint64 apart = a ^ b;
    int found = 0;
    for (int byte = 0; byte <= second; ++byte) {
        if (byteOf(apart, byte) != 0)
            continue;
        if ((found == 0 && byte != first) || (found == 1 && byte != second))
            return false;
        if (++found == 2)
            return true;
    }
    return false;
}

// Every pair of distinct hashes within the distance, once, as (lower index, higher index). Two
// such hashes agree in at least two bytes; for each of the 28 pairs of bytes the hashes are
// ordered by those two bytes, and only hashes that agree on both are compared.
std::vector<std::pair<quint32, quint32>> closePairs(const std::vector<quint64> &values, int distance)
{
    struct Entry {
        quint64 bits;
        quint32 index;
    };
    std::vector<std::pair<quint32, quint32>> pairs;
    std::vector<Entry> sorted(values.size());
    std::vector<quint32> start(keyValues + 1);
    for (int first = 0; first < bytesPerHash; ++first) {
        for (int second = first + 1; second < bytesPerHash; ++second) {
            const auto keyOf = [&](quint64 bits) { return (byteOf(bits, first) << 8) | byteOf(bits, second); };
            std::fill(start.begin(), start.end(), 0);
            for (const quint64 bits : values)
                ++start[keyOf(bits) + 1];
            for (quint32 key = 0; key < keyValues; ++key)
                start[key + 1] += start[key];
            std::vector<quint32> next(start.begin(), start.end() - 1);
            for (size_t v = 0; v < values.size(); ++v)
                sorted[next[keyOf(values[v])]++] = {values[v], quint32(v)};
            for (quint32 key = 0; key < keyValues; ++key) {
                for (quint32 a = start[key]; a < start[key + 1]; ++a) {
                    for (quint32 b = a + 1; b < start[key + 1]; ++b) {
                        const Entry &x = sorted[a];
                        const Entry &y = sorted[b];
                        if (HashBits::apart(x.bits, y.bits) <= distance && firstAgreeingBytes(x.bits, y.bits, first, second))
                            pairs.emplace_back(std::min(x.index, y.index), std::max(x.index, y.index));
                    }
                }
            }
        }
    }
    return pairs;
}

} // namespace

QList<QList<qsizetype>> LikelyGroups::find(const QList<Picture> &pictures, int distance, const QSet<QPair<qint64, qint64>> &distinct,
                                           const Confirm &confirm)
{
    Q_ASSERT(distance >= 0 && distance <= maxDistance);
    // Pictures with one hash are looked up together: a thousand blank frames are one entry. The
    // pictures ordered by hash hold those of each hash side by side, in their own order.
    std::vector<qsizetype> byHash(size_t(pictures.size()));
    for (qsizetype p = 0; p < pictures.size(); ++p)
        byHash[size_t(p)] = p;
    std::stable_sort(byHash.begin(), byHash.end(), [&](qsizetype a, qsizetype b) { return pictures.at(a).bits < pictures.at(b).bits; });
    std::vector<quint64> values;
    std::vector<size_t> picturesStart;
    std::vector<size_t> valueOf(size_t(pictures.size()));
    for (size_t i = 0; i < byHash.size(); ++i) {
        const quint64 bits = pictures.at(byHash[i]).bits;
        if (values.empty() || values.back() != bits) {
            values.push_back(bits);
            picturesStart.push_back(i);
        }
        valueOf[size_t(byHash[i])] = values.size() - 1;
    }
    picturesStart.push_back(byHash.size());
    const auto picturesOf = [&](size_t v) {
        return std::span<const qsizetype>(byHash.data() + picturesStart[v], picturesStart[v + 1] - picturesStart[v]);
    };
    // The close hashes of each hash.
    std::vector<quint32> closeStart(values.size() + 1, 0);
    std::vector<quint32> close;
    {
        const std::vector<std::pair<quint32, quint32>> pairs = closePairs(values, distance);
        for (const auto &[a, b] : pairs) {
            ++closeStart[a + 1];
            ++closeStart[b + 1];
        }
        for (size_t v = 0; v < values.size(); ++v)
            closeStart[v + 1] += closeStart[v];
        close.resize(closeStart.back());
        std::vector<quint32> next(closeStart.begin(), closeStart.end() - 1);
        for (const auto &[a, b] : pairs) {
            close[next[a]++] = b;
            close[next[b]++] = a;
        }
    }
    const auto closeTo = [&](size_t v, auto &&visit) {
        for (quint32 i = closeStart[v]; i < closeStart[v + 1]; ++i)
            visit(size_t(close[i]));
    };

    // Leaders first that have the most close neighbours: their groups take in the middle of a run.
    std::vector<qsizetype> neighbours(values.size(), 0);
    for (size_t v = 0; v < values.size(); ++v) {
        qsizetype count = qsizetype(picturesOf(v).size()) - 1;
        closeTo(v, [&](size_t w) { count += qsizetype(picturesOf(w).size()); });
        neighbours[v] = count;
    }
    std::vector<qsizetype> order(size_t(pictures.size()));
    for (qsizetype p = 0; p < pictures.size(); ++p)
        order[size_t(p)] = p;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return neighbours[valueOf[size_t(a)]] > neighbours[valueOf[size_t(b)]]; });

    QHash<qint64, QList<qint64>> distinctFrom;
    for (const QPair<qint64, qint64> &pair : distinct) {
        distinctFrom[pair.first].append(pair.second);
        distinctFrom[pair.second].append(pair.first);
    }

    std::vector<char> placed(size_t(pictures.size()), 0);
    QList<QList<qsizetype>> groups;
    std::vector<std::pair<int, qsizetype>> candidates;
    for (const qsizetype leader : order) {
        if (placed[size_t(leader)])
            continue;
        placed[size_t(leader)] = 1;
        const size_t leaderValue = valueOf[size_t(leader)];
        candidates.clear();
        for (const qsizetype p : picturesOf(leaderValue)) {
            if (!placed[size_t(p)])
                candidates.emplace_back(0, p);
        }
        closeTo(leaderValue, [&](size_t w) {
            const int apart = HashBits::apart(values[leaderValue], values[w]);
            for (const qsizetype p : picturesOf(w)) {
                if (!placed[size_t(p)])
                    candidates.emplace_back(apart, p);
            }
        });
        if (candidates.empty())
            continue;
        std::sort(candidates.begin(), candidates.end());

        QList<qsizetype> group{leader};
        std::vector<quint64> groupValues{values[leaderValue]};
        QSet<qint64> groupIds;
        if (!distinctFrom.isEmpty())
            groupIds.insert(pictures.at(leader).id);
        for (const auto &[apart, p] : candidates) {
            const quint64 bits = pictures.at(p).bits;
            // Complete linkage: close to every picture of the group, not only to the leader.
            const bool close = std::all_of(groupValues.cbegin(), groupValues.cend(),
                                           [&](quint64 member) { return HashBits::apart(bits, member) <= distance; });
            if (!close)
                continue;
            if (confirm && !std::all_of(group.cbegin(), group.cend(), [&](qsizetype member) { return confirm(p, member); }))
                continue;
            if (!groupIds.isEmpty()) {
                const QList<qint64> others = distinctFrom.value(pictures.at(p).id);
                if (std::any_of(others.cbegin(), others.cend(), [&](qint64 other) { return groupIds.contains(other); }))
                    continue;
                groupIds.insert(pictures.at(p).id);
            }
            group.append(p);
            placed[size_t(p)] = 1;
            if (std::find(groupValues.cbegin(), groupValues.cend(), bits) == groupValues.cend())
                groupValues.push_back(bits);
        }
        if (group.size() > 1) {
            std::sort(group.begin(), group.end());
            groups.append(group);
        }
    }
    std::sort(groups.begin(), groups.end(), [](const QList<qsizetype> &a, const QList<qsizetype> &b) { return a.first() < b.first(); });
    return groups;
}
