#include "catalog/DuplicateGroups.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/PictureLooks.h"
#include "catalog/PictureMarks.h"
#include "disk/DiskFile.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace {

using DuplicateGroups::Copy;

// The user's word that a copy stays: marked keep in its group, or kept in the culling (a delete mark
// made in a group later is what the user does with it, not what a scan may propose).
bool keptByUser(const Copy &copy)
{
    return copy.mark == u"keep" || copy.decision == u"keep";
}

// The user's own word comes first: the copy they marked keep in its group, then one that holds their
// marks (the marks of a picture stay on the copy kept), then the one they kept, then the one they
// rated highest; a copy they marked delete in its group comes last, and one they rejected after
// one they left undecided.
int userPreference(const Copy &copy)
{
    const auto rank = [](const QString &word) { return word == u"keep" ? 2 : word == u"delete" ? 0 : 1; };
    return ((rank(copy.mark) * 2 + (copy.marked ? 1 : 0)) * 3 + rank(copy.decision)) * 8 + copy.userStars;
}

// A copy on disk comes before a missing one whatever the user said of them: a missing file is never
// kept over one that exists, nor one that can't be read over one that can. Then the user's own word.
std::pair<int, int> standing(const Copy &copy)
{
    return {copy.missing ? 0 : copy.unreadable ? 1 : 2, userPreference(copy)};
}

// The reason the first copy is proposed for keeping.
QString keeperReason(const QList<Copy> &group, bool exact)
{
    const Copy &first = group.first();
    const auto others = [&](auto test) { return std::any_of(group.cbegin() + 1, group.cend(), test); };
    if (!first.missing && !others([](const Copy &c) { return !c.missing; }))
        return QStringLiteral("best copy: the only one on disk");
    const bool keptAlone = keptByUser(first) && !others([](const Copy &c) { return keptByUser(c); });
    const bool ratedHighest = first.userStars > 0 && !others([&](const Copy &c) { return c.userStars >= first.userStars; });
    if (keptAlone || (keptByUser(first) && !ratedHighest))
        return QStringLiteral("best copy: kept by you");
    if (ratedHighest)
        return QStringLiteral("best copy: rated highest by you");
    return exact ? QStringLiteral("best copy: shortest path") : QStringLiteral("best copy: largest picture");
}

// The marks of the first copy whose file is gone that holds any go to the copy proposed for keeping,
// when that is on disk and holds none.
bool handMarksToKeeper(Catalog &catalog, QList<Copy> &group)
{
    Copy &keeper = group.first();
    if (keeper.missing || keeper.unreadable)
        return false;
    // Never onto a copy the user marked: what they said of it stays, and so do the marks of the
    // copy whose file is gone.
    if (!keeper.mark.isEmpty() || keeper.marked)
        return false;
    for (Copy &copy : group) {
        if (!copy.missing || (copy.mark.isEmpty() && !copy.marked))
            continue;
        if (copy.marked && !PictureMarks::handOver(catalog, copy.id, keeper.id))
            return false;
        keeper.decision = std::exchange(copy.decision, QString());
        keeper.userStars = std::exchange(copy.userStars, 0);
        keeper.mark = std::exchange(copy.mark, QString());
        keeper.marked = std::exchange(copy.marked, false);
        return true;
    }
    return false;
}

// A delete mark on the copy proposed for keeping goes when it is on disk.
bool spareTheKeeper(QList<Copy> &group)
{
    Copy &keeper = group.first();
    if (keeper.missing || keeper.mark != u"delete")
        return false;
    keeper.mark.clear();
    return true;
}

// Whether a photo came from the photo library (by its source reference); on "files f".
QString fromPhotoLibrarySql()
{
    return QStringLiteral("COALESCE(f.source_ref LIKE 'applephotos:%', 0)");
}

} // namespace

QString DuplicateGroups::copyColumns()
{
    return QStringLiteral("f.id, f.path, f.size, f.mod_time, f.content_hash, f.phash, f.user_decision, f.width * f.height, f.user_stars, ")
           + fromPhotoLibrarySql() + QStringLiteral(", ") + PictureLooks::sql(QStringLiteral("f")) + QStringLiteral(", ")
           + PictureMarks::anySql(QStringLiteral("f"));
}

