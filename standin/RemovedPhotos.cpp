/*
 * Moves a photo's user data out of the catalog tables into one JSON document per removed file, and
 * back again. forget() calls keep() first and then deletes the rows; giveBack() finds the document
 * by content hash and path, writes it onto the new row and deletes it. The JSON keys tie keep()
 * and giveBack() together, so a field added to one has to be added to the other. Statements are
 * run in a row, and catalog.ok() gives the verdict on them at the end.
 */
#include "RemovedPhotos.h"

#include "Catalog.h"
#include "DuplicateScan.h"
#include "FaceCatalog.h"
#include "IdList.h"

#include <QHash>
#include <QJsonArray>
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
    // A key that is missing from the document is Undefined and lands here as well.
    default: return QVariant(QMetaType::fromType<QString>()); // NULL
    }
}

// The person a kept face goes back to: the one it had when it is still there and is still that
// person (same name, or no faces of its own now, or faces that look alike: a new person may have
// been given a freed id), else the person of that name, else a new one with the name.
qint64 personFor(Catalog &catalog, const QJsonObject &face, const FeaturePrint &print)
{
    const qint64 stored = face.value(QStringLiteral("person")).toInteger();
    const QString name = face.value(QStringLiteral("name")).toString();
    const QString kind = face.value(QStringLiteral("person_kind")).toString();
    // The kind is part of the match, so an id that now belongs to a person of another kind counts
    // as gone.
    QSqlQuery person = catalog.run(QStringLiteral("SELECT name FROM persons WHERE id = ? AND kind = ?"), {stored, kind});
    if (person.next()) {
        const QString now = person.value(0).toString();
        person.finish();
        // Two unnamed persons have equal names, which proves nothing, so an empty name is left to
        // the comparison of faces below.
        if (now.compare(name, Qt::CaseInsensitive) == 0 && !name.isEmpty())
            return stored;
        QList<FeaturePrint> prints;
        QSqlQuery faces = catalog.run(QStringLiteral("SELECT embedding FROM faces WHERE person_id = ?"), {stored});
        while (faces.next())
            prints.append(FaceCatalog::printOf(faces.value(0).toByteArray()));
        if (prints.isEmpty() || FaceCatalog::distance(prints, {print}) < FaceCatalog::threshold(kind))
            return stored;
    }
    if (!name.isEmpty()) {
        // When several persons share the name, the lowest id wins, so the choice is the same each
        // time. An unnamed face skips this step and may get a new person.
        const QVariant named =
            catalog.scalar(QStringLiteral("SELECT id FROM persons WHERE name = ? COLLATE NOCASE AND kind = ? ORDER BY id LIMIT 1"),
                           {name, kind});
        if (named.isValid())
            return named.toLongLong();
    }
    QSqlQuery insert = catalog.run(QStringLiteral("INSERT INTO persons (name, kind) VALUES (?, ?)"), {name, kind});
    // 0 stands for a failed insert; giveFacesBack stops on it.
    return insert.isActive() ? insert.lastInsertId().toLongLong() : 0;
}

bool giveFacesBack(Catalog &catalog, qint64 id, const QJsonArray &faces)
{
    // Faces of one person go back to one person.
    QHash<qint64, qint64> personOf;
    for (const QJsonValue &value : faces) {
        const QJsonObject face = value.toObject();
        // JSON has no type for raw bytes, so keep() wrote the embedding with hex() and it is
        // turned back here.
        const QByteArray embedding = QByteArray::fromHex(face.value(QStringLiteral("embedding")).toString().toLatin1());
        const qint64 stored = face.value(QStringLiteral("person")).toInteger();
        // Looked up by the old person id. Say two faces of an unnamed person 7 come back and that
        // person is gone: the first face makes person 12, and the second finds 12 here. Without
        // the map it would get yet another new person.
        auto person = personOf.constFind(stored);
        if (person == personOf.cend())
            person = personOf.insert(stored, personFor(catalog, face, FaceCatalog::printOf(embedding)));
        if (*person <= 0)
            return false;
        catalog.run(QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {*person, id, face.value(QStringLiteral("kind")).toString(), face.value(QStringLiteral("x")).toDouble(),
                     face.value(QStringLiteral("y")).toDouble(), face.value(QStringLiteral("w")).toDouble(),
                     face.value(QStringLiteral("h")).toDouble(), face.value(QStringLiteral("quality")).toDouble(), embedding});
    }
    return catalog.ok();
}

} // namespace

