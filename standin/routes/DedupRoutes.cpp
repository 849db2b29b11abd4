/*
 * Starts the duplicate scan as a background job and serves what it left in dup_groups and
 * dup_members. report sums the groups up and groups pages through them with their copies. mark
 * records the user's choice, dismiss takes copies out of a group and remembers that they are no
 * duplicates, and clear drops groups. Groups and members are separate tables, so a handler that
 * deletes groups then drops the members left without one. registerOn also tells the job queue how
 * to start an interrupted scan again.
 */
#include "routes/DedupRoutes.h"

#include "analysis/DuplicateScan.h"
#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/IdList.h"
#include "catalog/SaveReply.h"
#include "catalog/Scope.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"

#include <QJsonArray>

#include <algorithm>

namespace DedupRoutes {
namespace {

// The "collection" query item: only an id above 0 narrows the results.
std::optional<Scope> scopeOf(QueryReader &query, Catalog &catalog, Reply *bad)
{
    // A missing item counts as 0. Whenever the result is empty, bad holds the reply to send, so
    // callers return it without looking further.
    const qint64 collection = query.integer(QStringLiteral("collection"), 0);
    if (!query.ok()) {
        *bad = query.reply();
        return std::nullopt;
    }
    return Scope::ofCollection(catalog, collection, bad);
}

QString groupsInScope(const Scope &scope)
{
    // A group belongs to the scope as soon as one of its copies does. A group with copies in
    // collections 1 and 2 is found from either, and callers then work on the whole group, copies
    // elsewhere included. The caller must bind the scope's values where this text stands in its
    // statement.
    return QStringLiteral("(SELECT m.group_id FROM dup_members m JOIN files f ON f.id = m.file_id") + scope.join
           + QStringLiteral(" WHERE ") + scope.where + u')';
}

Reply scan(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const qint64 collection = body.integer(QStringLiteral("collection"));
    if (!body.ok())
        return body.reply();
    Reply bad;
    // The scope itself is not kept; building it here refuses a bad collection before a job is
    // queued.
    if (!Scope::ofCollection(*context.catalog, collection, &bad))
        return bad;
    // The job can outlive this request, so it is given copies of the path, the collection id and
    // the pool pointer, and no reference to the request or the context.
    const QString catalogFile = context.library.catalogFile();
    QThreadPool *pool = context.analysisPool;
    // The resumer in registerOn reads these values back: the name "dedup" and the key "collection"
    // must stay the same in both places.
    const QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("dedup")}, {QStringLiteral("collection"), collection}};
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("dedup"), QStringLiteral("Find duplicates"),
                        [catalogFile, collection, pool](JobControl &control) {
                            return DuplicateScan::run(catalogFile, collection, pool, control);
                        },
                        resumeInfo);
    });
}

Reply report(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    Reply bad;
    const std::optional<Scope> scope = scopeOf(query, *context.catalog, &bad);
    if (!scope)
        return bad;
    // COUNT skips NULL, so the CASE without an ELSE counts exact groups only. The suggested sums
    // follow the scan's proposal and the action sums the marks set through mark. SUM over no rows
    // is NULL, which COALESCE turns into 0.
    QSqlQuery row = context.catalog->run(
        QStringLiteral("SELECT COUNT(DISTINCT m.group_id), COUNT(DISTINCT CASE WHEN g.kind = 'exact' THEN m.group_id END), COUNT(*),"
                       " COALESCE(SUM(CASE WHEN m.suggested = 'delete' THEN f.size ELSE 0 END), 0),"
                       " COALESCE(SUM(m.action = 'delete'), 0),"
                       " COALESCE(SUM(CASE WHEN m.action = 'delete' THEN f.size ELSE 0 END), 0)"
                       " FROM dup_members m JOIN files f ON f.id = m.file_id JOIN dup_groups g ON g.id = m.group_id"
                       " WHERE m.group_id IN ")
            + groupsInScope(*scope),
        scope->values);
    // An aggregate without GROUP BY gives one row even when no group matches, so an empty scope is
    // answered with zeros.
    row.next();
    const qint64 groups = row.value(0).toLongLong();
    const qint64 exact = row.value(1).toLongLong();
    // Any kind other than exact counts as optical. One copy of each group is taken as the one to
    // keep: 2 groups with 5 member rows give 3 duplicate files.
    return Reply::json(QJsonObject{
        {QStringLiteral("exact_groups"), exact},
        {QStringLiteral("optical_groups"), groups - exact},
        {QStringLiteral("duplicate_files"), row.value(2).toLongLong() - groups},
        {QStringLiteral("reclaimable_bytes"), row.value(3).toLongLong()},
        {QStringLiteral("flagged_files"), row.value(4).toLongLong()},
        {QStringLiteral("flagged_bytes"), row.value(5).toLongLong()},
    });
}

