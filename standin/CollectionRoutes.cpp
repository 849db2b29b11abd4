#include "CollectionRoutes.h"

#include "BodyReader.h"
#include "Catalog.h"
#include "EngineContext.h"
#include "QueryReader.h"
#include "Router.h"
#include "Scope.h"

#include <QJsonArray>

namespace {

bool collectionExists(Catalog &catalog, qint64 id)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM collections WHERE id = ?"), {id}).isValid();
}

Reply notFound(qint64 id)
{
    return Reply::error(QStringLiteral("no collection with id %1").arg(id), 404);
}

Reply saved(Catalog &catalog, bool ok)
{
    if (!ok)
        return Reply::error(QStringLiteral("cannot save: %1").arg(catalog.lastError()), 500);
    return Reply::json(QJsonObject{});
}

Reply list(const Request &, EngineContext &context)
{
    QSqlQuery rows = context.catalog->run(QStringLiteral(
        "SELECT c.id, c.parent_id, c.source_id, c.name, c.dir_path,"
        " (SELECT COUNT(*) FROM files f WHERE f.collection_id = c.id)"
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
            {QStringLiteral("locked"), false},
        });
    }
    return Reply::json(QJsonObject{{QStringLiteral("collections"), collections}});
}

Reply create(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString name = body.text(QStringLiteral("name")).trimmed();
    const qint64 parent = body.integer(QStringLiteral("parent_id"));
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return Reply::error(QStringLiteral("the name is empty"), 400);
    Catalog &catalog = *context.catalog;
    if (parent != 0 && !collectionExists(catalog, parent))
        return notFound(parent);
    qint64 id = 0;
    const bool ok = catalog.write([&] {
        QSqlQuery insert = catalog.run(QStringLiteral("INSERT INTO collections (parent_id, name) VALUES (?, ?)"), {parent, name});
        id = insert.lastInsertId().toLongLong();
        return catalog.ok();
    });
    if (!ok)
        return saved(catalog, false);
    return Reply::json(QJsonObject{{QStringLiteral("id"), id}});
}

Reply rename(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const QString name = body.text(QStringLiteral("name")).trimmed();
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return Reply::error(QStringLiteral("the name is empty"), 400);
    Catalog &catalog = *context.catalog;
    if (!collectionExists(catalog, id))
        return notFound(id);
    return saved(catalog, catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE collections SET name = ? WHERE id = ?"), {name, id});
        return catalog.ok();
    }));
}

Reply move(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const qint64 parent = body.integer(QStringLiteral("parent_id"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    if (!collectionExists(catalog, id))
        return notFound(id);
    if (parent != 0 && !collectionExists(catalog, parent))
        return notFound(parent);
    // A collection cannot go below itself: that would cut its branch off the tree.
    if (parent != 0 && catalog.scalar(QStringLiteral("SELECT 1 FROM (") + Scope::subtreeSql() + QStringLiteral(") WHERE id = ?"), {id, parent}).isValid())
        return Reply::error(QStringLiteral("a collection cannot be moved into itself or one of its sub-collections"), 409);
    return saved(catalog, catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE collections SET parent_id = ? WHERE id = ?"), {parent, id});
        return catalog.ok();
    }));
}

Reply remove(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    if (!collectionExists(catalog, id))
        return notFound(id);
    QList<qint64> photoIds;
    QStringList previews;
    QSqlQuery photos = catalog.run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN (") + Scope::subtreeSql() + u')', {id});
    while (photos.next()) {
        photoIds << photos.value(0).toLongLong();
        previews << photos.value(1).toString();
    }
    // The collection, everything below it and their photos leave the catalog together.
    const bool ok = catalog.write([&] {
        const QString tree = QStringLiteral("(") + Scope::subtreeSql() + u')';
        const QString photosOfTree = QStringLiteral("(SELECT id FROM files WHERE collection_id IN ") + tree + u')';
        catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM dup_members WHERE file_id IN ") + photosOfTree, {id});
        catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM files WHERE collection_id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM collections WHERE id IN ") + tree, {id});
        catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id NOT IN"
                                   " (SELECT group_id FROM dup_members GROUP BY group_id HAVING COUNT(*) > 1)"));
        catalog.run(QStringLiteral("DELETE FROM dup_members WHERE group_id NOT IN (SELECT id FROM dup_groups)"));
        return catalog.ok();
    });
    if (ok) {
        for (qsizetype i = 0; i < photoIds.size(); ++i) {
            PreviewCache::removeFile(context.cache.previewPath(previews.at(i)));
            context.cache.removeThumbnails(photoIds.at(i));
        }
    }
    return saved(catalog, ok);
}

Reply lock(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    body.text(QStringLiteral("password"));
    if (!body.ok())
        return body.reply();
    if (!collectionExists(*context.catalog, id))
        return notFound(id);
    return Reply::error(QStringLiteral("Password-protecting collections is not supported by this engine."), 501);
}

Reply unlock(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    body.text(QStringLiteral("password"));
    if (!body.ok())
        return body.reply();
    if (!collectionExists(*context.catalog, id))
        return notFound(id);
    return Reply::error(QStringLiteral("This collection is not locked."), 409);
}

Reply relock(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    if (!collectionExists(*context.catalog, id))
        return notFound(id);
    return Reply::json(QJsonObject{});
}

} // namespace

void CollectionRoutes::registerOn(Router &router, EngineContext &context)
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
