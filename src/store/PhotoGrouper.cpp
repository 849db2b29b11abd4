#include "store/PhotoGrouper.h"

#include "engine/models/DateFormatters.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace {

// Order of code points after canonical composition, so that "é" typed either way sorts alike and
// characters beyond the basic plane sort after every character of it.
bool pathBefore(const QString &a, const QString &b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

bool memberBefore(const ImageItem &a, const ImageItem &b)
{
    if (a.representative != b.representative)
        return a.representative;
    return a.rankInCluster < b.rankInCluster;
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Cluster ids hashed without the process seed: the seeded string hash costs several times more,
// and the ids come from the local engine.
struct ClusterKey {
    QStringView id;
    friend bool operator==(ClusterKey a, ClusterKey b) { return a.id == b.id; }
};

size_t qHash(ClusterKey key, size_t seed)
{
    return qHash(key.id, 0) ^ seed;
}

// Stable: insertion sort for the usual handful of frames, a merge sort for large clusters.
void orderIndexes(const QList<ImageItem> &photos, qsizetype *first, qsizetype *last)
{
    const auto before = [&photos](qsizetype a, qsizetype b) { return memberBefore(photos.at(a), photos.at(b)); };
    if (last - first > 16) {
        std::stable_sort(first, last, before);
        return;
    }
    for (qsizetype *i = first + 1; i < last; ++i) {
        const qsizetype value = *i;
        qsizetype *j = i;
        for (; j > first && before(value, *(j - 1)); --j)
            *j = *(j - 1);
        *j = value;
    }
}

struct PendingGroup {
    qsizetype firstPosition = 0;
    QList<ImageItem> members;
};

} // namespace

QList<PhotoGroup> PhotoGrouper::build(const QList<ImageItem> &photos)
{
    // An id that occurs twice keeps its first position.
    QHash<qint64, qsizetype> positions;
    positions.reserve(photos.size());
    for (qsizetype i = photos.size() - 1; i >= 0; --i)
        positions.insert(photos.at(i).id, i);

    // Candidates bucketed by cluster id, each bucket in list order, all buckets in one array.
    QHash<ClusterKey, qsizetype> bucketOf;
    std::vector<qsizetype> candidates;
    std::vector<qsizetype> candidateBucket;
    std::vector<qsizetype> bucketSize;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const ImageItem &photo = photos.at(i);
        if (photo.clusterSize < 2 || photo.clusterId.isEmpty())
            continue;
        auto found = bucketOf.constFind(ClusterKey{photo.clusterId});
        if (found == bucketOf.cend()) {
            found = bucketOf.insert(ClusterKey{photo.clusterId}, qsizetype(bucketSize.size()));
            bucketSize.push_back(0);
        }
        candidates.push_back(i);
        candidateBucket.push_back(*found);
        ++bucketSize[size_t(*found)];
    }
    std::vector<qsizetype> bucketStart(bucketSize.size() + 1, 0);
    for (size_t b = 0; b < bucketSize.size(); ++b)
        bucketStart[b + 1] = bucketStart[b] + bucketSize[b];
    std::vector<qsizetype> members(candidates.size());
    {
        std::vector<qsizetype> fill(bucketStart.begin(), bucketStart.end() - 1);
        for (size_t c = 0; c < candidates.size(); ++c)
            members[size_t(fill[size_t(candidateBucket[c])]++)] = candidates[c];
    }

    // A cluster with one loaded frame makes no group until another of its frames is loaded.
    std::vector<PendingGroup> pending;
    for (size_t b = 0; b < bucketSize.size(); ++b) {
        if (bucketSize[b] < 2)
            continue;
        qsizetype *first = members.data() + bucketStart[b];
        qsizetype *last = members.data() + bucketStart[b + 1];
        orderIndexes(photos, first, last);
        PendingGroup group;
        group.firstPosition = std::numeric_limits<qsizetype>::max();
        group.members.reserve(last - first);
        for (const qsizetype *index = first; index < last; ++index) {
            const ImageItem &photo = photos.at(*index);
            group.firstPosition = std::min(group.firstPosition, positions.value(photo.id));
            group.members.append(photo);
        }
        pending.push_back(std::move(group));
    }

    std::stable_sort(pending.begin(), pending.end(), [](const PendingGroup &a, const PendingGroup &b) {
        if (a.firstPosition != b.firstPosition)
            return a.firstPosition < b.firstPosition;
        return pathBefore(a.members.constFirst().path, b.members.constFirst().path);
    });

    QList<PhotoGroup> groups;
    groups.reserve(qsizetype(pending.size()));
    for (PendingGroup &group : pending) {
        const GroupKind kind = kindOf(group.members);
        QString id = group.members.constFirst().clusterId;
        groups.append(PhotoGroup{std::move(id), std::move(group.members), kind});
    }
    return groups;
}

