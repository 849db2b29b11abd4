#pragma once

#include "JobControl.h"

#include <QString>
#include <QVariantList>

class Catalog;
class QThreadPool;

// Finds the copies in a library. Every file is looked at (a stat); a file changed since it was
// hashed is hashed again (and read whole by the next import), while a file that is gone keeps its
// hash (an import from the photo library deletes its copy); one that can't be read is not gone.
// Before a copy is proposed for deletion as identical to the kept one their bytes are compared,
// so a stale hash never makes two different files look alike; a copy that is the kept file under
// another name (a link, a hard link) or can't be read is proposed for nothing. Exact
// copies share their bytes; likely copies ("optical") have close perceptual hashes and different
// bytes, and every two copies of a likely group are close (LikelyGroups). The copy proposed for
// keeping is one on disk when the group has one (a missing file is never kept over one that
// exists), and among those the one the user marked keep in its group, else the one they kept, else
// the one they rated highest, else the largest picture, else the one with the shortest path, else
// the oldest; the others are proposed for deletion. A rescan keeps the user's marks of the copies
// that are still grouped with the same copies; every other copy starts undecided; a delete mark
// made while a copy now missing could be kept does not stay on the copy proposed for keeping. A
// photo read again with other content leaves the groups of its old content. Copies the user
// declared distinct stay apart. A photo is in one
// group at most: an exact group and a likely group that share a photo are one likely group, in
// which a picture of several exact copies comes before the others of its size.
class DuplicateScan
{
public:
    static JobOutcome run(const QString &catalogFile, qint64 collection, QThreadPool *pool, JobControl &control);

    // At most this many differing bits make two pictures likely copies.
    static constexpr int likelyDistance = 6;

    // The SQL expression of a photo's reasons as the photo record carries them: "duplicate"
    // (exact) or "similar" (likely) first when the photo is an extra copy of a group (marked for
    // deletion, or proposed for it and not kept), then the stored ones; on "files f".
    static QString reasonsSql();

    // Tidying after copies left their groups; callers run these inside Catalog::write().
    // Drops the members of groups that are gone.
    static void dropMembersWithoutGroup(Catalog &catalog);
    // Drops the groups left with fewer than two copies, then their members.
    static void dropGroupsOfOne(Catalog &catalog);
    // Proposes again in the groups of the SQL id set (binding `values`), from the copies they hold
    // now, as a scan would: for groups that lost or got back copies without a scan. The user's
    // marks stay, but for a delete mark on the copy now proposed for keeping when `lostACopy` (one
    // left the group because its content changed).
    static void proposeAgain(Catalog &catalog, const QString &groups, const QVariantList &values, bool lostACopy = false);
    // Takes a photo whose content changed (read again) out of the groups built on its old content:
    // a group left with one copy goes, the others propose again.
    static void leaveOldContent(Catalog &catalog, qint64 photo);
};
