/*
 * Serves saved filters, kept as rows of smart_collections, and bookmarks, kept as one text per
 * collection and kind. A handler checks the request first and the catalog second, and makes its
 * change inside SaveReply with the request's key, so a refusal made before that writes nothing.
 * Listing and creating share kSmartColumns and smartJson, which must agree on the order of the
 * columns. Existence checks, renaming and the not-found replies are left to NamedRows and
 * NamedTree.
 */
#include "routes/OrganiseRoutes.h"

#include "catalog/Catalog.h"
#include "catalog/IdMarks.h"
#include "catalog/NamedTree.h"
#include "catalog/SaveReply.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace OrganiseRoutes {
namespace {

// Reads the row by position, so it fits only a query that selects kSmartColumns. search is left
// out of the object when it is empty or NULL: a client sees a missing key rather than an empty
// text.
QJsonObject smartJson(const QSqlQuery &row)
{
    QJsonObject object{
        {QStringLiteral("id"), row.value(0).toLongLong()},
        {QStringLiteral("name"), row.value(1).toString()},
        {QStringLiteral("show"), row.value(2).toString()},
        {QStringLiteral("min_ai"), row.value(3).toLongLong()},
        {QStringLiteral("min_user"), row.value(4).toLongLong()},
    };
    if (!row.value(5).toString().isEmpty())
        object.insert(QStringLiteral("search"), row.value(5).toString());
    return object;
}

// The order is a contract with smartJson: id is value 0 and search is value 5. A column added in
// the middle would shift those after it into the wrong keys.
const QString kSmartColumns = QStringLiteral("id, name, show, min_ai, min_user, search");

Reply listSmart(const Request &, EngineContext &context)
{
    // id settles ties between equal names, so the list keeps its order from call to call.
    QSqlQuery rows = context.catalog->run(QStringLiteral("SELECT ") + kSmartColumns
                                          + QStringLiteral(" FROM smart_collections ORDER BY name COLLATE NOCASE, id"));
    QJsonArray list;
    while (rows.next())
        list.append(smartJson(rows));
    return Reply::json(QJsonObject{{QStringLiteral("smart_collections"), list}});
}

Reply createSmart(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString name = body.name(QStringLiteral("name")).trimmed();
    const QString show = body.keptText(QStringLiteral("show"));
    const qint64 minAi = body.integer(QStringLiteral("min_ai"));
    const qint64 minUser = body.integer(QStringLiteral("min_user"));
    const QString search = body.keptText(QStringLiteral("search"));
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return NamedRows::emptyName();
    if (minAi < 0 || minAi > 5 || minUser < 0 || minUser > 5)
        return Reply::error(QStringLiteral("\"min_ai\" and \"min_user\" must be 0 to 5"), 400);
    Catalog &catalog = *context.catalog;
    // The id comes from an SQL expression of IdMarks placed in the statement's text, while the
    // five values are bound. The row is then read back, so the reply is built from what is stored
    // and has the same form as an entry of the list. If the row cannot be found, the empty
    // optional says that there is no reply.
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
        const qint64 id = catalog.run(QStringLiteral("INSERT INTO smart_collections (id, name, show, min_ai, min_user, search) VALUES (")
                                          + IdMarks::next(QStringLiteral("smart_collections")) + QStringLiteral(", ?, ?, ?, ?, ?)"),
                                      {name, show, minAi, minUser, search})
                              .lastInsertId()
                              .toLongLong();
        QSqlQuery row = catalog.run(QStringLiteral("SELECT ") + kSmartColumns + QStringLiteral(" FROM smart_collections WHERE id = ?"), {id});
        if (!row.next())
            return std::nullopt;
        return Reply::json(smartJson(row));
    });
}

Reply renameSmart(const Request &request, EngineContext &context)
{
    return NamedRows::smartCollections().rename(request, *context.catalog);
}

Reply deleteSmart(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    Catalog &catalog = *context.catalog;
    const NamedRows smart = NamedRows::smartCollections();
    // Checked before the write, since a DELETE that matches no row is no error in SQL: without
    // this an unknown id would not get its 404.
    if (!smart.exists(catalog, id))
        return smart.notFound(id);
    return SaveReply::write(catalog, request.writeKey, [&] {
        catalog.run(QStringLiteral("DELETE FROM smart_collections WHERE id = ?"), {id});
        return catalog.ok();
    });
}

