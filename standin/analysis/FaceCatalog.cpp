/*
 * Keeps the catalog's faces and persons in the database and describes them as JSON. The listings
 * go through personJson, which counts photos with personPhotoIds and picks a cover face. import
 * compares the new groups with the stored prints from printsByPerson, writes the faces and ends
 * with removeFaceless, which clears unnamed persons left over. Queries that join files pass over a
 * face whose photo has no row there. Neither import nor merge calls write itself, so the caller
 * wraps them in one.
 */
#include "analysis/FaceCatalog.h"

#include "catalog/Catalog.h"
#include "catalog/IdMarks.h"
#include "catalog/RemovedPhotos.h"
#include "protection/CollectionLocks.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>

#include <limits>

// Reads four bytes per float, whatever the machine's byte order. A remainder is ignored: 10 bytes
// give 10 / 4 = 2 floats, and empty input gives an empty print.
FeaturePrint FaceCatalog::printOf(const QByteArray &embedding)
{
    FeaturePrint print;
    const qsizetype count = embedding.size() / 4;
    print.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        print.append(qFromLittleEndian<float>(embedding.constData() + 4 * i));
    return print;
}

bool FaceCatalog::personExists(qint64 id)
{
    return m_catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM persons WHERE id = ?"), {id}).toLongLong() > 0;
}

// An unknown id gives an empty object. The collection narrows only the count: the cover is chosen
// among the person's faces in all collections, by highest quality and then by lowest face id.
QJsonObject FaceCatalog::personJson(qint64 id, std::optional<qint64> collection)
{
    QSqlQuery person = m_catalog.run(QStringLiteral("SELECT name, kind FROM persons WHERE id = ?"), {id});
    if (!person.next())
        return {};
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), person.value(0).toString()},
                       {QStringLiteral("kind"), person.value(1).toString()}};
    const QList<qint64> photos = personPhotoIds(id, collection);
    object.insert(QStringLiteral("count"), qint64(photos.size()));
    QSqlQuery cover = m_catalog.run(QStringLiteral("SELECT fa.id, fa.file_id, fa.x, fa.y, fa.w, fa.h FROM faces fa JOIN files f"
                                                   " ON f.id = fa.file_id WHERE fa.person_id = ? ORDER BY fa.quality DESC, fa.id LIMIT 1"),
                                    {id});
    if (cover.next()) {
        object.insert(QStringLiteral("cover_face_id"), cover.value(0).toLongLong());
        object.insert(QStringLiteral("cover_file_id"), cover.value(1).toLongLong());
        object.insert(QStringLiteral("cover_bbox"), QJsonArray{cover.value(2).toDouble(), cover.value(3).toDouble(),
                                                               cover.value(4).toDouble(), cover.value(5).toDouble()});
    } else {
        // Zeros and an empty box keep the keys present for a person with no face to show.
        object.insert(QStringLiteral("cover_face_id"), 0);
        object.insert(QStringLiteral("cover_file_id"), 0);
        object.insert(QStringLiteral("cover_bbox"), QJsonArray());
    }
    return object;
}

QList<qint64> FaceCatalog::personPhotoIds(qint64 id, std::optional<qint64> collection)
{
    // DISTINCT makes a photo with two faces of this person appear once, which personJson relies on
    // for its count.
    QString sql = QStringLiteral("SELECT DISTINCT fa.file_id FROM faces fa JOIN files f ON f.id = fa.file_id WHERE fa.person_id = ?");
    QVariantList values{id};
    if (collection) {
        sql += QStringLiteral(" AND f.collection_id = ?");
        values.append(*collection);
    }
    sql += QStringLiteral(" ORDER BY f.id");
    QSqlQuery rows = m_catalog.run(sql, values);
    QList<qint64> ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    return ids;
}

QJsonArray FaceCatalog::persons(std::optional<qint64> collection)
{
    // The list starts from faces, so a person without a face on a matching photo is absent. WHERE
    // 1 lets the collection condition be appended with AND.
    QString sql = QStringLiteral("SELECT DISTINCT fa.person_id FROM faces fa JOIN files f ON f.id = fa.file_id WHERE 1");
    QVariantList values;
    if (collection) {
        sql += QStringLiteral(" AND f.collection_id = ?");
        values.append(*collection);
    }
    QSqlQuery rows = m_catalog.run(sql, values);
    QList<qint64> ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    QList<QJsonObject> found;
    for (qint64 id : ids)
        found.append(personJson(id, collection));
    // Equal counts fall back to the lowest id, since the query above has no ORDER BY. With counts
    // of 5 for id 9, 5 for id 2 and 7 for id 4 the order is 4, 2, 9.
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject &a, const QJsonObject &b) {
        if (a.value(QStringLiteral("count")).toInteger() != b.value(QStringLiteral("count")).toInteger())
            return a.value(QStringLiteral("count")).toInteger() > b.value(QStringLiteral("count")).toInteger();
        return a.value(QStringLiteral("id")).toInteger() < b.value(QStringLiteral("id")).toInteger();
    });
    QJsonArray array;
    for (const QJsonObject &object : found)
        array.append(object);
    return array;
}

QJsonArray FaceCatalog::personsInPhoto(qint64 fileId)
{
    QSqlQuery rows = m_catalog.run(
        QStringLiteral("SELECT DISTINCT person_id FROM faces WHERE file_id = ? ORDER BY person_id"), {fileId});
    QList<qint64> ids;
    while (rows.next())
        ids.append(rows.value(0).toLongLong());
    QJsonArray array;
    for (qint64 id : ids)
        array.append(personJson(id));
    return array;
}