DuplicateGroups::Copy DuplicateGroups::readCopy(const QSqlQuery &row, int first)
{
    Copy copy;
    copy.id = row.value(first).toLongLong();
    copy.path = row.value(first + 1).toString();
    copy.size = row.value(first + 2).toLongLong();
    copy.modTimeNs = row.value(first + 3).toLongLong();
    copy.hash = row.value(first + 4).toString();
    copy.phash = row.value(first + 5).toString();
    copy.decision = row.value(first + 6).toString();
    copy.pixels = row.value(first + 7).toLongLong();
    copy.userStars = row.value(first + 8).toInt();
    copy.fromPhotoLibrary = row.value(first + 9).toBool();
    copy.look = row.value(first + 10).toByteArray();
    copy.marked = row.value(first + 11).toBool();
    return copy;
}

bool DuplicateGroups::lookAt(Copy &copy, FolderSpellings &spellings)
{
    const DiskFile file = DiskFile::look(copy.path, &spellings);
    copy.missing = file.gone() && !copy.fromPhotoLibrary;
    copy.unreadable = file.unreadable();
    copy.otherSpelling = file.otherSpelling();
    copy.stamp = file.present() ? file.stamp() : FileStamp{};
    // A picture read before looks were kept is read again for its look.
    const bool lookless = copy.look.isEmpty() && !copy.phash.isEmpty();
    return file.present() && (copy.hash.isEmpty() || lookless || file.changedSince(copy.size, copy.modTimeNs));
}

void DuplicateGroups::sortExact(QList<Copy> &group)
{
    std::sort(group.begin(), group.end(), [](const Copy &a, const Copy &b) {
        if (standing(a) != standing(b))
            return standing(a) > standing(b);
        if (a.path.size() != b.path.size())
            return a.path.size() < b.path.size();
        return a.id < b.id;
    });
}

void DuplicateGroups::sortLikely(QList<Copy> &group)
{
    // A picture the group holds several exact copies of is the likelier original.
    QHash<QString, int> copies;
    for (const Copy &copy : std::as_const(group))
        ++copies[copy.hash];
    std::sort(group.begin(), group.end(), [&copies](const Copy &a, const Copy &b) {
        if (standing(a) != standing(b))
            return standing(a) > standing(b);
        if (a.pixels != b.pixels)
            return a.pixels > b.pixels;
        if (copies.value(a.hash) != copies.value(b.hash))
            return copies.value(a.hash) > copies.value(b.hash);
        if (a.size != b.size)
            return a.size > b.size;
        if (a.path.size() != b.path.size())
            return a.path.size() < b.path.size();
        return a.id < b.id;
    });
}

DuplicateGroups::Proposal DuplicateGroups::proposalFor(const QList<Copy> &group, bool exact, qsizetype index)
{
    if (index == 0)
        return {QStringLiteral("keep"), keeperReason(group, exact)};
    if (keptByUser(group.at(index)))
        return {QStringLiteral("keep"), QStringLiteral("kept by you")};
    if (group.at(index).missing && !group.first().missing)
        return {QStringLiteral("delete"), QStringLiteral("missing from disk")};
    // Its bytes can't be compared with the kept copy's: nothing is proposed of it.
    if (group.at(index).unreadable || group.first().unreadable)
        return {QStringLiteral("keep"), QStringLiteral("can't be read, so not compared")};
    const QString keptName = QFileInfo(group.first().path).fileName();
    return {QStringLiteral("delete"),
            (group.at(index).hash == group.first().hash ? QStringLiteral("identical to %1") : QStringLiteral("looks like %1")).arg(keptName)};
}

bool DuplicateGroups::oneFile(const Copy &a, const Copy &b)
{
    if (a.missing || b.missing || a.unreadable || b.unreadable || a.stamp.inode == 0 || !a.stamp.sameFileAs(b.stamp))
        return false;
    // Across devices the same inode, size and time could be a clone's: the content settles it.
    return a.stamp.device == b.stamp.device || a.hash == b.hash;
}

bool DuplicateGroups::settleMarks(Catalog &catalog, QList<Copy> &group, bool lostACopy)
{
    const bool holdsMissing = std::any_of(group.cbegin(), group.cend(), [](const Copy &copy) { return copy.missing; });
    bool changed = (lostACopy || holdsMissing) && spareTheKeeper(group);
    if (holdsMissing && handMarksToKeeper(catalog, group))
        changed = true;
    return changed;
}

