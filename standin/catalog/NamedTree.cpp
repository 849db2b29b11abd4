/*
 * Adds the parent_id link to named rows and runs the same SQL on either tree, the table name being
 * the only difference. create() and move() check the input and the rows it names before they
 * write. A parent of 0 means the top and has no row, so it skips the existence check. move() uses
 * subtreeSql() to keep the tree free of cycles.
 */
#include "catalog/NamedTree.h"

#include "catalog/Catalog.h"
#include "catalog/IdMarks.h"
#include "catalog/SaveReply.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"

NamedTree::NamedTree(QString table, QString noun, QString moveRefusal)
    : NamedRows(std::move(table), std::move(noun)), m_moveRefusal(std::move(moveRefusal))
{
}

NamedTree NamedTree::collections()
{
    return {QStringLiteral("collections"), QStringLiteral("collection"),
            QStringLiteral("a collection cannot be moved into itself or one of its sub-collections")};
}

NamedTree NamedTree::albums()
{
    return {QStringLiteral("albums"), QStringLiteral("album"),
            QStringLiteral("an album cannot be moved into itself or one of its sub-albums")};
}

// Starts from the bound id and adds children until a round brings no new one. UNION drops ids
// already found, so the recursion ends even on a cycle. With 2 below 1 and 3 below 2, binding 1
// gives 1, 2 and 3. The start id is in the result whether or not it has a row.
QString NamedTree::subtreeSql() const
{
    return QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT t.id FROM ") + table()
           + QStringLiteral(" t JOIN sub ON t.parent_id = sub.id) SELECT id FROM sub");
}

Reply NamedTree::create(const Request &request, Catalog &catalog) const
{
    BodyReader body(request);
    const QString name = body.name(QStringLiteral("name")).trimmed();
    const qint64 parent = body.integer(QStringLiteral("parent_id"));
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return emptyName();
    if (parent != 0 && !exists(catalog, parent))
        return notFound(parent);
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
        const qint64 id = catalog.run(QStringLiteral("INSERT INTO ") + table() + QStringLiteral(" (id, parent_id, name) VALUES (")
                                          + IdMarks::next(table()) + QStringLiteral(", ?, ?)"),
                                      {parent, name})
                              .lastInsertId()
                              .toLongLong();
        // Called inside the write because the new id is known only after the insert. The parent is
        // named too, since it gains a child.
        request.touch(Touches(touches(id)).add(touches(parent)));
        return Reply::json(QJsonObject{{QStringLiteral("id"), id}});
    });
}

// The subtree query binds the node first and the wanted parent second. With 2 below 1 and 3 below
// 2, moving 1 below 3 is refused, as 3 is in the subtree of 1; moving 3 below 1 passes. A node
// given as its own parent is refused too, because a subtree includes its start.
Reply NamedTree::move(const Request &request, Catalog &catalog) const
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const qint64 parent = body.integer(QStringLiteral("parent_id"));
    if (!body.ok())
        return body.reply();
    if (!exists(catalog, id))
        return notFound(id);
    if (parent != 0 && !exists(catalog, parent))
        return notFound(parent);
    // Below itself a node would cut its branch off the tree.
    if (parent != 0 && catalog.scalar(QStringLiteral("SELECT 1 FROM (") + subtreeSql() + QStringLiteral(") WHERE id = ?"), {id, parent}).isValid())
        return Reply::error(m_moveRefusal, 409);
    request.touch(Touches(touches(id)).add(touches(parent)));
    return SaveReply::write(catalog, request.writeKey, [&] {
        catalog.run(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET parent_id = ? WHERE id = ?"), {parent, id});
        return catalog.ok();
    });
}
