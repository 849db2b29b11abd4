#include "store/PhotoGrouper.h"

#include <QHash>
#include <QSet>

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

// One bucket of candidates: indexes into the photo list, in list order.
struct Bucket {
    QString clusterId;
    std::vector<qsizetype> indexes;
};

struct PendingGroup {
    const Bucket *bucket = nullptr;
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

    QHash<QString, qsizetype> bucketOf;
    std::vector<Bucket> buckets;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const ImageItem &photo = photos.at(i);
        if (photo.clusterSize < 2 || photo.clusterId.isEmpty())
            continue;
        auto found = bucketOf.constFind(photo.clusterId);
        if (found == bucketOf.cend()) {
            found = bucketOf.insert(photo.clusterId, qsizetype(buckets.size()));
            buckets.push_back(Bucket{photo.clusterId, {}});
        }
        buckets[size_t(*found)].indexes.push_back(i);
    }

    // A cluster with one loaded frame makes no group until another of its frames is loaded.
    std::vector<PendingGroup> pending;
    for (const Bucket &bucket : buckets) {
        if (bucket.indexes.size() < 2)
            continue;
        PendingGroup group;
        group.bucket = &bucket;
        group.firstPosition = std::numeric_limits<qsizetype>::max();
        group.members.reserve(qsizetype(bucket.indexes.size()));
        for (const qsizetype index : bucket.indexes) {
            const ImageItem &photo = photos.at(index);
            group.firstPosition = std::min(group.firstPosition, positions.value(photo.id));
            group.members.append(photo);
        }
        orderMembers(group.members);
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
        groups.append(PhotoGroup{group.bucket->clusterId, std::move(group.members), kind});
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

bool PhotoGrouper::isBurst(const QList<ImageItem> &photos)
{
    std::vector<qint64> times;
    times.reserve(size_t(photos.size()));
    for (const ImageItem &photo : photos) {
        if (const std::optional<QDateTime> date = photo.captureDate())
            times.push_back(date->toSecsSinceEpoch());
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
    QSet<quint64> distinct;
    for (const quint64 hash : hashes) {
        if (std::popcount(hash ^ first) > identicalBitDistance)
            return false;
        distinct.insert(hash);
        if (distinct.size() > maxDistinct)
            return false;
    }
    const std::vector<quint64> values(distinct.cbegin(), distinct.cend());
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
