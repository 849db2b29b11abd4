/*
 * Answers the album requests straight from the albums and album_files tables. Creating, renaming
 * and moving go to the shared NamedTree code, while listing, removing and filling albums run their
 * own SQL here. A handler that takes an id from the path refuses a bad one first, then checks that
 * the album exists, and makes its changes inside a SaveReply call that is given the request's
 * write key. registerOn ties each handler to its method and path.
 */
#include "routes/AlbumRoutes.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/IdList.h"
#include "catalog/NamedTree.h"
#include "catalog/RemovedPhotos.h"
#include "catalog/SaveReply.h"
#include "catalog/Scope.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"

#include <QJsonArray>

namespace AlbumRoutes {
namespace {

Reply list(const Request &, EngineContext &context)
{
    // The join to files leaves out places whose photo has no row there, so the count agrees with
    // the list fileIds gives. Albums of the same name fall back to id order, which keeps the
    // answer stable.
    QSqlQuery rows = context.catalog->run(QStringLiteral(
        "SELECT a.id, a.parent_id, a.name, (SELECT COUNT(*) FROM album_files af JOIN files f ON f.id = af.file_id"
        " WHERE af.album_id = a.id) FROM albums a ORDER BY a.name COLLATE NOCASE, a.id"));
    QJsonArray albums;
    while (rows.next()) {
        // The tree is sent flat and the client builds it from parent_id; a NULL parent reads as 0.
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
    return NamedTree::albums().create(request, *context.catalog);
}

Reply rename(const Request &request, EngineContext &context)
{
    return NamedTree::albums().rename(request, *context.catalog);
}

Reply remove(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    const NamedTree albums = NamedTree::albums();
    if (!albums.exists(catalog, id))
        return albums.notFound(id);
    // Albums below go with it; the photos stay in the library.
    const QString tree = QStringLiteral("(") + albums.subtreeSql() + u')';
    // The touched album is named before the write starts, when the id is known to exist.
    request.touch(Touches::of(Touches::Kind::album, id));
    return SaveReply::write(catalog, request.writeKey, [&] {
        // The photos are collected before their places are deleted, as album_files is where they
        // are found. DISTINCT matters because one photo can lie in several albums of the subtree.
        QList<qint64> placed;
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT DISTINCT file_id FROM album_files WHERE album_id IN ") + tree, {id});
        while (rows.next())
            placed.append(rows.value(0).toLongLong());
        // Ends the read of album_files before the next statement deletes from it.
        rows.finish();
        // The places must be gone before the groups are proposed again, or the photos would still
        // be weighed as lying in these albums. The subquery holds the one placeholder, so id is
        // bound once.
        catalog.run(QStringLiteral("DELETE FROM album_files WHERE album_id IN ") + tree, {id});
        // Album places are the user's marks: the duplicate groups of the photos weigh them again.
        DuplicateGroups::proposeAgainOf(catalog, placed);
        catalog.run(QStringLiteral("DELETE FROM albums WHERE id IN ") + tree, {id});
        return RemovedPhotos::dropAlbums(catalog, tree, {id});
    });
}

Reply move(const Request &request, EngineContext &context)
{
    return NamedTree::albums().move(request, *context.catalog);
}

Reply addFiles(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const std::optional<qint64> collection = body.optionalInteger(QStringLiteral("collection_id"));
    const std::optional<QList<qint64>> files = body.optionalIntegerList(QStringLiteral("file_ids"));
    // The two has_value results are equal when both fields are given or both are absent, and
    // either is refused. With only collection_id sent they are true and false, which passes.
    // Testing ok first keeps an earlier reading error from being replaced.
    if (body.ok() && collection.has_value() == files.has_value())
        body.fail(QStringLiteral("send exactly one of \"collection_id\" and \"file_ids\""));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    const NamedTree albums = NamedTree::albums();
    // Judged inside the write: a close that came since the request did took its photos out.
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
        if (!albums.exists(catalog, id))
            return albums.notFound(id);
        QList<qint64> ids;
        if (collection) {
            const NamedTree collections = NamedTree::collections();
            if (!collections.exists(catalog, *collection))
                return collections.notFound(*collection);
            // The scope covers the collections below as well. Sorting by name decides the order in
            // which the photos are appended to the album.
            const Scope tree = Scope::collectionTree(*collection);
            QSqlQuery rows = catalog.run(QStringLiteral("SELECT f.id FROM files f WHERE ") + tree.where
                                             + QStringLiteral(" ORDER BY f.name COLLATE NOCASE, f.id"),
                                         tree.values);
            while (rows.next())
                ids << rows.value(0).toLongLong();
        } else {
            ids = *files;
        }
        // One JSON array carries all the ids in a single bound value, so the SQL text stays the
        // same for a list of any length.
        const QString listed = IdList::json(ids);
        request.touch(Touches::of(Touches::Kind::photo, ids).add(Touches::Kind::album, id).add(Touches::Kind::collection, collection.value_or(0)));
        // Only ids sent by the client are checked; those of a collection were just read from
        // files. One unknown id refuses the whole list before anything is inserted.
        if (const std::optional<qint64> unknown = files ? IdList::firstMissingPhoto(catalog, listed) : std::nullopt)
            return Reply::error(QStringLiteral("no photo with id %1").arg(*unknown), 404);
        // New photos go after those already placed; an empty album starts from 0. The key of
        // json_each is the position in the array, so with a highest added_seq of 7 the ids 40, 12,
        // 31 get 8, 9 and 10. A row that OR IGNORE skips leaves a gap in the numbers, which does
        // no harm to the order.
        const qint64 seq = catalog.scalar(QStringLiteral("SELECT COALESCE(MAX(added_seq), 0) FROM album_files WHERE album_id = ?"), {id}).toLongLong();
        QSqlQuery insert = catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq)"
                                                      " SELECT ?, value, ? + key + 1 FROM json_each(?) ORDER BY key"),
                                       {id, seq, listed});
        // The driver can report -1 when it has no row count, so the reply is held at 0 or above.
        const int added = insert.numRowsAffected() > 0 ? insert.numRowsAffected() : 0;
        DuplicateGroups::proposeAgainOf(catalog, ids);
        // An empty result tells SaveReply that the write failed, as opposed to a Reply, which is
        // an answer of its own.
        if (!catalog.ok())
            return std::nullopt;
        return Reply::json(QJsonObject{{QStringLiteral("added"), added}});
    });
}

