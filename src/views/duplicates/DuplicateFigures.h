#pragma once

#include "engine/models/DupGroup.h"

// The figures of the duplicate summary, from the scope's groups: how many groups (and of those how
// many exact), how many copies the engine suggests removing and the bytes they hold. They count
// the engine's suggestions, not the user's choices.
struct DuplicateFigures {
    qsizetype groups = 0;
    qsizetype exactGroups = 0;
    qsizetype suggestedCopies = 0;
    qint64 reclaimableBytes = 0;

    qsizetype opticalGroups() const { return groups - exactGroups; }

    static DuplicateFigures of(const QList<DupGroup> &groups);
    friend bool operator==(const DuplicateFigures &, const DuplicateFigures &) = default;
};