// Photos without a content hash are passed over, since giveBack() could not find them again. A
// CASE that does not apply yields NULL, so a photo without a caption or EXIF edits carries a null
// there, which giveBack() reads as an empty object and skips.
bool RemovedPhotos::keep(Catalog &catalog, const QString &idList)
{
    // One statement for the whole list. Nested documents go through json() so that they stay
    // documents rather than texts.
    catalog.run(
        QStringLiteral(
            "INSERT OR REPLACE INTO removed_photos (content_hash, path, data) SELECT f.content_hash, f.path, json_object("
            "'decision', f.user_decision, 'stars', f.user_stars, 'rotation', f.user_rotation,"
            " 'edits_applied', f.edits_applied, 'source_ref', f.source_ref,"
            " 'caption', json(CASE WHEN f.description <> '' OR f.vlm_rating >= 0 THEN json_object('description', f.description,"
            " 'vlm_rating', f.vlm_rating, 'vlm_reason', f.vlm_reason, 'vlm_flags', f.vlm_flags) END),"
            " 'exif', json(CASE WHEN f.exif_edited THEN json_object('make', f.make, 'model', f.model, 'iso', f.iso,"
            " 'fnumber', f.fnumber, 'exposure_time', f.exposure_time, 'focal_length', f.focal_length,"
            " 'datetime_original', f.datetime_original, 'taken_at', f.taken_at, 'latitude', f.latitude,"
            " 'longitude', f.longitude) END),"
            " 'albums', json((SELECT json_group_array(json_object('album', a.album_id, 'seq', a.added_seq))"
            " FROM album_files a WHERE a.file_id = f.id)),"
            " 'faces', json((SELECT json_group_array(json_object('person', fa.person_id, 'name', p.name, 'person_kind', p.kind,"
            " 'kind', fa.kind, 'x', fa.x, 'y', fa.y, 'w', fa.w, 'h', fa.h, 'quality', fa.quality, 'embedding', hex(fa.embedding)))"
            " FROM faces fa JOIN persons p ON p.id = fa.person_id WHERE fa.file_id = f.id)),"
            " 'face_scanned', EXISTS (SELECT 1 FROM face_scanned s WHERE s.file_id = f.id))")
            + IdList::listedFiles() + QStringLiteral(" WHERE f.content_hash <> ''"),
        {idList});
    // Trims by row number, not by count: with a highest rowid of 100500, rows up to 500 go. Gaps
    // in the numbers mean that fewer than `kept` rows may remain. On an empty table MAX is NULL,
    // the comparison is never true and nothing is deleted.
    catalog.run(QStringLiteral("DELETE FROM removed_photos WHERE rowid <= (SELECT MAX(rowid) FROM removed_photos) - ?"), {kept});
    return catalog.ok();
}

bool RemovedPhotos::forget(Catalog &catalog, const QString &idList)
{
    // Has to come first, because keep() reads the files and album_files rows that are deleted
    // below. When it fails, nothing is deleted.
    if (!keep(catalog, idList))
        return false;
    const QString ids = IdList::sql();
    catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id IN ") + ids, {idList});
    catalog.run(QStringLiteral("DELETE FROM dup_members WHERE file_id IN ") + ids, {idList});
    catalog.run(QStringLiteral("DELETE FROM dup_dismissed WHERE file_id IN ") + ids, {idList});
    // The list is bound twice, once for each side of the pair: a dismissed pair goes when either
    // photo does.
    catalog.run(QStringLiteral("DELETE FROM dup_dismissed_pairs WHERE file_a IN ") + ids + QStringLiteral(" OR file_b IN ") + ids,
                {idList, idList});
    // Here ref is matched as text, so the numbers from the JSON list are cast before the
    // comparison. The test on kind spares bookmarks of other things that carry the same ref.
    catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE kind = 'photo' AND ref IN (SELECT CAST(value AS TEXT) FROM json_each(?))"),
                {idList});
    catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + ids, {idList});
    // Comes after the dup_members rows are gone, as their removal is what can leave a group with a
    // single member.
    DuplicateScan::dropGroupsOfOne(catalog);
    return catalog.ok();
}

