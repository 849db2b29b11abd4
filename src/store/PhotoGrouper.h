#pragma once

#include "store/PhotoGroup.h"
#include "store/PhotoIndex.h"

#include <QList>
#include <QSet>
#include <QStringView>

#include <optional>

// Turns loaded photos into groups of frames of one engine cluster and tells how the frames of a
// group relate. Pure functions of their arguments; the store caches what they return.
class PhotoGrouper {
public:
    // The groups of a photo list, whose members refer to the list's rows, and what places each
    // group: the earliest position of its members' ids in the list.
    struct Grouping {
        QList<PhotoGroup> groups;
        QList<qsizetype> firstPositions;
        bool uniqueIds = true; // no id occurs twice in the list, so a photo's position is its row
    };

    // Groups of at least two loaded frames, each at the place of its earliest loaded frame.
    static Grouping group(PhotoRowList::Photos photos);
    static QList<PhotoGroup> build(const PhotoList &photos);
    // Brings a grouping of `photos` up to date after the photos at `changedRows` were replaced by
    // records with the same ids: only the groups they leave or join are built anew; the others
    // keep their members and places. The same as grouping the list anew, at a fraction of the
    // cost. A grouping without its positions is built anew whole.
    static void regroup(Grouping &grouping, const PhotoRowList::Photos &photos, const QList<qsizetype> &changedRows);

    // A photo whose new record can change the groups, and the cluster it was a frame of before.
    struct ChangedRow {
        qsizetype row = 0;
        QString clusterBefore;       // empty when it was in no cluster
        bool clusteredBefore = false; // it had a cluster id and a cluster size of 2 or more
    };
    // The same, for a list whose ids are all distinct and whose `index` is up to date with the new
    // records: each cluster the changed photos leave or join is found by its place, so the cost
    // follows the groups touched and a bisection of the others, never the whole list.
    static void regroup(Grouping &grouping, const PhotoRowList::Photos &photos, const QList<ChangedRow> &changes,
                        const PhotoIndex &index);

    // The suggested frame first, then by rank in the cluster; otherwise list order.
    static void orderMembers(QList<ImageItem> &members);
    // burst, else identical, else nearIdentical.
    static GroupKind kindOf(const PhotoRowList &members);
    static GroupKind kindOf(const QList<ImageItem> &members);

    // The upper median gap between the readable capture times is at most one second.
    static bool isBurst(const PhotoRowList &photos);
    static bool isBurst(const QList<ImageItem> &photos);
    // Every two perceptual hashes differ in at most two bits; an unreadable hash matches nothing.
    static bool isPHashIdentical(const PhotoRowList &photos);
    static bool isPHashIdentical(const QList<ImageItem> &photos);

    // The capture date (ImageItem::captureDate) as seconds since 1970.
    static std::optional<qint64> captureSeconds(const ImageItem &photo);

    // A 64-bit hash in hexadecimal: an optional "+", one or more hex digits, nothing else ("-" only
    // in front of a zero value).
    static std::optional<quint64> parsePHash(QStringView text);

    // Whether two records of a photo group alike: they agree on every field that the groups, their
    // order and their kinds are read from.
    static bool sameGrouping(const ImageItem &a, const ImageItem &b);

    // Hashes further apart than this are not the same picture.
    static constexpr int identicalBitDistance = 2;
    static constexpr qint64 burstGapSeconds = 1;
};
