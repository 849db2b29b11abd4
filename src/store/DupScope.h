#pragma once

#include "engine/models/DupGroup.h"

#include <QList>

// One duplicate scope as the review reads it at every redraw: which of the store's groups lie in
// it, and the copies marked for deletion there, with their bytes and how many live in the photo
// library. Built once per scope and list; a decision moves its figures one copy at a time.
struct DupScope {
    bool everything = false;    // every group is in it ("all"): positions and groups stay empty
    QList<qsizetype> positions; // of its groups in the store's list, in order
    QList<DupGroup> groups;     // the same groups
    QList<qsizetype> slotOf;    // for each group of the store's list, its place above, or -1
    qsizetype deleteCount = 0;
    qint64 deleteBytes = 0;
    qsizetype deleteCloudCount = 0; // copies marked for deletion that live in the photo library

    bool contains(qsizetype position) const { return everything || (position < slotOf.size() && slotOf.at(position) >= 0); }
    // Adds (sign 1) or takes away (sign -1) a member's share of the figures.
    void count(const DupMember &member, int sign);
};
