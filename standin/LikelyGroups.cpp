/*
 * Groups pictures whose 64-bit hashes all lie within a given number of differing bits of each
 * other. Pictures with equal hashes are first folded into one value, and BlockIndex finds the
 * close values without comparing every pair. Each picture then leads a group in turn, those with
 * the most neighbours first, and takes in the nearest unplaced pictures that fit all members so
 * far. A picture ends up in at most one group, and groups hold indexes into the input list, not
 * ids.
 */
#include "LikelyGroups.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace {

constexpr int blocks = 4;
constexpr int blockBits = 16;
constexpr quint32 blockValues = quint32(1) << blockBits;
static_assert(blocks * blockBits == 64);
// Two hashes at most 7 bits apart have a block that differs in at most one bit, since two bits in
// each of four blocks would make 8. closeTo finds its candidates by this alone, so a larger
// maximum would need more blocks or more flips.
static_assert(LikelyGroups::maxDistance == blocks * 2 - 1);

// Block 0 is the lowest 16 bits: block 1 of 0x00030002 is 3.
quint32 blockOf(quint64 bits, int block)
{
    return quint32(bits >> (block * blockBits)) & (blockValues - 1);
}

int bitsApart(quint64 a, quint64 b)
{
    return std::popcount(a ^ b);
}

// The distinct hashes by the value of each block, for the lookups of close hashes.
class BlockIndex {
public:
    explicit BlockIndex(const std::vector<quint64> &values) : m_values(values)
    {
        // A counting sort for each block. Counts go one slot up, so that after the running sum the
        // items of a key lie from start[key] to before start[key + 1]. Values with the keys 0, 2
        // and 2 give 0, 1, 1, 3: key 2 owns items 1 and 2. The extra last slot ends the range of
        // the highest key.
        for (int b = 0; b < blocks; ++b) {
            std::vector<quint32> &start = m_start[b];
            start.assign(blockValues + 1, 0);
            for (const quint64 value : values)
                ++start[blockOf(value, b) + 1];
            for (quint32 key = 0; key < blockValues; ++key)
                start[key + 1] += start[key];
            // A copy, because filling moves these positions on while start must keep the
            // beginnings.
            std::vector<quint32> next(start.begin(), start.end() - 1);
            m_items[b].resize(values.size());
            for (size_t v = 0; v < values.size(); ++v)
                m_items[b][next[blockOf(values[v], b)]++] = quint32(v);
        }
    }

    // Calls visit(w) once for every other hash w within the distance of hash v.
    template <class Visit>
    void closeTo(size_t v, int distance, Visit &&visit) const
    {
        const quint64 own = m_values[v];
        for (int b = 0; b < blocks; ++b) {
            const quint32 key = blockOf(own, b);
            // The round at -1 probes the block as it is, the other 16 with one bit flipped.
            for (int flip = -1; flip < blockBits; ++flip) {
                const quint32 probe = flip < 0 ? key : key ^ (quint32(1) << flip);
                for (quint32 i = m_start[b][probe]; i < m_start[b][probe + 1]; ++i) {
                    const quint32 w = m_items[b][i];
                    if (w == v)
                        continue;
                    const quint64 other = m_values[w];
                    // Met in an earlier block already.
                    bool earlier = false;
                    // A difference of at most one bit in an earlier block means that block's
                    // probes met w already. Hashes one bit apart match in all four blocks but are
                    // visited in block 0 only.
                    for (int e = 0; e < b && !earlier; ++e)
                        earlier = std::popcount(blockOf(own ^ other, e)) <= 1;
                    // A close block only makes w a candidate; the whole hash decides.
                    if (!earlier && bitsApart(own, other) <= distance)
                        visit(size_t(w));
                }
            }
        }
    }

private:
    // Refers to the caller's vector, which must outlive the index and stay unchanged.
    const std::vector<quint64> &m_values;
    std::array<std::vector<quint32>, blocks> m_start;
    std::array<std::vector<quint32>, blocks> m_items;
};

} // namespace