bool RemovedPhotos::giveBack(Catalog &catalog, qint64 id, const QString &contentHash, const QString &path)
{
    const QVariant data =
        catalog.scalar(QStringLiteral("SELECT data FROM removed_photos WHERE content_hash = ? AND path = ?"), {contentHash, path});
    // Nothing kept is the usual case for a new photo and counts as success; ok() still reports a
    // query that failed.
    if (!data.isValid())
        return catalog.ok();
    const QJsonObject kept = QJsonDocument::fromJson(data.toString().toUtf8()).object();
    // COALESCE leaves the new row's own source_ref in place when the kept one is null, while the
    // other four columns are overwritten.
    catalog.run(QStringLiteral("UPDATE files SET user_decision = ?, user_stars = ?, user_rotation = ?, edits_applied = ?,"
                               " source_ref = COALESCE(?, source_ref) WHERE id = ?"),
                {kept.value(QStringLiteral("decision")).toString(), kept.value(QStringLiteral("stars")).toInteger(),
                 kept.value(QStringLiteral("rotation")).toInteger(), kept.value(QStringLiteral("edits_applied")).toInteger(),
                 boundValue(kept.value(QStringLiteral("source_ref"))), id});
    if (const QJsonObject caption = kept.value(QStringLiteral("caption")).toObject(); !caption.isEmpty()) {
        catalog.run(QStringLiteral("UPDATE files SET description = ?, vlm_rating = ?, vlm_reason = ?, vlm_flags = ? WHERE id = ?"),
                    {caption.value(QStringLiteral("description")).toString(), caption.value(QStringLiteral("vlm_rating")).toDouble(),
                     boundValue(caption.value(QStringLiteral("vlm_reason"))), boundValue(caption.value(QStringLiteral("vlm_flags"))),
                     id});
    }
    // Setting exif_edited again makes a later removal keep these values once more. Latitude and
    // longitude go through boundValue so that a photo without a position stays NULL and does not
    // land at 0, 0.
    if (const QJsonObject exif = kept.value(QStringLiteral("exif")).toObject(); !exif.isEmpty()) {
        catalog.run(QStringLiteral("UPDATE files SET make = ?, model = ?, iso = ?, fnumber = ?, exposure_time = ?, focal_length = ?,"
                                   " datetime_original = ?, taken_at = ?, latitude = ?, longitude = ?, exif_edited = 1 WHERE id = ?"),
                    {exif.value(QStringLiteral("make")).toString(), exif.value(QStringLiteral("model")).toString(),
                     exif.value(QStringLiteral("iso")).toInteger(), exif.value(QStringLiteral("fnumber")).toDouble(),
                     exif.value(QStringLiteral("exposure_time")).toDouble(), exif.value(QStringLiteral("focal_length")).toDouble(),
                     exif.value(QStringLiteral("datetime_original")).toString(), exif.value(QStringLiteral("taken_at")).toInteger(),
                     boundValue(exif.value(QStringLiteral("latitude"))), boundValue(exif.value(QStringLiteral("longitude"))), id});
    }
    // Albums deleted since are left out.
    for (const QJsonValue &value : kept.value(QStringLiteral("albums")).toArray()) {
        const QJsonObject album = value.toObject();
        const qint64 albumId = album.value(QStringLiteral("album")).toInteger();
        // OR IGNORE lets a membership that the new row already has stand instead of failing the
        // whole return.
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq)"
                                   " SELECT ?, ?, ? WHERE EXISTS (SELECT 1 FROM albums WHERE id = ?)"),
                    {albumId, id, album.value(QStringLiteral("seq")).toInteger(), albumId});
    }
    // Returning here leaves the kept document undeleted by this call, since its DELETE comes last.
    if (!giveFacesBack(catalog, id, kept.value(QStringLiteral("faces")).toArray()))
        return false;
    if (kept.value(QStringLiteral("face_scanned")).toInteger() != 0)
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO face_scanned (file_id) VALUES (?)"), {id});
    // The document is used up once its data is back, so a later import does not apply old values
    // again.
    catalog.run(QStringLiteral("DELETE FROM removed_photos WHERE content_hash = ? AND path = ?"), {contentHash, path});
    return catalog.ok();
}
