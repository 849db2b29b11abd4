/*
 * Answers the HTTP requests on collections and their locks. registerOn() ties each method and path
 * to a handler, which gets the request and the engine's shared context and returns a Reply.
 * Create, rename and move go straight to NamedTree, while list and remove run their own SQL on the
 * catalog. Remove and the lock handlers turn down a bad or unknown id before they do anything else
 * of effect.
 */
#include "CollectionRoutes.h"

#include "BodyReader.h"
#include "Catalog.h"
#include "DuplicateScan.h"
#include "EngineContext.h"
#include "NamedTree.h"
#include "QueryReader.h"
#include "Router.h"
#include "SaveReply.h"

#include <QJsonArray>

namespace CollectionRoutes {
namespace {

Reply list(const Request &, EngineContext &context)
{
    // The count is a subquery per row, so a collection without files still appears, with 0; files
    // of the collections below it are not counted. Equal names fall back to the id, which keeps
    // the order the same between calls.
    QSqlQuery rows = context.catalog->run(QStringLiteral(
        "SELECT c.id, c.parent_id, c.source_id, c.name, c.dir_path,"
        " (SELECT COUNT(*) FROM files f WHERE f.collection_id = c.id)"
        " FROM collections c ORDER BY c.name COLLATE NOCASE, c.id"));
    QJsonArray collections;
    // A NULL parent_id goes out as 0, since toLongLong() of a null value is 0.
    while (rows.next()) {
        collections.append(QJsonObject{
            {QStringLiteral("id"), rows.value(0).toLongLong()},
            {QStringLiteral("parent_id"), rows.value(1).toLongLong()},
            {QStringLiteral("source_id"), rows.value(2).toLongLong()},
            {QStringLiteral("name"), rows.value(3).toString()},
            {QStringLiteral("dir_path"), rows.value(4).toString()},
            {QStringLiteral("file_count"), rows.value(5).toLongLong()},
            {QStringLiteral("locked"), false},
        });
    }
    return Reply::json(QJsonObject{{QStringLiteral("collections"), collections}});
}

Reply create(const Request &request, EngineContext &context)
{
    return NamedTree::collections().create(request, *context.catalog);
}

Reply rename(const Request &request, EngineContext &context)
{
    return NamedTree::collections().rename(request, *context.catalog);
}

Reply move(const Request &request, EngineContext &context)
{
    return NamedTree::collections().move(request, *context.catalog);
}

Reply remove(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(catalog, id))
        return collections.notFound(id);
    // The subtree is SQL text, not a list of ids, so each statement below works it out again from
    // the one bound id.
    const QString tree = QStringLiteral("(") + collections.subtreeSql() + u')';
    // Read before the write, because the rows are gone after it. Both lists grow together, so
    // index i means the same photo in each.
    QList<qint64> photoIds;
    QStringList previews;
    QSqlQuery photos = catalog.run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN ") + tree, {id});
    while (photos.next()) {
        photoIds << photos.value(0).toLongLong();
        previews << photos.value(1).toString();
    }
    // The collection, everything below it and their photos leave the catalog together.
    const bool ok = catalog.write([&] {
        // The order of the deletes matters: album_files and dup_members find their rows through
        // files and must go before it, and collections goes last because the earlier statements
        // still need the tree.
        const QString photosOfTree = QStringLiteral("(SELECT id FROM files WHERE collection_id IN ") + tree + u')';
        catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM dup_members WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM files WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM collections WHERE id IN ") + tree, {id});
        // A duplicate group of three with two photos in this tree has one member left by now and
        // is dropped; run before the dup_members delete, this would still count three.
        DuplicateScan::dropGroupsOfOne(catalog);
        return catalog.ok();
    });
    if (!ok)
        return SaveReply::failed(catalog);
    // Reached only after the write succeeded, so a failed delete leaves the previews alone.
    for (qsizetype i = 0; i < photoIds.size(); ++i)
        context.cache.removePhoto(photoIds.at(i), previews.at(i));
    return Reply::json(QJsonObject{});
}

// Locking needs a password store this engine does not have; the request is still checked.
Reply lockRequest(const Request &request, EngineContext &context, const Reply &answer)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    // The body is checked before the collection is looked up, so a bad body is reported even for
    // an unknown id. The password itself is dropped; only whether it could be read counts.
    BodyReader body(request);
    body.text(QStringLiteral("password"));
    if (!body.ok())
        return body.reply();
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(*context.catalog, id))
        return collections.notFound(id);
    return answer;
}

Reply lock(const Request &request, EngineContext &context)
{
    return lockRequest(request, context,
                       Reply::error(QStringLiteral("Password-protecting collections is not supported by this engine."), 501));
}

Reply unlock(const Request &request, EngineContext &context)
{
    return lockRequest(request, context, Reply::error(QStringLiteral("This collection is not locked."), 409));
}

Reply relock(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(*context.catalog, id))
        return collections.notFound(id);
    // No handler here opens a lock, so there is nothing to close and an existing collection simply
    // gets success.
    return Reply::json(QJsonObject{});
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/collections"), context.bind(list));
    router.add("POST", QStringLiteral("api/collections"), context.bind(create));
    router.add("PUT", QStringLiteral("api/collections/<id>"), context.bind(rename));
    router.add("POST", QStringLiteral("api/collections/<id>/move"), context.bind(move));
    router.add("DELETE", QStringLiteral("api/collections/<id>"), context.bind(remove));
    router.add("POST", QStringLiteral("api/collections/<id>/lock"), context.bind(lock));
    router.add("DELETE", QStringLiteral("api/collections/<id>/lock"), context.bind(lock));
    router.add("POST", QStringLiteral("api/collections/<id>/unlock"), context.bind(unlock));
    router.add("POST", QStringLiteral("api/collections/<id>/relock"), context.bind(relock));
}

} // namespace CollectionRoutes
