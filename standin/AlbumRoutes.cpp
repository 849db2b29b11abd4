/*
 * Serves the album tree: listing, creating, renaming, moving and deleting albums, and filling them
 * with photos. The changing handlers go in one order, input first, then existence in the catalog,
 * then the write, so a bad body gets 400 and an unknown id 404 before anything changes. Changes
 * run inside catalog.write(), whose lambda returns catalog.ok(), and saved() turns a failure into
 * a 500. A parent_id of 0 stands for the top level and is not looked up.
 */
#include "AlbumRoutes.h"

#include "BodyReader.h"
#include "Catalog.h"
#include "EngineContext.h"
#include "QueryReader.h"
#include "Router.h"
#include "Scope.h"

#include <QJsonArray>

namespace {

// In parentheses so that it can stand both after IN and as a table in FROM. Its one placeholder is
// the root id, which is bound before any later one. The root itself is in the result. UNION,
// unlike UNION ALL, drops ids already found, so the recursion ends even if parent links form a
// loop.
const QString kAlbumTree = QStringLiteral(
    "(WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT a.id FROM albums a JOIN sub ON a.parent_id = sub.id) SELECT id FROM sub)");

bool albumExists(Catalog &catalog, qint64 id)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM albums WHERE id = ?"), {id}).isValid();
}

Reply notFound(qint64 id)
{
    return Reply::error(QStringLiteral("no album with id %1").arg(id), 404);
}

// Reads lastError() at the time of the call, so it belongs directly after the write whose result
// it gets.
Reply saved(Catalog &catalog, bool ok)
{
    if (!ok)
        return Reply::error(QStringLiteral("cannot save: %1").arg(catalog.lastError()), 500);
    return Reply::json(QJsonObject{});
}

Reply list(const Request &, EngineContext &context)
{
    // The albums go out flat, with parent_id for the caller to build the tree from. The id settles
    // the order of names that differ only in case. The count covers an album's own photos, not
    // those of its sub-albums.
    QSqlQuery rows = context.catalog->run(QStringLiteral(
        "SELECT a.id, a.parent_id, a.name, (SELECT COUNT(*) FROM album_files af WHERE af.album_id = a.id)"
        " FROM albums a ORDER BY a.name COLLATE NOCASE, a.id"));
    QJsonArray albums;
    while (rows.next()) {
        albums.append(QJsonObject{
            {QStringLiteral("id"), rows.value(0).toLongLong()},
            {QStringLiteral("parent_id"), rows.value(1).toLongLong()},
            {QStringLiteral("name"), rows.value(2).toString()},
            {QStringLiteral("file_count"), rows.value(3).toLongLong()},
        });
    }
    return Reply::json(QJsonObject{{QStringLiteral("albums"), albums}});
}

Reply create(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString name = body.text(QStringLiteral("name")).trimmed();
    const qint64 parent = body.integer(QStringLiteral("parent_id"));
    // Asked before the test for an empty name: a failed read also yields an empty name, and its
    // own error would be hidden.
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return Reply::error(QStringLiteral("the name is empty"), 400);
    Catalog &catalog = *context.catalog;
    if (parent != 0 && !albumExists(catalog, parent))
        return notFound(parent);
    // Declared outside the lambda to carry the new row's id out to the reply.
    qint64 id = 0;
    const bool ok = catalog.write([&] {
        id = catalog.run(QStringLiteral("INSERT INTO albums (parent_id, name) VALUES (?, ?)"), {parent, name}).lastInsertId().toLongLong();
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
    // An UPDATE that matches no row is no SQL error, so without this check an unknown id would be
    // answered as saved.
    if (!albumExists(catalog, id))
        return notFound(id);
    return saved(catalog, catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE albums SET name = ? WHERE id = ?"), {name, id});
        return catalog.ok();
    }));
}

