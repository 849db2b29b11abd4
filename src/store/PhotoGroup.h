#pragma once

#include "store/PhotoRowList.h"

#include <QHashFunctions>
#include <QString>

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

    friend bool operator==(const PhotoGroup &, const PhotoGroup &) = default;
};
