#include "routes/CollectionRoutes.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/NamedTree.h"
#include "catalog/SaveReply.h"
#include "catalog/TouchedRows.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "protection/CollectionLocks.h"
#include "protection/LockWorkflow.h"
#include "protection/SealedCollections.h"
#include "routes/EngineContext.h"
#include "routes/PhotoRemoval.h"

#include <QJsonArray>
#include <QJsonObject>

namespace CollectionRoutes {
namespace {

// What the lock workflow uses of the engine.
LockWorkflow::Parts lockParts(EngineContext &context)
{
    return {context.catalog, context.library, context.cache, context.jobs, context.hashPool, context.sealPool,
            context.keys,    context.lockEpoch, context.closes};
}

Reply list(const Request &, EngineContext &context)
{
    // A closed collection is its name only: its folder, photos and collections below it are sealed.
    // Its files are counted apart from its photos whose files are gone from disk.
    QSqlQuery rows = context.catalog->run(
        QStringLiteral("SELECT c.id, c.parent_id, c.source_id, c.name, c.dir_path,"
                       " (SELECT COUNT(*) FROM files f WHERE f.collection_id = c.id AND f.missing = 0),"
                       " c.id IN (SELECT collection_id FROM collection_locks),"
                       " (SELECT COUNT(*) FROM files f WHERE f.collection_id = c.id AND f.missing <> 0)"
                       " FROM collections c ORDER BY c.name COLLATE NOCASE, c.id"));
    QJsonArray collections;
    while (rows.next()) {
        collections.append(QJsonObject{
            {QStringLiteral("id"), rows.value(0).toLongLong()},
            {QStringLiteral("parent_id"), rows.value(1).toLongLong()},
            {QStringLiteral("source_id"), rows.value(2).toLongLong()},
            {QStringLiteral("name"), rows.value(3).toString()},
            {QStringLiteral("dir_path"), rows.value(4).toString()},
            {QStringLiteral("file_count"), rows.value(5).toLongLong()},
            {QStringLiteral("locked"), rows.value(6).toBool()},
            {QStringLiteral("missing_count"), rows.value(7).toLongLong()},
        });
    }
    return Reply::json(QJsonObject{{QStringLiteral("collections"), collections}});
}

Reply create(const Request &request, EngineContext &context)
{
    // Nothing is made inside a closed collection.
    BodyReader body(request);
    const std::optional<qint64> parent = body.optionalInteger(QStringLiteral("parent_id"));
    if (parent && *parent > 0 && CollectionLocks::isClosed(*context.catalog, *parent))
        return CollectionLocks::lockedReply();
    return NamedTree::collections().create(request, *context.catalog);
}

Reply rename(const Request &request, EngineContext &context)
{
    return NamedTree::collections().rename(request, *context.catalog);
}

Reply move(const Request &request, EngineContext &context)
{
    // Sealed previews belong to their lock: nothing moves into, out of or within a protected tree.
    qint64 id = 0;
    if (QueryReader::pathId(request, 0, &id) && CollectionLocks::touchesLock(*context.catalog, id))
        return Reply::error(QStringLiteral("A protected collection can't be moved, nor anything in or around it."), 409);
    BodyReader body(request);
    const std::optional<qint64> parent = body.optionalInteger(QStringLiteral("parent_id"));
    if (parent && *parent > 0 && CollectionLocks::isClosed(*context.catalog, *parent))
        return CollectionLocks::lockedReply();
    if (parent && *parent > 0 && CollectionLocks::ofCollection(*context.catalog, *parent))
        return Reply::error(QStringLiteral("Nothing can be moved into a protected collection."), 409);
    return NamedTree::collections().move(request, *context.catalog);
}

// Removes the collection, everything below it and their photos from the catalog and the cache;
// `sealed` are the photos its closed collections hold sealed, which go with their seal. The answer is
// kept under `key` with the removal.
Reply removeTree(EngineContext &context, const WriteKeyPtr &key, qint64 id, const QList<SealedCollections::Photo> &sealed = {})
{
    Catalog &catalog = *context.catalog;
    const NamedTree collections = NamedTree::collections();
    const QString tree = QStringLiteral("(") + collections.subtreeSql() + u')';
    QList<qint64> photoIds;
    QStringList previews;
    for (const SealedCollections::Photo &photo : sealed) {
        photoIds << photo.id;
        previews << photo.preview;
    }
    QSqlQuery photos = catalog.run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN ") + tree, {id});
    while (photos.next()) {
        photoIds << photos.value(0).toLongLong();
        previews << photos.value(1).toString();
    }
    QList<qint64> collectionIds;
    QSqlQuery inTree = catalog.run(collections.subtreeSql(), {id});
    while (inTree.next())
        collectionIds << inTree.value(0).toLongLong();
    inTree.finish();
    // The collection, everything below it and their photos leave the catalog together, and no row
    // names them any more.
    const Reply answer = SaveReply::write(catalog, key, [&] {
        if (!TouchedRows::forgetDeleted(catalog, collectionIds, photoIds))
            return false;
        const QString photosOfTree = QStringLiteral("(SELECT id FROM files WHERE collection_id IN ") + tree + u')';
        catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM dup_members WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM files WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM collections WHERE id IN ") + tree, {id});
        DuplicateGroups::dropGroupsOfOne(catalog);
        return catalog.ok();
    });
    if (answer.status != 200)
        return answer;
    return PhotoRemoval::removeFilesThenAnswer(context, std::move(photoIds), std::move(previews), answer);
}

// A protected collection, and one above or holding one, goes only with the password of every lock
// that covers it (LockWorkflow::deleteTree); the others need no body.
Reply remove(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(catalog, id))
        return collections.notFound(id);
    request.touch(Touches::of(Touches::Kind::collection, id));
    const QList<qint64> locks = CollectionLocks::locksOfTree(catalog, id);
    if (locks.isEmpty())
        return removeTree(context, request.writeKey, id);
    EngineContext *shared = &context;
    return LockWorkflow::deleteTree(request, lockParts(context), id, locks,
                                    [shared, key = request.writeKey](qint64 id, const QList<SealedCollections::Photo> &sealed) {
                                        return removeTree(*shared, key, id, sealed);
                                    });
}

Reply lock(const Request &request, EngineContext &context)
{
    return LockWorkflow::lock(request, lockParts(context));
}

Reply unlock(const Request &request, EngineContext &context)
{
    return LockWorkflow::unlock(request, lockParts(context));
}

Reply removeLock(const Request &request, EngineContext &context)
{
    return LockWorkflow::removeLock(request, lockParts(context));
}

Reply relock(const Request &request, EngineContext &context)
{
    return LockWorkflow::relock(request, lockParts(context));
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // A closed collection is neither renamed, moved nor locked again; deleting and opening it ask
    // for its password instead.
    router.add("GET", QStringLiteral("api/collections"), context.bind(list));
    router.add("POST", QStringLiteral("api/collections"), context.bindJudged(create));
    router.add("PUT", QStringLiteral("api/collections/<id>"), context.bindUnlessClosed(rename));
    router.add("POST", QStringLiteral("api/collections/<id>/move"), context.bindUnlessClosed(move));
    router.add("DELETE", QStringLiteral("api/collections/<id>"), context.bind(remove));
    router.add("POST", QStringLiteral("api/collections/<id>/lock"), context.bindUnlessClosed(lock));
    router.add("DELETE", QStringLiteral("api/collections/<id>/lock"), context.bind(removeLock));
    router.add("POST", QStringLiteral("api/collections/<id>/unlock"), context.bind(unlock));
    router.add("POST", QStringLiteral("api/collections/<id>/relock"), context.bind(relock));
}

} // namespace CollectionRoutes
