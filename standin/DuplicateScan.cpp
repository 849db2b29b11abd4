/*
 * Finds files with equal content hashes and stores them as duplicate groups with a proposal for
 * each copy. run() opens its own catalog connection, reads the candidates sorted by hash, cuts
 * them into runs of equal hashes, and replaces the earlier groups in one write. The two helpers
 * keep dup_groups and dup_members in step, and other code that deletes photos uses them as well.
 */
#include "DuplicateScan.h"

#include "Catalog.h"
#include "Scope.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace {

struct Copy
{
    qint64 id;
    QString hash;
    QString path;
    QString decision;
};

} // namespace

JobOutcome DuplicateScan::run(const QString &catalogFile, qint64 collection, JobControl &control)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    // An id of 0 or less means the whole library. The condition is used in two statements below,
    // and both name the table "files f" to suit it.
    const Scope scope = collection > 0 ? Scope::collectionTree(collection) : Scope::all();
    // Files without a hash are left out, or they would all look alike. A dismissal counts only for
    // the hash it was made for, so it lapses when the file's content changes. Sorting by hash puts
    // equal files side by side, which the grouping relies on.
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT f.id, f.content_hash, f.path, f.user_decision FROM files f WHERE ") + scope.where
                                     + QStringLiteral(" AND f.content_hash != '' AND NOT EXISTS (SELECT 1 FROM dup_dismissed d"
                                                      " WHERE d.content_hash = f.content_hash AND d.file_id = f.id)"
                                                      " ORDER BY f.content_hash, f.id"),
                                 scope.values);
    QList<Copy> copies;
    while (rows.next())
        copies.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString()});
    control.setTotal(int(copies.size()));

    QList<QList<Copy>> groups;
    // Each round takes one run of equal hashes, from i up to j. For the hashes a a b c c c the
    // runs end at 2, 3 and 6; the single b makes no group but still counts as progress.
    for (qsizetype i = 0; i < copies.size();) {
        qsizetype j = i;
        while (j < copies.size() && copies.at(j).hash == copies.at(i).hash)
            ++j;
        if (j - i > 1)
            groups.append(copies.mid(i, j - i));
        control.setDone(int(j));
        i = j;
        // Nothing has been written yet, so a cancelled scan leaves the earlier groups as they
        // were.
        if (control.cancelled())
            return {};
    }

    const bool ok = catalog.write([&] {
        // A new scan replaces the earlier groups of the same photos.
        catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id IN (SELECT m.group_id FROM dup_members m JOIN files f"
                                   " ON f.id = m.file_id WHERE ")
                        + scope.where + u')',
                    scope.values);
        // The members are found by their missing group, so this has to follow the delete above.
        dropMembersWithoutGroup(catalog);
        for (QList<Copy> &group : groups) {
            // The first copy after sorting is the one proposed for keeping: a file the user
            // decided to keep, then the shorter path, then the lower id. "/a/x.jpg" with 8
            // characters beats "/a/b/x.jpg" with 10.
            std::sort(group.begin(), group.end(), [](const Copy &a, const Copy &b) {
                if ((a.decision == u"keep") != (b.decision == u"keep"))
                    return a.decision == u"keep";
                if (a.path.size() != b.path.size())
                    return a.path.size() < b.path.size();
                return a.id < b.id;
            });
            const qint64 groupId = catalog.run(QStringLiteral("INSERT INTO dup_groups (kind, content_hash) VALUES ('exact', ?)"),
                                               {group.first().hash})
                                       .lastInsertId()
                                       .toLongLong();
            const QString keptName = QFileInfo(group.first().path).fileName();
            for (qsizetype i = 0; i < group.size(); ++i) {
                const bool keep = i == 0;
                const QString reason = keep ? QStringLiteral("best copy: %1").arg(group.size() > 1 && group.first().decision == u"keep"
                                                                                      ? QStringLiteral("kept by you")
                                                                                      : QStringLiteral("shortest path"))
                                            : QStringLiteral("identical to %1").arg(keptName);
                const QString suggested = keep ? QStringLiteral("keep") : QStringLiteral("delete");
                catalog.run(QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested, action, reason) VALUES (?, ?, ?, ?, ?)"),
                            {groupId, group.at(i).id, suggested, suggested, reason});
            }
        }
        return catalog.ok();
    });
    if (!ok)
        return {QStringLiteral("cannot save the duplicates: %1").arg(catalog.lastError()), {}};
    return {{}, QStringLiteral("%1 groups of exact duplicates").arg(groups.size())};
}

void DuplicateScan::dropMembersWithoutGroup(Catalog &catalog)
{
    catalog.run(QStringLiteral("DELETE FROM dup_members WHERE group_id NOT IN (SELECT id FROM dup_groups)"));
}

void DuplicateScan::dropGroupsOfOne(Catalog &catalog)
{
    // A group without any members is missing from the subquery too, so it goes along with the
    // groups of one. The last member of such a group is then an orphan, which the second step
    // removes.
    catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id NOT IN"
                               " (SELECT group_id FROM dup_members GROUP BY group_id HAVING COUNT(*) > 1)"));
    dropMembersWithoutGroup(catalog);
}
