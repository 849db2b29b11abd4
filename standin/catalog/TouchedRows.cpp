#include "catalog/TouchedRows.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/KeptAnswers.h"

#include <QSqlQuery>

namespace TouchedRows {

const QList<Table> &tables()
{
    static const QList<Table> all{
        // What waits for a removed photo names its path, caption and persons: by the collection and
        // the photo it was.
        {QStringLiteral("removed_photos"),
         {QStringLiteral("content_hash"), QStringLiteral("path")},
         {},
         {QStringLiteral("removed_photo_albums"), QStringLiteral("removed_photo_faces")},
         {}},
        // An imported folder: by the collection made from it (or that it was imported into).
        {QStringLiteral("sources"), {QStringLiteral("id")}, {}, {}, {}},
        // A job's label, what it was asked, said, could not read and did not write: by its scope and what its texts
        // named as it wrote them.
        {QStringLiteral("jobs"),
         {QStringLiteral("id")},
         {{QStringLiteral("label"), QStringLiteral("CASE kind WHEN 'import' THEN 'Import of a folder that is not shown'"
                                                   " ELSE 'A job about photos that are not shown' END")},
          {QStringLiteral("error"), QStringLiteral("''")},
          {QStringLiteral("result"), QStringLiteral("''")},
          {QStringLiteral("unreadable"), QStringLiteral("''")},
          {QStringLiteral("not_written"), QStringLiteral("''")},
          // An interrupted pass stays offered, but can't be continued until the tree opens.
          {QStringLiteral("resume_info"), QStringLiteral("CASE WHEN json_valid(resume_info) AND json_extract(resume_info, '$.resume') IS NOT NULL"
                                                         " THEN json_object('resume', json_extract(resume_info, '$.resume'), 'sealed', id)"
                                                         " ELSE '{}' END")},
          {QStringLiteral("touches"), QStringLiteral("'{}'")}},
         {},
         {}},
        // A write's kept answer: by what the write touched. While closed its key answers a refusal that
        // names nothing, whatever request comes with it (KeptAnswers::sealedAnswer).
        {QStringLiteral("kept_answers"),
         {QStringLiteral("slot")},
         {{QStringLiteral("request"), QStringLiteral("x''")},
          {QStringLiteral("status"), QStringLiteral("?"), KeptAnswers::sealedAnswer().status},
          {QStringLiteral("content_type"), QStringLiteral("?"), QString::fromLatin1(KeptAnswers::sealedAnswer().contentType)},
          {QStringLiteral("headers"), QStringLiteral("x''")},
          {QStringLiteral("body"), QStringLiteral("?"), KeptAnswers::sealedAnswer().body},
          {QStringLiteral("touches"), QStringLiteral("'{}'")}},
         {},
         {QStringLiteral("seq"), QStringLiteral("key")}},
    };
    return all;
}

const Table &table(const QString &name)
{
    for (const Table &one : tables()) {
        if (one.name == name)
            return one;
    }
    static const Table none;
    return none;
}

QString touching(const QHash<Touches::Kind, QString> &sets, bool unknownTouchesAll)
{
    QStringList any{unknownTouchesAll ? QStringLiteral("touches IS NULL") : QStringLiteral("0")};
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
        any << QStringLiteral("EXISTS (SELECT 1 FROM json_each(touches, '$.%1') WHERE value IN %2)").arg(Touches::key(it.key()), it.value());
    return u'(' + any.join(QStringLiteral(" OR ")) + u')';
}

Touches ofPhotosAt(Catalog &catalog, const QStringList &paths)
{
    Touches touches;
    for (const QString &path : paths) {
        QSqlQuery known = catalog.run(QStringLiteral("SELECT id, collection_id FROM files WHERE path = ?"), {path});
        while (known.next())
            touches.add(Touches::Kind::photo, known.value(0).toLongLong()).add(Touches::Kind::collection, known.value(1).toLongLong());
    }
    return touches;
}

bool forgetDeleted(Catalog &catalog, const QList<qint64> &collections, const QList<qint64> &photos)
{
    const auto set = [](const QList<qint64> &ids) { return QStringLiteral("(SELECT value FROM json_each('%1'))").arg(IdList::json(ids)); };
    const QString condition = touching({{Touches::Kind::collection, set(collections)}, {Touches::Kind::photo, set(photos)}}, false);
    for (const Table &table : tables()) {
        if (table.takenOut()) {
            catalog.run(QStringLiteral("DELETE FROM %1 WHERE ").arg(table.name) + condition);
            continue;
        }
        QStringList assignments;
        QVariantList values;
        for (const Scrub &scrub : table.scrub) {
            assignments << scrub.column + QStringLiteral(" = ") + scrub.sql;
            if (scrub.sql == u"?")
                values << scrub.value;
        }
        catalog.run(QStringLiteral("UPDATE %1 SET %2 WHERE ").arg(table.name, assignments.join(QStringLiteral(", "))) + condition, values);
    }
    return catalog.ok();
}

} // namespace TouchedRows
