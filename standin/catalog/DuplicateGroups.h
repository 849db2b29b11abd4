#pragma once

#include "disk/FileStamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

class Catalog;
class FolderSpellings;
class QSqlQuery;

// The catalog's duplicate groups and what they propose: the rules a scan builds its groups by, and
// their upkeep between scans (copies that leave, come back or change content). The copy proposed
// for keeping is one on disk when the group has one (a missing file is never kept over one that
// exists, nor one that can't be read over one that can), and among those the one the user marked
// keep in its group, else one that holds the user's marks (an unmarked copy is never kept over a
// marked one), the one they kept before one they rejected, else the one they rated highest, else
// (exact copies) the one with the shortest path, or (likely copies) the largest picture, then the
// one the group holds most exact copies of, the largest file and the shortest path; else the
// oldest. The others are proposed for deletion, but for a copy that can't be read, which is
// compared with nothing, and a copy the user kept (marked keep in its group, or kept in the
// culling): the user's word wins. When the copy proposed for keeping is unmarked and a copy whose
// file is gone holds the user's marks, the marks go to the copy proposed for keeping first
// (PictureMarks), so the record proposed for removal is never the one that holds them while an
// unmarked one stays.
namespace DuplicateGroups {

// One copy of a group as the rules weigh it.
struct Copy
{
    qint64 id = 0;
    QString path;
    qint64 size = 0;
    qint64 modTimeNs = 0;
    QString hash;
    QString phash;
    QString decision;
    qint64 pixels = 0;
    int userStars = 0;
    QString mark; // what the user marked it in its group: "keep", "delete" or ""
    bool marked = false; // it holds the user's marks on its picture (PictureMarks)
    bool fromPhotoLibrary = false;
    bool missing = false; // its file is gone from disk, as last looked
    bool unreadable = false; // there may be a file, which can't be read: never missing
    bool otherSpelling = false; // another spelling of a file on disk: it joins no group
    FileStamp stamp; // of its file, when on disk
    QByteArray look; // PictureLook
};

// What a group proposes for one of its copies.
struct Proposal
{
    QString suggested;
    QString reason;
};

// The columns a copy is read from, on "files f"; readCopy takes them from `first` on (the mark is
// not among them).
QString copyColumns();
Copy readCopy(const QSqlQuery &row, int first);

// Looks at the copy's file: whether it is gone from disk (a photo-library import's file is not: it
// was a working copy, deleted after the import, and the picture lives on in the photo library) or
// can't be read (which is not gone). True when it differs from what the catalog says of it; a
// missing file keeps its record.
bool lookAt(Copy &copy, FolderSpellings &spellings);

// Sorts a group of exact (same bytes) or likely (close pictures) copies: the one proposed for
// keeping first.
void sortExact(QList<Copy> &group);
void sortLikely(QList<Copy> &group);
// What is proposed for the copy at `index` of a sorted group: the first is kept.
Proposal proposalFor(const QList<Copy> &group, bool exact, qsizetype index);
// Whether two copies on disk are one file under two names (a hard link, a second mount of its
// drive): one is never proposed for deletion against the other.
bool oneFile(const Copy &a, const Copy &b);
// Settles the user's marks in a sorted group before it proposes, when a copy's file is gone (or,
// `lostACopy`, one left the group because its content changed): a delete mark on the copy proposed
// for keeping goes when it is on disk (made against a copy that is gone, it would now take every
// copy of the picture left on disk); then, when the copy proposed for keeping is on disk and holds
// no marks, the marks of the first copy whose file is gone that holds any go to it, its mark in the
// group with them. Every other mark stays. True when a mark changed. Inside a write.
bool settleMarks(Catalog &catalog, QList<Copy> &group, bool lostACopy = false);

// The SQL expression of a photo's reasons as the photo record carries them: "duplicate"
// (exact) or "similar" (likely) first when the photo is an extra copy of a group (marked for
// deletion, or proposed for it and not kept), then the stored ones; on "files f".
QString reasonsSql();

// The upkeep between scans; callers run these inside Catalog::write().
// Drops the members of groups that are gone.
void dropMembersWithoutGroup(Catalog &catalog);
// Drops the groups left with fewer than two copies, then their members.
void dropGroupsOfOne(Catalog &catalog);
// Proposes again in the groups of the SQL id set (binding `values`), from the copies they hold
// now, as a scan would: for groups that lost or got back copies without a scan. The user's
// marks stay, but for a delete mark on the copy now proposed for keeping when `lostACopy` (one
// left the group because its content changed).
void proposeAgain(Catalog &catalog, const QString &groups, const QVariantList &values, bool lostACopy = false);
// Proposes again in the groups of the photos: for photos whose files went or came back, or whose
// marks the user changed (a copy the user kept or marked is never proposed against an unmarked one).
void proposeAgainOf(Catalog &catalog, const QList<qint64> &photos);
// Takes a photo whose content changed (read again) out of the groups built on its old content:
// a group left with one copy goes, the others propose again.
void leaveOldContent(Catalog &catalog, qint64 photo);

} // namespace DuplicateGroups
