#include "store/PhotoGrouper.h"

#include "engine/models/DateFormatters.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Order of code points after canonical composition, so that "é" typed either way sorts alike and
// characters beyond the basic plane sort after every character of it.
bool groupPathBefore(const QString &a, const QString &b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

bool groupMemberBefore(const ImageItem &a, const ImageItem &b)
{
    if (a.representative != b.representative)
        return a.representative;
    return a.rankInCluster < b.rankInCluster;
}

int phashHexDigit(char16_t c)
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
struct GroupClusterKey {
    QStringView id;
    friend bool operator==(GroupClusterKey a, GroupClusterKey b) { return a.id == b.id; }
};

size_t qHash(GroupClusterKey key, size_t seed)
{
    return qHash(key.id, 0) ^ seed;
}

// Stable: insertion sort for the usual handful of frames, a merge sort for large clusters.
void orderGroupRows(const PhotoList &photos, qsizetype *first, qsizetype *last)
{
    const auto before = [&photos](qsizetype a, qsizetype b) { return groupMemberBefore(photos.at(a), photos.at(b)); };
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

// Where a group goes: at the earliest position of its members' ids; on a tie by the path of its
// first member; then in the order in which the clusters first appear in the list.
struct GroupPlace {
    qsizetype firstPosition = 0;
    const QString *firstPath = nullptr;
    qsizetype firstRow = 0; // the lowest row of a member
};

bool groupPlaceBefore(const GroupPlace &a, const GroupPlace &b)
{
    if (a.firstPosition != b.firstPosition)
        return a.firstPosition < b.firstPosition;
    if (*a.firstPath != *b.firstPath) {
        if (groupPathBefore(*a.firstPath, *b.firstPath))
            return true;
        if (groupPathBefore(*b.firstPath, *a.firstPath))
            return false;
    }
    return a.firstRow < b.firstRow;
}

// One group while the groups are put in order: its members are rows [begin, end) of the bucketed
// member array.
struct GroupSpan {
    GroupPlace place;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Moves the element at `from` to `to`, the ones between shifting by one place, as bytes.
template <class T>
void moveOne(QList<T> &list, qsizetype from, qsizetype to)
{
    static_assert(QTypeInfo<T>::isRelocatable);
    if (from == to)
        return;
    T *data = list.data();
    alignas(T) unsigned char held[sizeof(T)];
    std::memcpy(held, static_cast<void *>(data + from), sizeof(T));
    if (from < to)
        std::memmove(static_cast<void *>(data + from), static_cast<void *>(data + from + 1), size_t(to - from) * sizeof(T));
    else
        std::memmove(static_cast<void *>(data + to + 1), static_cast<void *>(data + to), size_t(from - to) * sizeof(T));
    std::memcpy(static_cast<void *>(data + to), held, sizeof(T));
}

template <class Photos>
bool burstOf(const Photos &photos)
{
    std::vector<qint64> times;
    times.reserve(size_t(photos.size()));
    for (const ImageItem &photo : photos) {
        if (const std::optional<qint64> seconds = PhotoGrouper::captureSeconds(photo))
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
    return *median <= PhotoGrouper::burstGapSeconds;
}

template <class Photos>
bool pHashIdenticalOf(const Photos &photos)
{
    if (photos.size() < 2)
        return true; // no pair to fail
    std::vector<quint64> hashes;
    hashes.reserve(size_t(photos.size()));
    for (const ImageItem &photo : photos) {
        const std::optional<quint64> hash = PhotoGrouper::parsePHash(photo.phash);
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
        if (std::popcount(hash ^ first) > PhotoGrouper::identicalBitDistance)
            return false;
        if (std::find(values.cbegin(), values.cend(), hash) == values.cend()) {
            if (qsizetype(values.size()) == maxDistinct)
                return false;
            values.push_back(hash);
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = i + 1; j < values.size(); ++j) {
            if (std::popcount(values[i] ^ values[j]) > PhotoGrouper::identicalBitDistance)
                return false;
        }
    }
    return true;
}

template <class Photos>
GroupKind groupKindOf(const Photos &members)
{
    if (burstOf(members))
        return GroupKind::burst;
    if (pHashIdenticalOf(members))
        return GroupKind::identical;
    return GroupKind::nearIdentical;
}

} // namespace

PhotoGrouper::Grouping PhotoGrouper::group(PhotoRowList::Photos shared)
{
    if (!shared || shared->isEmpty())
        return {};
    const PhotoList &photos = *shared;

    // An id that occurs twice keeps its first position.
    QHash<qint64, qsizetype> positions;
    positions.reserve(photos.size());
    for (qsizetype i = photos.size() - 1; i >= 0; --i)
        positions.insert(photos.facts(i).id, i);

    // Candidates bucketed by cluster id, each bucket in list order, all buckets in one array.
    QHash<GroupClusterKey, qsizetype> bucketOf;
    std::vector<qsizetype> candidates;
    std::vector<qsizetype> candidateBucket;
    std::vector<qsizetype> bucketSize;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const ImageItem &photo = photos.at(i);
        if (photo.clusterSize < 2 || photo.clusterId.isEmpty())
            continue;
        auto found = bucketOf.constFind(GroupClusterKey{photo.clusterId});
        if (found == bucketOf.cend()) {
            found = bucketOf.insert(GroupClusterKey{photo.clusterId}, qsizetype(bucketSize.size()));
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
    std::vector<GroupSpan> spans;
    for (size_t b = 0; b < bucketSize.size(); ++b) {
        if (bucketSize[b] < 2)
            continue;
        GroupSpan span{{std::numeric_limits<qsizetype>::max(), nullptr, 0}, bucketStart[b], bucketStart[b + 1]};
        qsizetype *first = members.data() + span.begin;
        qsizetype *last = members.data() + span.end;
        span.place.firstRow = *first; // still in list order
        orderGroupRows(photos, first, last);
        for (const qsizetype *row = first; row < last; ++row)
            span.place.firstPosition = std::min(span.place.firstPosition, positions.value(photos.at(*row).id));
        span.place.firstPath = &photos.at(*first).path;
        spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const GroupSpan &a, const GroupSpan &b) { return groupPlaceBefore(a.place, b.place); });

    // The members of all groups, group after group, in one array; each group is a slice of it.
    qsizetype total = 0;
    for (const GroupSpan &span : spans)
        total += span.end - span.begin;
    QList<qsizetype> rows(total);
    qsizetype *out = rows.data();
    for (const GroupSpan &span : spans)
        out = std::copy(members.data() + span.begin, members.data() + span.end, out);
    const PhotoRowList all(std::move(shared), std::move(rows));

    Grouping grouping;
    grouping.uniqueIds = positions.size() == photos.size();
    grouping.groups.reserve(qsizetype(spans.size()));
    grouping.firstPositions.reserve(qsizetype(spans.size()));
    qsizetype offset = 0;
    for (const GroupSpan &span : spans) {
        PhotoRowList slice = all.mid(offset, span.end - span.begin);
        offset += slice.size();
        const GroupKind kind = groupKindOf(slice);
        QString id = slice.constFirst().clusterId;
        grouping.groups.append(PhotoGroup{std::move(id), std::move(slice), kind});
        grouping.firstPositions.append(span.place.firstPosition);
    }
    return grouping;
}

void PhotoGrouper::regroup(Grouping &grouping, const PhotoRowList::Photos &shared, const QList<qsizetype> &changedRows)
{
    if (grouping.firstPositions.size() != grouping.groups.size() || !shared) {
        grouping = group(shared);
        return;
    }
    if (changedRows.isEmpty())
        return;
    const PhotoList &photos = *shared;
    const auto clustered = [&photos](qsizetype row) {
        return photos.at(row).clusterSize >= 2 && !photos.at(row).clusterId.isEmpty();
    };

    // The clusters the changed photos are frames of now.
    const QSet<qsizetype> changed(changedRows.cbegin(), changedRows.cend());
    QSet<QString> joined;
    for (const qsizetype row : changed) {
        if (clustered(row))
            joined.insert(photos.at(row).clusterId);
    }

    // Out with the groups that hold a changed photo or that one joins. A group holds every loaded
    // frame of its cluster, so its members and the changed photos are all the frames of those
    // clusters ...
    QHash<QString, QList<qsizetype>> frames; // cluster id -> its loaded frames
    qsizetype kept = 0;
    for (qsizetype i = 0; i < grouping.groups.size(); ++i) {
        const PhotoGroup &group = grouping.groups.at(i);
        bool affected = joined.contains(group.id);
        for (qsizetype m = 0; m < group.members.size() && !affected; ++m)
            affected = changed.contains(group.members.rowAt(m));
        if (affected) {
            QList<qsizetype> &rows = frames[group.id];
            for (qsizetype m = 0; m < group.members.size(); ++m) {
                const qsizetype row = group.members.rowAt(m);
                if (!changed.contains(row))
                    rows.append(row);
            }
            continue;
        }
        if (kept != i) {
            grouping.groups[kept] = std::move(grouping.groups[i]);
            grouping.firstPositions[kept] = grouping.firstPositions.at(i);
        }
        ++kept;
    }
    grouping.groups.resize(kept);
    grouping.firstPositions.resize(kept);

    // ... except for a cluster that had no group: it may have one loaded frame elsewhere in the
    // list, and only then is the list searched.
    QSet<QString> lone;
    for (const QString &cluster : std::as_const(joined)) {
        if (!frames.contains(cluster))
            lone.insert(cluster);
    }
    if (!lone.isEmpty()) {
        for (qsizetype row = 0; row < photos.size(); ++row) {
            const ImageItem &photo = photos.at(row);
            if (clustered(row) && !changed.contains(row) && lone.contains(photo.clusterId))
                frames[photo.clusterId].append(row);
        }
    }
    for (const qsizetype row : changed) {
        if (clustered(row))
            frames[photos.at(row).clusterId].append(row);
    }

    // The first position of each of their ids: the row itself unless an id occurs twice.
    constexpr qsizetype unseen = std::numeric_limits<qsizetype>::max();
    QHash<qint64, qsizetype> positions;
    if (!grouping.uniqueIds) {
        qsizetype lastRow = -1;
        for (const QList<qsizetype> &rows : std::as_const(frames)) {
            for (const qsizetype row : rows) {
                positions.insert(photos.at(row).id, unseen);
                lastRow = std::max(lastRow, row);
            }
        }
        for (qsizetype row = 0; row <= lastRow; ++row) {
            const auto found = positions.find(photos.at(row).id);
            if (found != positions.end() && *found == unseen)
                *found = row;
        }
    }
    const auto positionOf = [&](qsizetype row) { return grouping.uniqueIds ? row : positions.value(photos.at(row).id); };

    // In with the groups of those clusters, each at its place among the others.
    const auto placeOf = [&grouping](qsizetype i) {
        const PhotoRowList &members = grouping.groups.at(i).members;
        qsizetype firstRow = std::numeric_limits<qsizetype>::max();
        for (qsizetype m = 0; m < members.size(); ++m)
            firstRow = std::min(firstRow, members.rowAt(m));
        return GroupPlace{grouping.firstPositions.at(i), &members.constFirst().path, firstRow};
    };
    for (auto cluster = frames.begin(); cluster != frames.end(); ++cluster) {
        QList<qsizetype> &rows = cluster.value();
        if (rows.size() < 2)
            continue;
        std::sort(rows.begin(), rows.end()); // list order, as when the groups were built
        GroupPlace place{unseen, nullptr, rows.constFirst()};
        orderGroupRows(photos, rows.data(), rows.data() + rows.size());
        for (const qsizetype row : std::as_const(rows))
            place.firstPosition = std::min(place.firstPosition, positionOf(row));
        place.firstPath = &photos.at(rows.constFirst()).path;

        qsizetype low = 0;
        qsizetype high = grouping.groups.size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (groupPlaceBefore(placeOf(middle), place))
                low = middle + 1;
            else
                high = middle;
        }
        PhotoRowList members(shared, std::move(rows));
        const GroupKind kind = groupKindOf(members);
        grouping.groups.insert(low, PhotoGroup{cluster.key(), std::move(members), kind});
        grouping.firstPositions.insert(low, place.firstPosition);
    }
}

void PhotoGrouper::regroup(Grouping &grouping, const PhotoRowList::Photos &shared, const QList<ChangedRow> &changes,
                           const PhotoIndex &index)
{
    if (changes.isEmpty())
        return;
    const auto rowsOf = [&changes] {
        QList<qsizetype> rows;
        rows.reserve(changes.size());
        for (const ChangedRow &change : changes)
            rows.append(change.row);
        return rows;
    };
    // Places are rows only while no id repeats; otherwise the walk over the groups answers.
    if (!shared || !grouping.uniqueIds || !index.isUnique() || grouping.firstPositions.size() != grouping.groups.size()) {
        regroup(grouping, shared, rowsOf());
        return;
    }
    const PhotoList &photos = *shared;
    const auto clustered = [&photos](qsizetype row) {
        return photos.at(row).clusterSize >= 2 && !photos.at(row).clusterId.isEmpty();
    };
    QSet<qsizetype> changed;
    QSet<QString> clusters; // the clusters the changed photos leave or join
    for (const ChangedRow &change : changes) {
        changed.insert(change.row);
        if (change.clusteredBefore)
            clusters.insert(change.clusterBefore);
        if (clustered(change.row))
            clusters.insert(photos.at(change.row).clusterId);
    }

    QList<PhotoGroup> &groups = grouping.groups;
    QList<qsizetype> &places = grouping.firstPositions;
    const auto placeOf = [&groups, &places](qsizetype i) {
        const PhotoRowList &members = groups.at(i).members;
        qsizetype firstRow = std::numeric_limits<qsizetype>::max();
        for (qsizetype m = 0; m < members.size(); ++m)
            firstRow = std::min(firstRow, members.rowAt(m));
        return GroupPlace{places.at(i), &members.constFirst().path, firstRow};
    };
    // Where a group with this place goes among the others, counted without the group at `skip`.
    const auto slotFor = [&](const GroupPlace &place, qsizetype skip) {
        qsizetype low = 0;
        qsizetype high = groups.size() - (skip >= 0 ? 1 : 0);
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            const qsizetype probe = skip >= 0 && middle >= skip ? middle + 1 : middle;
            if (groupPlaceBefore(placeOf(probe), place))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };

    for (const QString &cluster : std::as_const(clusters)) {
        // The loaded frames of the cluster now, in list order, and the first row it had before.
        QList<qsizetype> rows;
        qsizetype before = std::numeric_limits<qsizetype>::max();
        qsizetype framesBefore = 0;
        for (const qsizetype row : index.clusterRows(cluster)) {
            if (!clustered(row))
                continue;
            rows.append(row);
            if (!changed.contains(row)) {
                before = std::min(before, row);
                ++framesBefore;
            }
        }
        for (const ChangedRow &change : changes) {
            if (change.clusteredBefore && change.clusterBefore == cluster) {
                before = std::min(before, change.row);
                ++framesBefore;
            }
        }

        // Its group, found by the place it had: the first row of its frames, ids being distinct.
        qsizetype old = -1;
        if (framesBefore >= 2) {
            for (auto it = std::lower_bound(places.cbegin(), places.cend(), before);
                 it != places.cend() && *it == before; ++it) {
                if (groups.at(it - places.cbegin()).id == cluster) {
                    old = it - places.cbegin();
                    break;
                }
            }
            if (old < 0) { // not where its frames put it: the groups were not this list's
                grouping = group(shared);
                return;
            }
        }

        if (rows.size() < 2) {
            if (old >= 0) {
                groups.remove(old);
                places.remove(old);
            }
            continue;
        }
        GroupPlace place{rows.constFirst(), nullptr, rows.constFirst()};
        orderGroupRows(photos, rows.data(), rows.data() + rows.size());
        place.firstPath = &photos.at(rows.constFirst()).path;
        PhotoRowList members(shared, std::move(rows));
        const GroupKind kind = groupKindOf(members);
        PhotoGroup made{cluster, std::move(members), kind};

        const qsizetype slot = slotFor(place, old);
        if (old < 0) {
            groups.insert(slot, std::move(made));
            places.insert(slot, place.firstPosition);
            continue;
        }
        // Moved along by the groups between its old and new place only.
        moveOne(groups, old, slot);
        moveOne(places, old, slot);
        groups[slot] = std::move(made);
        places[slot] = place.firstPosition;
    }
}

QList<PhotoGroup> PhotoGrouper::build(const PhotoList &photos)
{
    return group(std::make_shared<const PhotoList>(photos)).groups;
}

void PhotoGrouper::orderMembers(QList<ImageItem> &members)
{
    std::stable_sort(members.begin(), members.end(), groupMemberBefore);
}

GroupKind PhotoGrouper::kindOf(const PhotoRowList &members)
{
    return groupKindOf(members);
}

GroupKind PhotoGrouper::kindOf(const QList<ImageItem> &members)
{
    return groupKindOf(members);
}

bool PhotoGrouper::isBurst(const PhotoRowList &photos)
{
    return burstOf(photos);
}

bool PhotoGrouper::isBurst(const QList<ImageItem> &photos)
{
    return burstOf(photos);
}

bool PhotoGrouper::isPHashIdentical(const PhotoRowList &photos)
{
    return pHashIdenticalOf(photos);
}

bool PhotoGrouper::isPHashIdentical(const QList<ImageItem> &photos)
{
    return pHashIdenticalOf(photos);
}

bool PhotoGrouper::sameGrouping(const ImageItem &a, const ImageItem &b)
{
    return a.id == b.id && a.clusterId == b.clusterId && a.clusterSize == b.clusterSize
           && a.representative == b.representative && a.rankInCluster == b.rankInCluster && a.path == b.path
           && a.datetimeOriginal == b.datetimeOriginal && a.phash == b.phash;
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
        const int digit = phashHexDigit(c.unicode());
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}
