/*
 * Checks, answers for and renames the rows of whichever table the object was built with. A rename
 * passes from the path id to the body, the name and the row's existence, and each failure answers
 * before anything is written. The table name is joined into the SQL because an identifier cannot
 * be a bound value.
 */
#include "catalog/NamedRows.h"

#include "catalog/Catalog.h"
#include "catalog/SaveReply.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"

NamedRows::NamedRows(QString table, QString noun) : m_table(std::move(table)), m_noun(std::move(noun)) {}

NamedRows NamedRows::smartCollections()
{
    return {QStringLiteral("smart_collections"), QStringLiteral("smart collection")};
}

bool NamedRows::exists(Catalog &catalog, qint64 id) const
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM ") + m_table + QStringLiteral(" WHERE id = ?"), {id}).isValid();
}

Reply NamedRows::notFound(qint64 id) const
{
    return Reply::error(QStringLiteral("no %1 with id %2").arg(m_noun).arg(id), 404);
}

Touches NamedRows::touches(qint64 id) const
{
    // Smart collections match neither name and get the empty Touches.
    if (m_table == u"collections")
        return Touches::of(Touches::Kind::collection, id);
    if (m_table == u"albums")
        return Touches::of(Touches::Kind::album, id);
    return {};
}

Reply NamedRows::emptyName()
{
    return Reply::error(QStringLiteral("the name is empty"), 400);
}

Reply NamedRows::rename(const Request &request, Catalog &catalog) const
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    // Trimmed before the test for emptiness, so a name of blanks alone is answered with 400 and
    // the stored name has no outer blanks.
    const QString name = body.name(QStringLiteral("name")).trimmed();
    if (!body.ok())
        return body.reply();
    if (name.isEmpty())
        return emptyName();
    if (!exists(catalog, id))
        return notFound(id);
    request.touch(touches(id));
    return SaveReply::write(catalog, request.writeKey, [&] {
        catalog.run(QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET name = ? WHERE id = ?"), {name, id});
        return catalog.ok();
    });
}
