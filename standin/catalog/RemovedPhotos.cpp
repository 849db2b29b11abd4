#include "catalog/RemovedPhotos.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/IdMarks.h"
#include "catalog/PhotoMarks.h"

#include <QHash>
#include <QList>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A JSON value of the kept document as a bound value: null stays null.
QVariant boundValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: return value.toDouble();
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? 1 : 0;
    default: return QVariant(QMetaType::fromType<QString>()); // NULL
    }
}

// A kept value as the column's kind binds it.
QVariant boundAs(const PhotoMarks::Mark::Column &column, const QJsonValue &value)
{
    switch (column.kind) {
    case PhotoMarks::Mark::Column::Kind::text: return value.toString();
    case PhotoMarks::Mark::Column::Kind::integer: return value.toInteger();
    case PhotoMarks::Mark::Column::Kind::real: return value.toDouble();
    case PhotoMarks::Mark::Column::Kind::nullable: return boundValue(value);
    }
    return {};
}

// The photo's marks as pairs of json_object(): one of a single column as its value, one of
// several as a document of its own while the photo has it (a rating without a text is a caption
// too; none is -1).
QString keptMarksSql()
{
    QStringList pairs;
    for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
        if (mark.columns.size() == 1) {
            pairs << QStringLiteral("'%1', f.%2").arg(mark.key, mark.columns.first().name);
            continue;
        }
        QStringList document;
        for (const QString &column : mark.columnNames())
            document << QStringLiteral("'%1', f.%1").arg(column);
        const QString has = mark.key == u"caption" ? mark.someSql(QStringLiteral("f")) + QStringLiteral(" OR f.vlm_rating >= 0")
                                                    : mark.someSql(QStringLiteral("f"));
        pairs << QStringLiteral("'%1', json(CASE WHEN %2 THEN json_object(%3) END)").arg(mark.key, has, document.join(QStringLiteral(", ")));
    }
    return pairs.join(QStringLiteral(", "));
}

// The kept marks go back to the photo. A reference kept as none leaves the photo's own.
void giveMarksBack(Catalog &catalog, qint64 id, const QJsonObject &kept)
{
    QStringList set;
    QVariantList values;
    for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
        if (mark.columns.size() != 1)
            continue;
        const PhotoMarks::Mark::Column &column = mark.columns.first();
        set << (column.kind == PhotoMarks::Mark::Column::Kind::nullable ? QStringLiteral("%1 = COALESCE(?, %1)").arg(column.name)
                                                                         : QStringLiteral("%1 = ?").arg(column.name));
        values << boundAs(column, kept.value(mark.key));
    }
    catalog.run(QStringLiteral("UPDATE files SET ") + set.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"), values << id);
    for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
        const QJsonObject document = kept.value(mark.key).toObject();
        if (mark.columns.size() == 1 || document.isEmpty())
            continue;
        QStringList columns;
        QVariantList documentValues;
        for (const PhotoMarks::Mark::Column &column : mark.columns) {
            columns << column.name + QStringLiteral(" = ?");
            documentValues << boundAs(column, document.value(column.name));
        }
        if (!mark.columnNames().contains(mark.flag))
            columns << mark.flag + QStringLiteral(" = 1");
        catalog.run(QStringLiteral("UPDATE files SET ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
                    documentValues << id);
    }
}

// The person a kept face goes back to: the one it had, which is still that person when it is
// there (ids are never given twice, and a person the user deleted took its kept faces along),
// else the person of that name, else a new one with the name.
qint64 personFor(Catalog &catalog, qint64 stored, const QString &name, const QString &kind)
{
    if (catalog.scalar(QStringLiteral("SELECT 1 FROM persons WHERE id = ? AND kind = ?"), {stored, kind}).isValid())
        return stored;
    if (!name.isEmpty()) {
        const QVariant named =
            catalog.scalar(QStringLiteral("SELECT id FROM persons WHERE name = ? COLLATE NOCASE AND kind = ? ORDER BY id LIMIT 1"),
                           {name, kind});
        if (named.isValid())
            return named.toLongLong();
    }
    QSqlQuery insert = catalog.run(QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (") + IdMarks::next(QStringLiteral("persons"))
                                       + QStringLiteral(", ?, ?)"),
                                   {name, kind});
    return insert.isActive() ? insert.lastInsertId().toLongLong() : 0;
}

bool giveFacesBack(Catalog &catalog, qint64 id, const QString &contentHash, const QString &path)
{
    struct Face {
        qint64 person;
        QString name, personKind, kind;
        double x, y, w, h, quality;
        QByteArray embedding;
    };
    QList<Face> faces;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT person_id, person_name, person_kind, kind, x, y, w, h, quality, embedding"
                                                " FROM removed_photo_faces WHERE content_hash = ? AND path = ? ORDER BY rowid"),
                                 {contentHash, path});
    while (rows.next())
        faces.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString(),
                      rows.value(4).toDouble(), rows.value(5).toDouble(), rows.value(6).toDouble(), rows.value(7).toDouble(),
                      rows.value(8).toDouble(), QByteArray::fromHex(rows.value(9).toString().toLatin1())});
    rows.finish();
    // Faces of one person go back to one person.
    QHash<qint64, qint64> personOf;
    for (const Face &face : std::as_const(faces)) {
        auto person = personOf.constFind(face.person);
        if (person == personOf.cend())
            person = personOf.insert(face.person, personFor(catalog, face.person, face.name, face.personKind));
        if (*person <= 0)
            return false;
        catalog.run(QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*person, id, face.kind, face.x, face.y, face.w, face.h, face.quality, face.embedding});
    }
    return catalog.ok();
}

} // namespace

