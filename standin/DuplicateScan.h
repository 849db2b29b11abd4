#pragma once

#include "JobControl.h"

#include <QString>

class Catalog;

// Finds exact duplicates: photos whose files have the same content hash. The copy to keep
// is the one the user kept, else the one with the shortest path, else the oldest in the
// catalog; the others are proposed for deletion. Copies the user declared distinct stay out.
class DuplicateScan
{
public:
    static JobOutcome run(const QString &catalogFile, qint64 collection, JobControl &control);

    // Tidying after copies left their groups; callers run these inside Catalog::write().
    // Drops the members of groups that are gone.
    static void dropMembersWithoutGroup(Catalog &catalog);
    // Drops the groups left with fewer than two copies, then their members.
    static void dropGroupsOfOne(Catalog &catalog);
};