void DuplicateGroups::proposeAgain(Catalog &catalog, const QString &groups, const QVariantList &values, bool lostACopy)
{
    struct Found
    {
        bool exact = false;
        QList<Copy> copies;
    };
    QMap<qint64, Found> found;
    FolderSpellings spellings;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT g.id, g.kind, m.action, ") + copyColumns()
                                     + QStringLiteral(" FROM dup_groups g JOIN dup_members m ON m.group_id = g.id"
                                                      " JOIN files f ON f.id = m.file_id WHERE g.id IN ")
                                     + groups + QStringLiteral(" ORDER BY g.id, f.id"),
                                 values);
    while (rows.next()) {
        Found &group = found[rows.value(0).toLongLong()];
        group.exact = rows.value(1).toString() == u"exact";
        group.copies.append(readCopy(rows, 3));
        Copy &copy = group.copies.last();
        copy.mark = rows.value(2).toString();
        lookAt(copy, spellings);
    }
    rows.finish();
    for (auto it = found.begin(); it != found.end(); ++it) {
        QList<Copy> &group = it->copies;
        if (it->exact)
            sortExact(group);
        else
            sortLikely(group);
        if (settleMarks(catalog, group, lostACopy)) {
            for (const Copy &copy : std::as_const(group))
                catalog.runPrepared(QStringLiteral("UPDATE dup_members SET action = ? WHERE group_id = ? AND file_id = ?"),
                                    {copy.mark, it.key(), copy.id})
                    .finish();
        }
        for (qsizetype i = 0; i < group.size(); ++i) {
            const Proposal proposal = proposalFor(group, it->exact, i);
            catalog.runPrepared(QStringLiteral("UPDATE dup_members SET suggested = ?, reason = ? WHERE group_id = ? AND file_id = ?"),
                                {proposal.suggested, proposal.reason, it.key(), group.at(i).id})
                .finish();
        }
    }
}

void DuplicateGroups::proposeAgainOf(Catalog &catalog, const QList<qint64> &photos)
{
    if (!photos.isEmpty())
        proposeAgain(catalog, QStringLiteral("(SELECT group_id FROM dup_members WHERE file_id IN ") + IdList::sql() + u')',
                     {IdList::json(photos)});
}

void DuplicateGroups::leaveOldContent(Catalog &catalog, qint64 photo)
{
    QList<qint64> groups;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT DISTINCT group_id FROM dup_members WHERE file_id = ?"), {photo});
    while (rows.next())
        groups.append(rows.value(0).toLongLong());
    rows.finish();
    if (groups.isEmpty())
        return;
    catalog.run(QStringLiteral("DELETE FROM dup_members WHERE file_id = ?"), {photo});
    dropGroupsOfOne(catalog);
    proposeAgain(catalog, IdList::sql(), {IdList::json(groups)}, true);
}

void DuplicateGroups::dropMembersWithoutGroup(Catalog &catalog)
{
    catalog.run(QStringLiteral("DELETE FROM dup_members WHERE group_id NOT IN (SELECT id FROM dup_groups)"));
}

void DuplicateGroups::dropGroupsOfOne(Catalog &catalog)
{
    catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id NOT IN"
                               " (SELECT group_id FROM dup_members GROUP BY group_id HAVING COUNT(*) > 1)"));
    dropMembersWithoutGroup(catalog);
}

QString DuplicateGroups::reasonsSql()
{
    // In front: the filter that hides duplicates splits at commas without trimming, and the first
    // piece has no blank before it.
    return QStringLiteral(
        "(COALESCE((SELECT CASE WHEN g.kind = 'exact' THEN 'duplicate' ELSE 'similar' END"
        " || CASE WHEN f.reasons = '' THEN '' ELSE ', ' END"
        " FROM dup_members m JOIN dup_groups g ON g.id = m.group_id WHERE m.file_id = f.id"
        " AND (m.action = 'delete' OR (m.action <> 'keep' AND m.suggested = 'delete'))"
        " AND NOT EXISTS (SELECT 1 FROM dup_members k WHERE k.file_id = f.id AND k.action = 'keep') LIMIT 1), '')"
        " || f.reasons)");
}