Reply fileIds(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const NamedTree albums = NamedTree::albums();
    // An unknown album gets an error, so an empty file_ids array means an album without photos.
    if (!albums.exists(*context.catalog, id))
        return albums.notFound(id);
    // added_seq gives back the order in which addFiles placed the photos.
    QSqlQuery rows = context.catalog->run(QStringLiteral("SELECT af.file_id FROM album_files af JOIN files f ON f.id = af.file_id"
                                                         " WHERE af.album_id = ? ORDER BY af.added_seq"),
                                          {id});
    QJsonArray ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    return Reply::json(QJsonObject{{QStringLiteral("file_ids"), ids}});
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // The two reads use bind and the handlers that change albums use bindJudged. The single <id>
    // in a path is the one the handlers read as position 0.
    router.add("GET", QStringLiteral("api/albums"), context.bind(list));
    router.add("POST", QStringLiteral("api/albums"), context.bindJudged(create));
    router.add("PUT", QStringLiteral("api/albums/<id>"), context.bindJudged(rename));
    router.add("DELETE", QStringLiteral("api/albums/<id>"), context.bindJudged(remove));
    router.add("POST", QStringLiteral("api/albums/<id>/move"), context.bindJudged(move));
    router.add("POST", QStringLiteral("api/albums/<id>/files"), context.bindJudged(addFiles));
    router.add("GET", QStringLiteral("api/albums/<id>/file-ids"), context.bind(fileIds));
}

} // namespace AlbumRoutes