// Bookmarks live per collection; 0 holds those of all photos and of every album.
bool bookmarkScopeExists(Catalog &catalog, qint64 collection)
{
    return collection == 0 || NamedTree::collections().exists(catalog, collection);
}

Reply bookmarks(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const std::optional<qint64> collection = query.optionalInteger(QStringLiteral("collection"));
    if (!query.ok())
        return query.reply();
    if (!collection)
        return Reply::error(QStringLiteral("query item \"collection\" is required"), 400);
    Catalog &catalog = *context.catalog;
    if (!bookmarkScopeExists(catalog, *collection))
        return NamedTree::collections().notFound(*collection);
    // A closed collection's bookmarks, and those of its photos elsewhere, rest sealed with it.
    QJsonObject result{{QStringLiteral("group"), QString()}, {QStringLiteral("photo"), QString()}};
    // Both keys start as empty texts, so a bookmark that is not set still appears in the reply. A
    // stored row overwrites its key: with only a group row holding "7", the reply has "7" for
    // group and an empty photo.
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT kind, ref FROM bookmarks WHERE collection_id = ?"), {*collection});
    while (rows.next())
        result.insert(rows.value(0).toString(), rows.value(1).toString());
    return Reply::json(result);
}

Reply setBookmark(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const qint64 collection = body.integer(QStringLiteral("collection"));
    const QString kind = body.text(QStringLiteral("kind"));
    const QString ref = body.keptText(QStringLiteral("ref"));
    if (!body.ok())
        return body.reply();
    if (kind != u"group" && kind != u"photo")
        return Reply::error(QStringLiteral("\"kind\" must be \"group\" or \"photo\""), 400);
    // Static, so the pattern is compiled once and not for each request. "12" and "+12" pass and
    // "12a" does not; an empty ref skips the test, because it asks for removal.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (kind == u"photo" && !ref.isEmpty() && !number.match(ref).hasMatch())
        return Reply::error(QStringLiteral("a photo bookmark is a photo id"), 400);
    Catalog &catalog = *context.catalog;
    if (!bookmarkScopeExists(catalog, collection))
        return NamedTree::collections().notFound(collection);
    if (CollectionLocks::isClosed(catalog, collection))
        return CollectionLocks::lockedReply();
    // For a group the photo id is given as 0, and an empty ref gives 0 too, since toLongLong
    // returns 0 for text that is not a number.
    request.touch(Touches::of(Touches::Kind::collection, collection).add(Touches::Kind::photo, kind == u"photo" ? ref.toLongLong() : 0));
    return SaveReply::write(catalog, request.writeKey, [&] {
        // An empty ref deletes the row instead of storing an empty text. bookmarks then falls back
        // to its empty default, so the client reads back just what it sent.
        if (ref.isEmpty())
            catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE collection_id = ? AND kind = ?"), {collection, kind});
        else
            catalog.run(QStringLiteral("INSERT OR REPLACE INTO bookmarks (collection_id, kind, ref) VALUES (?, ?, ?)"), {collection, kind, ref});
        return catalog.ok();
    });
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/smart-collections"), context.bind(listSmart));
    router.add("POST", QStringLiteral("api/smart-collections"), context.bind(createSmart));
    // deleteSmart and setBookmark look into the catalog to decide on a refusal before they write,
    // and are bound with bindJudged. createSmart judges the body alone before its write and is
    // bound with bind.
    router.add("PUT", QStringLiteral("api/smart-collections/<id>"), context.bindJudged(renameSmart));
    router.add("DELETE", QStringLiteral("api/smart-collections/<id>"), context.bindJudged(deleteSmart));
    router.add("GET", QStringLiteral("api/bookmarks"), context.bind(bookmarks));
    router.add("PUT", QStringLiteral("api/bookmarks"), context.bindJudged(setBookmark));
}

} // namespace OrganiseRoutes
