#pragma once

#include "jobs/JobControl.h"

#include <QString>

class QThreadPool;

// Finds the copies in a library. Every file is looked at (a stat); a file changed since it was
// hashed is hashed again (and read whole by the next import), while a file that is gone keeps its
// hash (an import from the photo library deletes its copy); one that can't be read is not gone.
// Before a copy is proposed for deletion as identical to the kept one their bytes are compared,
// so a stale hash never makes two different files look alike; a copy that is a file the group holds
// under another name (a link, a hard link, a second mount of its drive) or can't be read is
// proposed for nothing. Exact copies share their bytes; likely copies ("optical") are the same
// picture at another size or in another encoding: close perceptual hashes, confirmed by their looks
// (PictureLook), and different bytes; every two copies of a likely group are so (LikelyGroups). A
// file read before looks were kept is read again for its look. Which copy is proposed for keeping,
// and what of the others, is DuplicateGroups' rule (the user's word wins). A rescan keeps the user's marks
// of the copies that are still grouped with the same copies; every other copy starts undecided; a
// delete mark made while a copy now missing could be kept does not stay on the copy proposed for
// keeping. A photo read again with other content leaves the groups of its old content
// (DuplicateGroups::leaveOldContent). Copies the user declared distinct stay apart. A photo is in
// one group at most: an exact group and a likely group that share a photo are one likely group, in
// which a picture of several exact copies comes before the others of its size.
class DuplicateScan
{
public:
    static JobOutcome run(const QString &catalogFile, qint64 collection, QThreadPool *pool, JobControl &control);

    // At most this many differing bits make two pictures likely copies.
    static constexpr int likelyDistance = 6;
};