QList<QList<qsizetype>> LikelyGroups::find(const QList<Picture> &pictures, int distance, const QSet<QPair<qint64, qint64>> &distinct)
{
    Q_ASSERT(distance >= 0 && distance <= maxDistance);
    // Pictures with one hash are looked up together: a thousand blank frames are one entry.
    std::vector<quint64> values;
    std::vector<std::vector<qsizetype>> picturesOf;
    std::vector<size_t> valueOf(size_t(pictures.size()));
    {
        QHash<quint64, size_t> slot;
        for (qsizetype p = 0; p < pictures.size(); ++p) {
            const quint64 bits = pictures.at(p).bits;
            auto found = slot.constFind(bits);
            if (found == slot.cend()) {
                found = slot.insert(bits, values.size());
                values.push_back(bits);
                picturesOf.emplace_back();
            }
            picturesOf[*found].push_back(p);
            valueOf[size_t(p)] = *found;
        }
    }
    const BlockIndex index(values);

    // Leaders first that have the most close neighbours: their groups take in the middle of a run.
    std::vector<qsizetype> neighbours(values.size(), 0);
    for (size_t v = 0; v < values.size(); ++v) {
        // Other pictures with the same hash count as neighbours too: three sharing a hash, with
        // two more close by, give 2 + 2 = 4.
        qsizetype count = qsizetype(picturesOf[v].size()) - 1;
        index.closeTo(v, distance, [&](size_t w) { count += qsizetype(picturesOf[w].size()); });
        neighbours[v] = count;
    }
    std::vector<qsizetype> order(size_t(pictures.size()));
    for (qsizetype p = 0; p < pictures.size(); ++p)
        order[size_t(p)] = p;
    // Stable, so that equally connected pictures keep their input order and the result is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return neighbours[valueOf[size_t(a)]] > neighbours[valueOf[size_t(b)]]; });

    QHash<qint64, QList<qint64>> distinctFrom;
    // Stored both ways, so that a pair is found from whichever picture is tried second.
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
        // Marked before the candidates are gathered, so the leader is not its own candidate. A
        // leader left alone stays placed, and no later group takes it in.
        placed[size_t(leader)] = 1;
        const size_t leaderValue = valueOf[size_t(leader)];
        candidates.clear();
        for (const qsizetype p : picturesOf[leaderValue]) {
            if (!placed[size_t(p)])
                candidates.emplace_back(0, p);
        }
        index.closeTo(leaderValue, distance, [&](size_t w) {
            const int apart = bitsApart(values[leaderValue], values[w]);
            for (const qsizetype p : picturesOf[w]) {
                if (!placed[size_t(p)])
                    candidates.emplace_back(apart, p);
            }
        });
        if (candidates.empty())
            continue;
        // Nearest first, then by input order. The order matters, as each picture taken in narrows
        // what still fits: at a distance of 4, two pictures each 4 bits from the leader in
        // different places are 8 apart, and only the first tried joins.
        std::sort(candidates.begin(), candidates.end());

        QList<qsizetype> group{leader};
        std::vector<quint64> groupValues{values[leaderValue]};
        QSet<qint64> groupIds;
        // Stays empty when there are no distinct pairs, which switches off the check in the loop
        // below.
        if (!distinctFrom.isEmpty())
            groupIds.insert(pictures.at(leader).id);
        for (const auto &[apart, p] : candidates) {
            const quint64 bits = pictures.at(p).bits;
            // Complete linkage: close to every picture of the group, not only to the leader.
            const bool close = std::all_of(groupValues.cbegin(), groupValues.cend(),
                                           [&](quint64 member) { return bitsApart(bits, member) <= distance; });
            if (!close)
                continue;
            if (!groupIds.isEmpty()) {
                const QList<qint64> others = distinctFrom.value(pictures.at(p).id);
                if (std::any_of(others.cbegin(), others.cend(), [&](qint64 other) { return groupIds.contains(other); }))
                    continue;
                groupIds.insert(pictures.at(p).id);
            }
            group.append(p);
            // Only pictures taken in are marked; those turned away remain for later leaders.
            placed[size_t(p)] = 1;
            if (std::find(groupValues.cbegin(), groupValues.cend(), bits) == groupValues.cend())
                groupValues.push_back(bits);
        }
        if (group.size() > 1) {
            // Puts the lowest index first, which need not be the leader's; the final sort of the
            // groups relies on it.
            std::sort(group.begin(), group.end());
            groups.append(group);
        }
    }
    std::sort(groups.begin(), groups.end(), [](const QList<qsizetype> &a, const QList<qsizetype> &b) { return a.first() < b.first(); });
    return groups;
}