bool RemovedPhotos::keep(Catalog &catalog, const QString &idList, int cap)
{
    const QString listed = IdList::listedFiles() + QStringLiteral(" WHERE f.content_hash <> ''");
    // A file removed before is removed anew: its older entry goes, with its albums and faces.
    catalog.run(QStringLiteral("DELETE FROM removed_photos WHERE (content_hash, path) IN (SELECT f.content_hash, f.path") + listed
                    + u')',
                {idList});
    // One statement per table for the whole list. Nested documents go through json() so that they
    // stay documents rather than texts.
    // Each remembers the collection and the photo it was (TouchedRows): a close of that collection
    // takes it along, wherever its path now points.
    catalog.run(QStringLiteral("INSERT INTO removed_photos (content_hash, path, data, touches) SELECT f.content_hash, f.path, json_object(")
                    + keptMarksSql() + QStringLiteral(", 'face_scanned', EXISTS (SELECT 1 FROM face_scanned s WHERE s.file_id = f.id)),"
                                                     " json_object('collections', json_array(f.collection_id), 'photos', json_array(f.id))")
                    + listed + QStringLiteral(" ORDER BY j.key"),
                {idList});
    catalog.run(QStringLiteral("INSERT INTO removed_photo_albums (content_hash, path, album_id, added_seq)"
                               " SELECT f.content_hash, f.path, a.album_id, a.added_seq")
                    + IdList::listedFiles() + QStringLiteral(" JOIN album_files a ON a.file_id = f.id WHERE f.content_hash <> ''"),
                {idList});
    catalog.run(QStringLiteral("INSERT INTO removed_photo_faces (content_hash, path, person_id, person_name, person_kind, kind,"
                               " x, y, w, h, quality, embedding) SELECT f.content_hash, f.path, fa.person_id, p.name, p.kind, fa.kind,"
                               " fa.x, fa.y, fa.w, fa.h, fa.quality, hex(fa.embedding)")
                    + IdList::listedFiles()
                    + QStringLiteral(" JOIN faces fa ON fa.file_id = f.id JOIN persons p ON p.id = fa.person_id"
                                     " WHERE f.content_hash <> '' ORDER BY j.key, fa.id"),
                {idList});
    // The oldest entries beyond the cap go; entries are numbered in the order they came, with gaps
    // where others went.
    catalog.run(QStringLiteral("DELETE FROM removed_photos WHERE rowid IN (SELECT rowid FROM removed_photos ORDER BY rowid"
                               " LIMIT max(0, (SELECT COUNT(*) FROM removed_photos) - ?))"),
                {cap});
    return catalog.ok();
}

bool RemovedPhotos::giveBack(Catalog &catalog, qint64 id, const QString &contentHash, const QString &path)
{
    const QVariant data =
        catalog.scalar(QStringLiteral("SELECT data FROM removed_photos WHERE content_hash = ? AND path = ?"), {contentHash, path});
    if (!data.isValid())
        return catalog.ok();
    const QJsonObject kept = QJsonDocument::fromJson(data.toString().toUtf8()).object();
    giveMarksBack(catalog, id, kept);
    catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq) SELECT r.album_id, ?, r.added_seq"
                               " FROM removed_photo_albums r JOIN albums a ON a.id = r.album_id WHERE r.content_hash = ? AND r.path = ?"),
                {id, contentHash, path});
    if (!giveFacesBack(catalog, id, contentHash, path))
        return false;
    if (kept.value(QStringLiteral("face_scanned")).toInteger() != 0)
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO face_scanned (file_id) VALUES (?)"), {id});
    catalog.run(QStringLiteral("DELETE FROM removed_photos WHERE content_hash = ? AND path = ?"), {contentHash, path});
    return catalog.ok();
}

bool RemovedPhotos::dropAlbums(Catalog &catalog, const QString &albumIds, const QVariantList &values)
{
    catalog.run(QStringLiteral("DELETE FROM removed_photo_albums WHERE album_id IN ") + albumIds, values);
    return catalog.ok();
}

bool RemovedPhotos::dropPerson(Catalog &catalog, qint64 person)
{
    catalog.run(QStringLiteral("DELETE FROM removed_photo_faces WHERE person_id = ?"), {person});
    return catalog.ok();
}

bool RemovedPhotos::movePerson(Catalog &catalog, qint64 from, qint64 into)
{
    catalog.run(QStringLiteral("UPDATE removed_photo_faces SET person_id = ? WHERE person_id = ?"), {into, from});
    return catalog.ok();
}
