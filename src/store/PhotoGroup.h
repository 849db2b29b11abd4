#pragma once

#include "store/PhotoRowList.h"

#include <QHashFunctions>
#include <QTypeInfo>
#include <QString>

#include <optional>

// How the frames of a group are related.
enum class GroupKind { burst, identical, nearIdentical };

inline size_t qHash(GroupKind kind, size_t seed = 0)
{
    return qHash(int(kind), seed);
}

// Frames of one engine cluster that are loaded in the photo list; identified by id. The members
// refer to the store's rows (see PhotoRowList) rather than copying them.
struct PhotoGroup {
    QString id;           // the cluster id shared by the members
    PhotoRowList members; // at least two, suggested frame first
    GroupKind kind = GroupKind::nearIdentical;

    // Frames per second of a burst: dated members over distinct whole seconds; none for other
    // kinds or when no member has a capture time.
    std::optional<double> burstRate() const;
    // "5 photos", or "5 photos (3/s)" for a burst with a rate.
    QString countLabel() const;
    // The member flagged representative, else the first; none without members.
    std::optional<ImageItem> representativeItem() const;

    friend bool operator==(const PhotoGroup &, const PhotoGroup &) = default;
};
// Nothing in it points at itself, so a list of groups moves them as bytes: a group taken out of,
// or put into, a library's groups shifts the others with one memory move.
Q_DECLARE_TYPEINFO(PhotoGroup, Q_RELOCATABLE_TYPE);