void PhotoGrouper::orderMembers(QList<ImageItem> &members)
{
    std::stable_sort(members.begin(), members.end(), memberBefore);
}

GroupKind PhotoGrouper::kindOf(const QList<ImageItem> &members)
{
    if (isBurst(members))
        return GroupKind::burst;
    if (isPHashIdentical(members))
        return GroupKind::identical;
    return GroupKind::nearIdentical;
}

std::optional<qint64> PhotoGrouper::captureSeconds(const ImageItem &photo)
{
    // The capture date's own reading, without building a date-time for each frame: grouping a
    // large list reads every clustered frame's date.
    const QStringView text = photo.datetimeOriginal;
    if (text.isEmpty() || text.startsWith(u"0001"))
        return std::nullopt;
    const std::optional<InternetDateTime> parts = InternetDateTime::read(text);
    if (!parts)
        return std::nullopt;
    return parts->secondsSinceEpoch();
}

bool PhotoGrouper::isBurst(const QList<ImageItem> &photos)
{
    std::vector<qint64> times;
    times.reserve(size_t(photos.size()));
    for (const ImageItem &photo : photos) {
        if (const std::optional<qint64> seconds = captureSeconds(photo))
            times.push_back(*seconds);
    }
    if (times.size() < 2)
        return false;
    std::sort(times.begin(), times.end());
    std::vector<qint64> gaps;
    gaps.reserve(times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    // The upper median: with two gaps the larger one, so one slow frame in three is not a burst.
    const auto median = gaps.begin() + std::ptrdiff_t(gaps.size() / 2);
    std::nth_element(gaps.begin(), median, gaps.end());
    return *median <= burstGapSeconds;
}

bool PhotoGrouper::isPHashIdentical(const QList<ImageItem> &photos)
{
    if (photos.size() < 2)
        return true; // no pair to fail
    std::vector<quint64> hashes;
    hashes.reserve(size_t(photos.size()));
    for (const ImageItem &photo : photos) {
        const std::optional<quint64> hash = parsePHash(photo.phash);
        if (!hash)
            return false;
        hashes.push_back(*hash);
    }

    // Comparing every pair would be quadratic in the size of a group. Hashes that are pairwise
    // within two bits all lie within two bits of the first one, and the bit pairs flipped against
    // it must pairwise overlap (they share one bit, or all fit in three bits), which leaves room
    // for at most 65 distinct values. So: check the distance to the first, stop as soon as more
    // distinct values turn up than can agree, and compare the few distinct values pairwise.
    constexpr qsizetype maxDistinct = 65;
    const quint64 first = hashes.front();
    std::vector<quint64> values;
    for (const quint64 hash : hashes) {
        if (std::popcount(hash ^ first) > identicalBitDistance)
            return false;
        if (std::find(values.cbegin(), values.cend(), hash) == values.cend()) {
            if (qsizetype(values.size()) == maxDistinct)
                return false;
            values.push_back(hash);
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = i + 1; j < values.size(); ++j) {
            if (std::popcount(values[i] ^ values[j]) > identicalBitDistance)
                return false;
        }
    }
    return true;
}

std::optional<quint64> PhotoGrouper::parsePHash(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c.unicode());
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}