Reply remove(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    if (!albumExists(catalog, id))
        return notFound(id);
    // Albums below go with it; the photos stay in the library.
    return saved(catalog, catalog.write([&] {
        // The memberships go first, because the tree is found through the albums table. With album
        // 1 holding 2 and 2 holding 3, this finds 1, 2 and 3; after the albums are deleted it
        // would find only 1, and the rows of 2 and 3 would stay behind.
        catalog.run(QStringLiteral("DELETE FROM album_files WHERE album_id IN ") + kAlbumTree, {id});
        catalog.run(QStringLiteral("DELETE FROM albums WHERE id IN ") + kAlbumTree, {id});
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
    if (!albumExists(catalog, id))
        return notFound(id);
    if (parent != 0 && !albumExists(catalog, parent))
        return notFound(parent);
    // Looks for the new parent inside the moved album's own tree, binding the root first and the
    // parent second. With 1 above 2 above 3, moving 1 under 3 finds 3 among 1, 2 and 3 and gets
    // 409; moving 3 under 1 searches only 3 and passes. Without this the branch would become a
    // loop cut off from the top level.
    if (parent != 0 && catalog.scalar(QStringLiteral("SELECT 1 FROM ") + kAlbumTree + QStringLiteral(" AS t WHERE t.id = ?"), {id, parent}).isValid())
        return Reply::error(QStringLiteral("an album cannot be moved into itself or one of its sub-albums"), 409);
    return saved(catalog, catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE albums SET parent_id = ? WHERE id = ?"), {parent, id});
        return catalog.ok();
    }));
}

Reply addFiles(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const std::optional<qint64> collection = body.optionalInteger(QStringLiteral("collection_id"));
    const std::optional<QList<qint64>> files = body.optionalIntegerList(QStringLiteral("file_ids"));
    // Equal has_value() results mean that both or neither were sent. A null counts as not sent,
    // while an empty file_ids list counts as sent and adds nothing.
    if (body.ok() && collection.has_value() == files.has_value())
        body.fail(QStringLiteral("send exactly one of \"collection_id\" and \"file_ids\""));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    if (!albumExists(catalog, id))
        return notFound(id);

    QList<qint64> ids;
    if (collection) {
        if (!catalog.scalar(QStringLiteral("SELECT 1 FROM collections WHERE id = ?"), {*collection}).isValid())
            return Reply::error(QStringLiteral("no collection with id %1").arg(*collection), 404);
        // The order matters: added_seq is handed out along it, and fileIds() lists the album by
        // added_seq.
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM files WHERE collection_id IN (") + Scope::subtreeSql()
                                         + QStringLiteral(") ORDER BY name COLLATE NOCASE, id"),
                                     {*collection});
        while (rows.next())
            ids << rows.value(0).toLongLong();
    } else {
        ids = *files;
        // The ids are checked before the write begins, so one unknown id refuses the whole list
        // and none of it is added.
        for (qint64 file : ids) {
            if (!catalog.scalar(QStringLiteral("SELECT 1 FROM files WHERE id = ?"), {file}).isValid())
                return Reply::error(QStringLiteral("no photo with id %1").arg(file), 404);
        }
    }
    int added = 0;
    const bool ok = catalog.write([&] {
        // Numbering goes on after the album's highest number, or starts at 1 in an empty album, so
        // new photos come last.
        qint64 seq = catalog.scalar(QStringLiteral("SELECT COALESCE(MAX(added_seq), 0) FROM album_files WHERE album_id = ?"), {id}).toLongLong();
        for (qint64 file : ids) {
            // A row that a uniqueness rule of the table rejects is skipped without an error and
            // affects no rows, so it is not counted. Its number is used up all the same: after a
            // highest of 7, three photos with the second skipped get 8 and 10. Such gaps do not
            // matter, as only the order is read.
            QSqlQuery insert = catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq) VALUES (?, ?, ?)"),
                                           {id, file, ++seq});
            added += insert.numRowsAffected() > 0 ? 1 : 0;
        }
        return catalog.ok();
    });
    if (!ok)
        return saved(catalog, false);
    return Reply::json(QJsonObject{{QStringLiteral("added"), added}});
}

Reply fileIds(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    if (!albumExists(*context.catalog, id))
        return notFound(id);
    QSqlQuery rows = context.catalog->run(QStringLiteral("SELECT file_id FROM album_files WHERE album_id = ? ORDER BY added_seq"), {id});
    QJsonArray ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    return Reply::json(QJsonObject{{QStringLiteral("file_ids"), ids}});
}

} // namespace

void AlbumRoutes::registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/albums"), context.bind(list));
    router.add("POST", QStringLiteral("api/albums"), context.bind(create));
    // The id segment is what the handlers read as path argument 0.
    router.add("PUT", QStringLiteral("api/albums/<id>"), context.bind(rename));
    router.add("DELETE", QStringLiteral("api/albums/<id>"), context.bind(remove));
    router.add("POST", QStringLiteral("api/albums/<id>/move"), context.bind(move));
    router.add("POST", QStringLiteral("api/albums/<id>/files"), context.bind(addFiles));
    router.add("GET", QStringLiteral("api/albums/<id>/file-ids"), context.bind(fileIds));
}