Reply groups(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const qint64 offset = query.integer(QStringLiteral("offset"), 0);
    const qint64 limit = query.integer(QStringLiteral("limit"), 500);
    Reply bad;
    const std::optional<Scope> scope = scopeOf(query, *context.catalog, &bad);
    if (!scope)
        return bad;
    // Checked after the scope, whose reader also reports an offset or limit that could not be read
    // as a number.
    if (offset < 0 || limit < 1)
        return Reply::error(QStringLiteral("\"offset\" must not be negative and \"limit\" must be at least 1"), 400);
    Catalog &catalog = *context.catalog;
    // The scope's placeholders are in the subquery, ahead of LIMIT and OFFSET, so its values come
    // first. The limit counts groups, not photos, and the order by id keeps pages from overlapping
    // while the groups stay the same.
    QVariantList values = scope->values;
    values << limit << offset;
    QSqlQuery groupRows = catalog.run(QStringLiteral("SELECT id, kind FROM dup_groups WHERE id IN ") + groupsInScope(*scope)
                                          + QStringLiteral(" ORDER BY id LIMIT ? OFFSET ?"),
                                      values);
    QJsonArray result;
    while (groupRows.next()) {
        const qint64 groupId = groupRows.value(0).toLongLong();
        // The comparison yields 0 or 1, so copies not suggested for deletion come first and the
        // others after them, each part by id. The values are read by position below: a column
        // added in the middle shifts all that follow.
        QSqlQuery members = catalog.run(
            QStringLiteral("SELECT f.id, f.path, f.collection_id, f.cache_path, f.width, f.height, f.size, f.mod_time,"
                           " f.datetime_original, f.taken_at, m.suggested, m.action, m.reason, f.source_ref"
                           " FROM dup_members m JOIN files f ON f.id = m.file_id WHERE m.group_id = ? ORDER BY m.suggested = 'delete', f.id"),
            {groupId});
        QJsonArray list;
        while (members.next()) {
            QJsonObject member{
                {QStringLiteral("file_id"), members.value(0).toLongLong()},
                {QStringLiteral("path"), members.value(1).toString()},
                {QStringLiteral("collection_id"), members.value(2).toLongLong()},
                {QStringLiteral("cache_path"), context.cache.previewPath(members.value(3).toString())},
                {QStringLiteral("width"), members.value(4).toLongLong()},
                {QStringLiteral("height"), members.value(5).toLongLong()},
                {QStringLiteral("size"), members.value(6).toLongLong()},
                {QStringLiteral("mod_time"), members.value(7).toLongLong()},
                {QStringLiteral("suggested"), members.value(10).toString()},
                {QStringLiteral("action"), members.value(11).toString()},
                {QStringLiteral("reason"), members.value(12).toString()},
            };
            // capture_at is sent only when the photo has an original date text, though its number
            // comes from taken_at. A client can thus tell a photo without such a date by the
            // missing field.
            if (!members.value(8).toString().isEmpty())
                member.insert(QStringLiteral("capture_at"), members.value(9).toLongLong());
            // Only NULL leaves the field out; an empty text is still sent.
            if (!members.value(13).isNull())
                member.insert(QStringLiteral("source_ref"), members.value(13).toString());
            list.append(member);
        }
        result.append(QJsonObject{
            {QStringLiteral("id"), groupId},
            {QStringLiteral("kind"), groupRows.value(1).toString()},
            {QStringLiteral("via_cache"), false},
            {QStringLiteral("members"), list},
        });
    }
    return Reply::json(QJsonObject{{QStringLiteral("groups"), result}});
}

Reply mark(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("file_ids"));
    const QString action = body.text(QStringLiteral("action"));
    if (!body.ok())
        return body.reply();
    // An empty action is allowed and takes an earlier mark away.
    if (action != u"keep" && action != u"delete" && !action.isEmpty())
        return Reply::error(QStringLiteral("\"action\" must be \"keep\", \"delete\" or \"\""), 400);
    Catalog &catalog = *context.catalog;
    const QString listed = IdList::json(ids);
    // Finds the first id, in the order sent, that no group holds. A single stray id refuses the
    // whole request before any mark is written.
    const QVariant stray = catalog.scalar(QStringLiteral("SELECT value FROM json_each(?) WHERE value NOT IN"
                                                         " (SELECT file_id FROM dup_members) ORDER BY key LIMIT 1"),
                                          {listed});
    if (stray.isValid())
        return Reply::error(QStringLiteral("photo %1 is in no duplicate group").arg(stray.toLongLong()), 404);
    request.touch(Touches::of(Touches::Kind::photo, ids));
    return SaveReply::write(catalog, request.writeKey, [&] {
        // The update goes by photo alone, so a photo that is in several groups gets the same
        // action in each of them. The proposals are made again afterwards, when the new marks are
        // in place.
        catalog.run(QStringLiteral("UPDATE dup_members SET action = ? WHERE file_id IN ") + IdList::sql(), {action, listed});
        DuplicateGroups::proposeAgainOf(catalog, ids);
        return catalog.ok();
    });
}