// An empty kind means no filter. A person without a matching face has no entry at all, rather than
// an empty list.
QHash<qint64, QList<FeaturePrint>> FaceCatalog::printsByPerson(const QString &kind)
{
    QString sql = QStringLiteral("SELECT fa.person_id, fa.embedding FROM faces fa JOIN persons p ON p.id = fa.person_id"
                                 " JOIN files f ON f.id = fa.file_id WHERE 1");
    QVariantList values;
    if (!kind.isEmpty()) {
        sql += QStringLiteral(" AND p.kind = ?");
        values.append(kind);
    }
    QSqlQuery rows = m_catalog.run(sql, values);
    QHash<qint64, QList<FeaturePrint>> prints;
    while (rows.next())
        prints[rows.value(0).toLongLong()].append(printOf(rows.value(1).toByteArray()));
    return prints;
}

float FaceCatalog::distance(const QList<FeaturePrint> &a, const QList<FeaturePrint> &b)
{
    // Stays at the largest float when either list is empty, so such a pair never falls below a
    // threshold.
    float best = std::numeric_limits<float>::max();
    for (const FeaturePrint &x : a)
        for (const FeaturePrint &y : b)
            best = std::min(best, FeaturePrinter::distance(x, y));
    return best;
}

bool FaceCatalog::import(const QList<qint64> &scopeFiles, const QList<Group> &groups, int *leftOut)
{
    // Asked in the same write as the faces are stored: a collection closed while a scan read its
    // photos took them out of the catalog, and has nothing of them written.
    QList<qint64> asked = scopeFiles;
    // The groups may name photos outside scopeFiles, so those are checked as well.
    for (const Group &group : groups) {
        for (const NewFace &face : group.faces)
            asked.append(face.fileId);
    }
    const QSet<qint64> hidden = CollectionLocks::notShown(m_catalog, asked);
    // A set, so that a photo met in the scope and again in several groups is counted once.
    QSet<qint64> left;
    // Read before the deletes below: a photo scanned again must still match the persons its old
    // faces belonged to. The loop over the groups doesn't update it, so a person created for one
    // group is no candidate for the next.
    QHash<QString, QHash<qint64, QList<FeaturePrint>>> before;
    before.insert(QStringLiteral("human"), printsByPerson(QStringLiteral("human")));
    before.insert(QStringLiteral("pet"), printsByPerson(QStringLiteral("pet")));
    for (qint64 file : scopeFiles) {
        if (hidden.contains(file)) {
            left.insert(file);
            continue;
        }
        m_catalog.run(QStringLiteral("DELETE FROM faces WHERE file_id = ?"), {file});
        // Marked here even when no group holds a face of the photo, so that a scan of unscanned
        // photos doesn't pick it up again.
        m_catalog.run(QStringLiteral("INSERT OR IGNORE INTO face_scanned (file_id) VALUES (?)"), {file});
    }
    for (const Group &group : groups) {
        QList<NewFace> faces;
        for (const NewFace &face : group.faces) {
            if (hidden.contains(face.fileId))
                left.insert(face.fileId);
            else
                faces.append(face);
        }
        // With every face left out there is nothing to match, and going on would create a person
        // for no face.
        if (faces.isEmpty())
            continue;
        QList<FeaturePrint> prints;
        for (const NewFace &face : std::as_const(faces))
            prints.append(printOf(face.embedding));
        qint64 person = 0;
        // The search starts at the threshold and needs a smaller distance: with the human limit of
        // 0.4, a group at 0.39 joins and one at 0.41 does not.
        float nearest = float(threshold(group.kind));
        // A kind other than the two read above has no candidates, so its groups get new persons.
        const auto &candidates = before.value(group.kind);
        for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
            const float d = distance(prints, it.value());
            // The hash has no fixed order, so a tie goes to the lower id: persons 7 and 3 both at
            // 0.3 give 3, whichever comes first.
            if (d < nearest || (d == nearest && person != 0 && it.key() < person)) {
                nearest = d;
                person = it.key();
            }
        }
        if (person == 0 || !personExists(person)) {
            m_catalog.run(QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (") + IdMarks::next(QStringLiteral("persons"))
                              + QStringLiteral(", '', ?)"),
                          {group.kind});
            // Has to follow the insert directly: the face inserts below change the connection's
            // last row id.
            person = m_catalog.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        }
        for (const NewFace &face : std::as_const(faces)) {
            m_catalog.run(QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                          {person, face.fileId, group.kind, face.x, face.y, face.w, face.h, face.quality, face.embedding});
            m_catalog.run(QStringLiteral("INSERT OR IGNORE INTO face_scanned (file_id) VALUES (?)"), {face.fileId});
        }
    }
    if (leftOut)
        *leftOut = int(left.size());
    // Comes last because the deletes above may have emptied a person that a group has since joined
    // again; run earlier, it would drop that person.
    return removeFaceless();
}

bool FaceCatalog::merge(qint64 into, qint64 from)
{
    // The faces move first, because the delete below spares a person who still has any. That
    // delete doesn't look at the name, so an emptied named person goes too, unlike in
    // removeFaceless.
    m_catalog.run(QStringLiteral("UPDATE faces SET person_id = ? WHERE person_id = ?"), {into, from});
    m_catalog.run(QStringLiteral("DELETE FROM persons WHERE id = ? AND NOT EXISTS (SELECT 1 FROM faces WHERE person_id = ?)"),
                  {from, from});
    return RemovedPhotos::movePerson(m_catalog, from, into);
}

bool FaceCatalog::removeFaceless()
{
    m_catalog.run(QStringLiteral("DELETE FROM persons WHERE name = ''"
                                 " AND NOT EXISTS (SELECT 1 FROM faces WHERE faces.person_id = persons.id)"));
    return m_catalog.ok();
}