Reply dismiss(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const qint64 groupId = body.integer(QStringLiteral("group_id"));
    const QList<qint64> ids = body.integerList(QStringLiteral("file_ids"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    // The hash serves twice: a missing row means an unknown group, and for exact groups it is
    // stored with each dismissed copy.
    const QVariant hash = catalog.scalar(QStringLiteral("SELECT content_hash FROM dup_groups WHERE id = ?"), {groupId});
    if (!hash.isValid())
        return Reply::error(QStringLiteral("no duplicate group with id %1").arg(groupId), 404);
    const bool exact = catalog.scalar(QStringLiteral("SELECT kind = 'exact' FROM dup_groups WHERE id = ?"), {groupId}).toBool();
    // Being no duplicate is a relation between copies, so a single id says nothing.
    if (ids.size() < 2)
        return Reply::error(QStringLiteral("name at least two copies that are not duplicates"), 400);
    // Every id is checked before the write begins, so a wrong one leaves the group as it was.
    for (qint64 id : ids) {
        if (!catalog.scalar(QStringLiteral("SELECT 1 FROM dup_members WHERE group_id = ? AND file_id = ?"), {groupId, id}).isValid())
            return Reply::error(QStringLiteral("photo %1 is not in group %2").arg(id).arg(groupId), 404);
    }
    request.touch(Touches::of(Touches::Kind::photo, ids));
    // Exact copies are remembered by content, likely ones pair by pair, so that the next scan does
    // not group them again. Asked again in the write: a copy whose collection closed since is gone.
    return SaveReply::write(catalog, request.writeKey, [&] {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 id = ids.at(i);
            // A copy no longer shown is passed over: no dismissal is stored for it here and its
            // member row is not deleted by this loop.
            if (!CollectionLocks::isShown(catalog, id))
                continue;
            if (exact) {
                catalog.run(QStringLiteral("INSERT OR IGNORE INTO dup_dismissed (content_hash, file_id) VALUES (?, ?)"), {hash, id});
            } else {
                // Starting at i + 1 takes each pair once. For 3, 8, 5 the pairs are 3 and 8, 3 and
                // 5, then 5 and 8. The smaller id always goes into file_a, so the same two photos
                // give the same row whichever was named first.
                for (qsizetype j = i + 1; j < ids.size(); ++j)
                    if (CollectionLocks::isShown(catalog, ids.at(j)))
                        catalog.run(QStringLiteral("INSERT OR IGNORE INTO dup_dismissed_pairs (file_a, file_b) VALUES (?, ?)"),
                                {std::min(id, ids.at(j)), std::max(id, ids.at(j))});
            }
            catalog.run(QStringLiteral("DELETE FROM dup_members WHERE group_id = ? AND file_id = ?"), {groupId, id});
        }
        // One copy alone is no group. With 2 of 3 copies dismissed the group goes; with 2 of 4 it
        // stays with the other two. The members are cleaned up after this, so that the last copy's
        // row goes along with its group.
        catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id = ? AND (SELECT COUNT(*) FROM dup_members WHERE group_id = ?) < 2"),
                    {groupId, groupId});
        DuplicateGroups::dropMembersWithoutGroup(catalog);
        return catalog.ok();
    });
}

Reply clear(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    Reply bad;
    const std::optional<Scope> scope = scopeOf(query, *context.catalog, &bad);
    if (!scope)
        return bad;
    Catalog &catalog = *context.catalog;
    return SaveReply::write(catalog, request.writeKey, [&] {
        // Groups must go first: the subquery finds them through dup_members, and would find
        // nothing once the members were deleted. A group with only some copies in the scope is
        // removed whole.
        catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id IN ") + groupsInScope(*scope), scope->values);
        DuplicateGroups::dropMembersWithoutGroup(catalog);
        return catalog.ok();
    });
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // An interrupted scan simply runs again.
    const QString catalogFile = context.library.catalogFile();
    QThreadPool *pool = context.analysisPool;
    // The outer function runs when a job is resumed and returns the work to do; the inner one is
    // that work. Both hold copies of the path and the pool pointer. context.jobs is used at once,
    // so it must be set before the routes are registered. A collection missing from the stored
    // values reads as 0.
    context.jobs->setResumer(QStringLiteral("dedup"), [catalogFile, pool](const QJsonObject &resumeInfo, qint64) {
        const qint64 collection = resumeInfo.value(QStringLiteral("collection")).toInteger();
        return JobQueue::Work([catalogFile, collection, pool](JobControl &control) {
            return DuplicateScan::run(catalogFile, collection, pool, control);
        });
    });

    // scan uses plain bind, since it only queues a job through queueJob; the three handlers that
    // write to the catalog themselves use bindJudged.
    router.add("POST", QStringLiteral("api/dedup/scan"), context.bind(scan));
    router.add("GET", QStringLiteral("api/dedup/report"), context.bind(report));
    router.add("GET", QStringLiteral("api/dedup/groups"), context.bind(groups));
    router.add("POST", QStringLiteral("api/dedup/mark"), context.bindJudged(mark));
    router.add("POST", QStringLiteral("api/dedup/dismiss"), context.bindJudged(dismiss));
    router.add("DELETE", QStringLiteral("api/dedup"), context.bindJudged(clear));
}

} // namespace DedupRoutes
