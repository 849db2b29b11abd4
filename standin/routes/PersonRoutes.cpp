/*
 * Serves the persons found in photos: lists and their photos, suggestions of who may be the same,
 * edits of persons, and the scan and import of faces. Handlers for one person start with
 * pathPerson, which yields the id or the reply to return. Most edits are checked first and then
 * run inside SaveReply with the request's key, while consolidation and scanning are handed to a
 * worker task and the job queue. nearPersons does the comparing for both suggestions and
 * proposals, and obeys the pairs that dismiss stores. An import passes through readGroups as a
 * whole before its scope is worked out and anything is written.
 */
#include "routes/PersonRoutes.h"

#include "analysis/FaceCatalog.h"
#include "analysis/FaceScanJob.h"
#include "analysis/PersonConsolidation.h"
#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/IdMarks.h"
#include "catalog/NamedTree.h"
#include "catalog/RemovedPhotos.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"
#include "routes/ImageJson.h"

#include "catalog/SaveReply.h"
#include "platform/FaceDetector.h"

#include <QJsonArray>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace PersonRoutes {
namespace {

Reply personNotFound(qint64 id)
{
    return Reply::error(QStringLiteral("no person with id %1").arg(id), 404);
}

// The person of the path, or its 400/404 in *bad.
std::optional<qint64> pathPerson(const Request &request, EngineContext &context, Reply *bad)
{
    // *bad is written whenever the result is empty and left alone otherwise. Callers can therefore
    // start with a placeholder reply and return it unchanged when no id comes back.
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id)) {
        *bad = QueryReader::badId(request, 0);
        return std::nullopt;
    }
    if (!FaceCatalog(*context.catalog).personExists(id)) {
        *bad = personNotFound(id);
        return std::nullopt;
    }
    return id;
}

// A collection id of a query: none, or 0 and below, is the whole library.
std::optional<qint64> collectionOf(std::optional<qint64> value)
{
    // 5 stays 5, while 0, -3 and no value at all give an empty optional.
    if (value && *value > 0)
        return value;
    return std::nullopt;
}

Reply persons(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const auto collection = query.optionalInteger(QStringLiteral("collection"));
    if (!query.ok())
        return query.reply();
    return Reply::json(QJsonObject{{QStringLiteral("persons"), FaceCatalog(*context.catalog).persons(collectionOf(collection))}});
}

Reply photos(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    QueryReader query(request);
    const auto collection = query.optionalInteger(QStringLiteral("collection"));
    if (!query.ok())
        return query.reply();
    const QList<qint64> ids = FaceCatalog(*context.catalog).personPhotoIds(*id, collectionOf(collection));
    QJsonArray images;
    // A photo whose JSON comes back empty is left out, and count is taken from the array
    // afterwards: 5 ids with one such photo give a count of 4. count therefore matches the images
    // sent, not the ids found.
    for (qint64 file : ids) {
        const QJsonObject image = ImageJson::fetch(*context.catalog, file, context.library.previewDir());
        if (!image.isEmpty())
            images.append(image);
    }
    return Reply::json(QJsonObject{{QStringLiteral("count"), qint64(images.size())}, {QStringLiteral("images"), images}});
}

struct Candidate {
    qint64 id = 0;
    float distance = 0;
};

// Other persons of the same kind within max, nearest first; dismissed pairs left out.
QList<Candidate> nearPersons(Catalog &catalog, qint64 id, double max, bool namedOnly)
{
    // Measures the person's own prints against those of each other person of the same kind, so a
    // pet is never suggested for a human. The sets of dismissed and named ids are read beforehand,
    // which spares the loop a query for each pair. An unknown id gives an empty list.
    FaceCatalog faces(catalog);
    QSqlQuery self = catalog.run(QStringLiteral("SELECT kind FROM persons WHERE id = ?"), {id});
    if (!self.next())
        return {};
    const QString kind = self.value(0).toString();
    // Only faces the caller may see suggest anything.
    const auto prints = faces.printsByPerson(kind);
    // A dismissal is one row in the direction in which it was made, so both columns are searched:
    // with the row (3, 8), 8 is skipped for 3 and 3 is skipped for 8.
    QSet<qint64> dismissed;
    QSqlQuery pairs = catalog.run(QStringLiteral("SELECT other_id FROM dismissed_persons WHERE person_id = ?"
                                                 " UNION SELECT person_id FROM dismissed_persons WHERE other_id = ?"),
                                  {id, id});
    while (pairs.next())
        dismissed.insert(pairs.value(0).toLongLong());
    QSet<qint64> named;
    QSqlQuery names = catalog.run(QStringLiteral("SELECT id FROM persons WHERE name <> ''"));
    while (names.next())
        named.insert(names.value(0).toLongLong());
    QList<Candidate> found;
    const QList<FeaturePrint> own = prints.value(id);
    for (auto it = prints.cbegin(); it != prints.cend(); ++it) {
        // The person itself is among the prints and must be skipped, or it would turn up as its
        // own match. These lookups also spare the distance calculation for persons that are ruled
        // out anyway.
        if (it.key() == id || dismissed.contains(it.key()) || (namedOnly && !named.contains(it.key())))
            continue;
        const float d = FaceCatalog::distance(own, it.value());
        if (d <= max)
            found.append({it.key(), d});
    }
    // std::sort does not keep the order of equal elements, so id breaks ties to make the result
    // repeatable. Callers rely on the order: proposals takes the first entry and suggestions cuts
    // off the tail.
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        return a.distance != b.distance ? a.distance < b.distance : a.id < b.id;
    });
    return found;
}

Reply suggestions(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    QueryReader query(request);
    const auto limit = query.optionalInteger(QStringLiteral("limit"));
    const bool strict = query.flag(QStringLiteral("strict"));
    const bool named = query.flag(QStringLiteral("named"));
    const auto max = query.optionalNumber(QStringLiteral("max"));
    if (!query.ok())
        return query.reply();
    // No limit means the full list. 0 is allowed and gives an empty one, because the loop below
    // stops before its first entry.
    if (limit && *limit < 0)
        return Reply::error(QStringLiteral("\"limit\" must not be negative"), 400);
    Catalog &catalog = *context.catalog;
    const QString kind = catalog.scalar(QStringLiteral("SELECT kind FROM persons WHERE id = ?"), {*id}).toString();
    // Strict keeps to faces a little beyond the distance at which a face import would join the
    // two: closer ones were joined when they were imported, so nothing would ever be left to train.
    constexpr double strictMargin = 0.06;
    // 0.6 applies only when max is absent. Strict takes the smaller bound, so it can narrow the
    // search but not widen it: if the threshold were 0.4, no max would give min(0.6, 0.46) = 0.46,
    // while a max of 0.3 would stay 0.3.
    double limitDistance = max.value_or(0.6);
    if (strict)
        limitDistance = std::min(limitDistance, FaceCatalog::threshold(kind) + strictMargin);
    QJsonArray list;
    FaceCatalog faces(catalog);
    // The candidates come nearest first, so stopping at the limit keeps the closest. personJson is
    // called only for those that are kept.
    for (const Candidate &candidate : nearPersons(catalog, *id, limitDistance, named)) {
        if (limit && list.size() >= *limit)
            break;
        QJsonObject person = faces.personJson(candidate.id);
        person.insert(QStringLiteral("distance"), double(candidate.distance));
        list.append(person);
    }
    return Reply::json(QJsonObject{{QStringLiteral("suggestions"), list}});
}

Reply proposals(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const auto max = query.optionalNumber(QStringLiteral("max"));
    if (!query.ok())
        return query.reply();
    Catalog &catalog = *context.catalog;
    FaceCatalog faces(catalog);
    QList<qint64> unnamed;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM persons WHERE name = '' ORDER BY id"));
    while (rows.next())
        unnamed.append(rows.value(0).toLongLong());
    QJsonArray list;
    // An unnamed person gets at most one proposal, its nearest named person, which the sort puts
    // at near[0]. Several unnamed persons may be given the same name. The default reach of 0.46 is
    // tighter than the 0.6 of suggestions.
    for (qint64 id : unnamed) {
        const auto near = nearPersons(catalog, id, max.value_or(0.46), true);
        if (near.isEmpty())
            continue;
        const QString name = catalog.scalar(QStringLiteral("SELECT name FROM persons WHERE id = ?"), {near[0].id}).toString();
        list.append(QJsonObject{{QStringLiteral("person"), faces.personJson(id)},
                                {QStringLiteral("named_id"), near[0].id},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("distance"), double(near[0].distance)}});
    }
    return Reply::json(QJsonObject{{QStringLiteral("proposals"), list}});
}

Reply consolidate(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const auto max = query.optionalNumber(QStringLiteral("max"));
    if (!query.ok())
        return query.reply();
    // Thousands of persons take a while to compare: off the HTTP thread.
    const QString catalogFile = context.library.catalogFile();
    // The task may outlive this call, so it captures copies and no reference to request or
    // context. It gets the catalog's path rather than the Catalog, because a Qt SQL connection may
    // be used only in the thread that created it. The write key goes along, since the write
    // happens in the task and not here.
    return Reply::later(QtConcurrent::run([catalogFile, max, key = request.writeKey] { return PersonConsolidation::run(catalogFile, max, key); }));
}

Reply split(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    BodyReader body(request);
    const qint64 collection = body.integer(QStringLiteral("collection"));
    const QString name = body.name(QStringLiteral("name")).trimmed();
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    // Asked first, so that the answer tells nothing of the faces a closed collection holds.
    if (CollectionLocks::isClosed(catalog, collection))
        return CollectionLocks::lockedReply();
    // Only photos directly in the collection count, not those of collections below it, and the
    // UPDATE in the write uses the same condition. Without a face to move, the split would create
    // a person with nothing to hold.
    const qint64 inCollection = catalog.scalar(QStringLiteral(
        "SELECT COUNT(*) FROM faces fa JOIN files f ON f.id = fa.file_id WHERE fa.person_id = ? AND f.collection_id = ?"),
        {*id, collection}).toLongLong();
    if (inCollection == 0)
        return Reply::error(QStringLiteral("the person has no faces in collection %1").arg(collection), 400);
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
        // Selecting from the old person's row gives the new one the same kind, which must match
        // because faces are compared within one kind.
        catalog.run(QStringLiteral("INSERT INTO persons (id, name, kind) SELECT ") + IdMarks::next(QStringLiteral("persons"))
                        + QStringLiteral(", ?, kind FROM persons WHERE id = ?"),
                    {name, *id});
        // Must be read before any other INSERT on this connection, which would change the value.
        // Only now is the new id known, which is why the touch for it is made inside the write.
        const qint64 created = catalog.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        request.touch(Touches::of(Touches::Kind::person, created).add(Touches::Kind::collection, collection));
        // Of 10 faces with 4 in the collection, 4 move to the new person and 6 stay with the old
        // one.
        catalog.run(QStringLiteral("UPDATE faces SET person_id = ? WHERE person_id = ?"
                                   " AND file_id IN (SELECT id FROM files WHERE collection_id = ?)"),
                    {created, *id, collection});
        // If all the faces were in the collection, the old person is now left with none, hence
        // this call. Its failure gives the empty optional instead of a reply.
        if (!FaceCatalog(catalog).removeFaceless())
            return std::nullopt;
        return Reply::json(QJsonObject{{QStringLiteral("person"), created}});
    });
}

Reply rename(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    BodyReader body(request);
    const QString name = body.name(QStringLiteral("name"));
    if (!body.ok())
        return body.reply();
    // Other_Control takes in tabs and line breaks. An empty name passes this loop and skips the
    // clash check, so it clears the person's name.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return Reply::error(QStringLiteral("a name must not hold control characters"), 400);
    }
    Catalog &catalog = *context.catalog;
    if (!name.isEmpty()) {
        // Only a person the list of persons shows (one with a face) holds its name: the application
        // merges that one in before it renames, and the user can see and change it. A name kept by a
        // person without faces (waiting for its photos to come back from the Trash) blocks nothing,
        // and one known only inside a closed collection is not in the catalog meanwhile.
        const QVariant clash = catalog.scalar(
            QStringLiteral("SELECT p.id FROM persons p WHERE p.name = ? COLLATE NOCASE AND p.id <> ?"
                           " AND EXISTS (SELECT 1 FROM faces fa JOIN files f ON f.id = fa.file_id WHERE fa.person_id = p.id) LIMIT 1"),
            {name, *id});
        // The query leaves out the person itself, so "anna" can be changed to "Anna" without a
        // clash with its own row. Another person named "ANNA" who has a face does clash, as NOCASE
        // ignores the case of ASCII letters.
        if (clash.isValid())
            return Reply::error(QStringLiteral("another person is already named \"%1\"").arg(name), 409);
    }
    return SaveReply::write(catalog, request.writeKey, [&] {
        catalog.run(QStringLiteral("UPDATE persons SET name = ? WHERE id = ?"), {name, *id});
        return catalog.ok();
    });
}

Reply remove(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    Catalog &catalog = *context.catalog;
    // The faces a closed collection holds rest sealed with it: the person comes back with them when
    // it is opened.
    return SaveReply::write(catalog, request.writeKey, [&] {
        // Faces go first, because the person's row is deleted only when no face refers to it. In
        // the other order a person with faces would keep its row. The result of dropPerson decides
        // whether the write succeeded.
        catalog.run(QStringLiteral("DELETE FROM faces WHERE person_id = ?"), {*id});
        catalog.run(QStringLiteral("DELETE FROM persons WHERE id = ? AND NOT EXISTS (SELECT 1 FROM faces WHERE person_id = ?)"),
                    {*id, *id});
        // The faces of its photos in the Trash go as well: they never come back to a person deleted.
        return RemovedPhotos::dropPerson(catalog, *id);
    });
}

Reply merge(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    BodyReader body(request);
    const qint64 from = body.integer(QStringLiteral("from"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    // from comes out of the body, so it needs its own check: pathPerson has vouched only for the
    // id in the path.
    if (!FaceCatalog(catalog).personExists(from))
        return personNotFound(from);
    request.touch(Touches::of(Touches::Kind::person, from));
    if (from == *id)
        return Reply::error(QStringLiteral("a person cannot be merged into itself"), 400);
    return SaveReply::write(catalog, request.writeKey, [&] {
        // The name is taken over before the merge, while the row of from is still there to be
        // read. If person 4 has no name and 9 is "Anna", 4 becomes "Anna"; if 4 is already "Ann",
        // the UPDATE matches no row and "Anna" is not carried over.
        FaceCatalog faces(catalog);
        // The person that stays keeps its name, or takes the other's when it has none.
        catalog.run(QStringLiteral("UPDATE persons SET name = (SELECT name FROM persons WHERE id = ?) WHERE id = ? AND name = ''"),
                    {from, *id});
        return faces.merge(*id, from);
    });
}

Reply dismiss(const Request &request, EngineContext &context)
{
    Reply bad = Reply::error(QString());
    const auto id = pathPerson(request, context, &bad);
    if (!id)
        return bad;
    request.touch(Touches::of(Touches::Kind::person, *id));
    BodyReader body(request);
    const qint64 other = body.integer(QStringLiteral("other"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    if (!FaceCatalog(catalog).personExists(other))
        return personNotFound(other);
    request.touch(Touches::of(Touches::Kind::person, other));
    if (other == *id)
        return Reply::error(QStringLiteral("a person cannot be dismissed from itself"), 400);
    return SaveReply::write(catalog, request.writeKey, [&] {
        // One row serves both directions, because nearPersons looks for the id in either column.
        // OR IGNORE lets a pair the table already holds be dismissed again without an error.
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO dismissed_persons (person_id, other_id) VALUES (?, ?)"), {*id, other});
        return catalog.ok();
    });
}

Reply facesStatus(const Request &, EngineContext &context)
{
    Catalog &catalog = *context.catalog;
    // Faces are counted through a join, so one whose photo has no row in files is left out.
    // scanned turns true with the first row of face_scanned: it says that a scan has left a mark,
    // not that all photos are done.
    return Reply::json(QJsonObject{
        {QStringLiteral("faces"), catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM faces fa JOIN files f ON f.id = fa.file_id"))
                                      .toLongLong()},
        {QStringLiteral("scanned"), catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM face_scanned")).toLongLong() > 0},
        // The test switch fails every face job while still claiming recognition, so that tests reach
        // the application's fallback to its own scan.
        {QStringLiteral("engine_recognition"),
         !qEnvironmentVariableIsEmpty("KORIMBEL_STANDIN_NO_FACES") || FaceDetector::modelsAvailable()},
    });
}

Reply faceScan(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    // A missing list and an empty one reach the job alike, as an empty list.
    const QList<qint64> fileIds = body.optionalIntegerList(QStringLiteral("file_ids")).value_or(QList<qint64>());
    if (!body.ok())
        return body.reply();
    const QString catalogFile = context.library.catalogFile();
    const QString previewDir = context.library.previewDir();
    const std::shared_ptr<const LockKeys> keys = context.keys;
    // The job's function can outlive this request, so all it needs is captured by value. keys is a
    // shared pointer, which keeps that set of keys alive for as long as the job holds it. As in
    // consolidate, the path is passed and not the open catalog.
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("faces"), QStringLiteral("Scan faces"), [catalogFile, previewDir, keys, fileIds](JobControl &control) {
            return FaceScanJob::run(catalogFile, previewDir, keys, fileIds, control);
        });
    });
}

bool isFiniteNumber(const QJsonValue &value, double *out)
{
    // Only real JSON numbers pass: the text "0.5" and null both fail isDouble. On failure *out
    // keeps its former value.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return false;
    *out = value.toDouble();
    return true;
}

// The payload's groups, or the reason it is refused.
std::optional<QList<FaceCatalog::Group>> readGroups(const QJsonArray &people, const QSet<qint64> &knownFiles, QString *error)
{
    // Stops at the first error, so the caller gets all groups or none. Values of the wrong JSON
    // type become empty ones through toObject, toArray and toString, and then fail the checks on
    // kind, faces or bbox. Error texts name the spot, counted from 0, such as
    // "people"[0]."faces"[2].
    QList<FaceCatalog::Group> groups;
    for (qsizetype g = 0; g < people.size(); ++g) {
        const QString where = QStringLiteral("\"people\"[%1]").arg(g);
        const QJsonObject group = people.at(g).toObject();
        const QString kind = group.value(QStringLiteral("kind")).toString();
        if (kind != u"human" && kind != u"pet") {
            *error = where + QStringLiteral(": \"kind\" must be \"human\" or \"pet\"");
            return std::nullopt;
        }
        const QJsonArray faces = group.value(QStringLiteral("faces")).toArray();
        if (faces.isEmpty()) {
            *error = where + QStringLiteral(": \"faces\" must hold at least one face");
            return std::nullopt;
        }
        qint64 cover = -1;
        // faces is known not to be empty here, so index 0 at least exists. With 3 faces, 0 to 2
        // pass and 3 is refused.
        if (!BodyReader::isInteger(group.value(QStringLiteral("cover")), &cover) || cover < 0 || cover >= faces.size()) {
            *error = where + QStringLiteral(": \"cover\" must be an index into \"faces\"");
            return std::nullopt;
        }
        FaceCatalog::Group parsed{kind, {}};
        for (qsizetype f = 0; f < faces.size(); ++f) {
            const QString at = where + QStringLiteral(".\"faces\"[%1]").arg(f);
            const QJsonObject face = faces.at(f).toObject();
            FaceCatalog::NewFace row;
            // isInteger fills row.fileId, so it must stand before the lookup that uses it.
            if (!BodyReader::isInteger(face.value(QStringLiteral("file_id")), &row.fileId) || !knownFiles.contains(row.fileId)) {
                *error = at + QStringLiteral(": \"file_id\" must name a photo of the library");
                return std::nullopt;
            }
            if (face.value(QStringLiteral("kind")).toString() != kind) {
                *error = at + QStringLiteral(": \"kind\" must be the group's kind");
                return std::nullopt;
            }
            const QJsonArray box = face.value(QStringLiteral("bbox")).toArray();
            double values[4] = {};
            bool boxOk = box.size() == 4;
            // Does not start unless there are exactly 4 entries, and ends at the first bad one.
            // The bounds themselves pass, so [0, 0, 1, 1] is a valid box; the order is x, y,
            // width, height.
            for (int i = 0; boxOk && i < 4; ++i)
                boxOk = isFiniteNumber(box.at(i), &values[i]) && values[i] >= 0 && values[i] <= 1;
            if (!boxOk) {
                *error = at + QStringLiteral(": \"bbox\" must be 4 numbers from 0 to 1");
                return std::nullopt;
            }
            row.x = values[0], row.y = values[1], row.w = values[2], row.h = values[3];
            if (!isFiniteNumber(face.value(QStringLiteral("quality")), &row.quality)) {
                *error = at + QStringLiteral(": \"quality\" must be a number");
                return std::nullopt;
            }
            const QJsonValue embedding = face.value(QStringLiteral("embedding"));
            const auto decoded = QByteArray::fromBase64Encoding(embedding.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            // isString is needed because a missing embedding turns into an empty text, which
            // decodes without error to 0 bytes and would pass the other two tests. A float takes 4
            // bytes, so 512 bytes are 128 floats, while 510 are refused. Characters outside
            // Latin-1 become "?" in toLatin1, which is not base64 and so stops the decoding.
            if (!embedding.isString() || !decoded || decoded.decoded.size() % 4 != 0) {
                *error = at + QStringLiteral(": \"embedding\" must be base64 of 32-bit floats");
                return std::nullopt;
            }
            // The limit is kept in bytes, while the message gives it in floats, hence the division
            // by 4.
            if (decoded.decoded.size() > FaceCatalog::maxEmbeddingBytes) {
                *error = at + QStringLiteral(": \"embedding\" may hold at most %1 floats").arg(FaceCatalog::maxEmbeddingBytes / 4);
                return std::nullopt;
            }
            row.embedding = decoded.decoded;
            parsed.faces.append(row);
        }
        groups.append(parsed);
    }
    return groups;
}

Reply faceImport(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QJsonArray people = body.array(QStringLiteral("people"));
    const auto collection = body.optionalInteger(QStringLiteral("collection"));
    const auto fileIds = body.optionalIntegerList(QStringLiteral("file_ids"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    QSet<qint64> knownFiles;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM files"));
    while (rows.next())
        knownFiles.insert(rows.value(0).toLongLong());
    QString error;
    // The whole payload is judged before the write begins, so one bad face at its end leaves the
    // stored faces as they were. knownFiles is read once and serves both this check and the filter
    // on file_ids.
    const auto groups = readGroups(people, knownFiles, &error);
    if (!groups)
        return Reply::error(error, 400);
    if (collection && *collection > 0 && CollectionLocks::isClosed(catalog, *collection))
        return CollectionLocks::lockedReply();
    // The photos whose faces this import replaces: the list, else the collection, else all.
    QList<qint64> scope;
    // An empty list counts as none given. Unknown ids and repeats are dropped without an error:
    // [5, 5, 99] with 99 unknown gives [5]. If nothing remains, the scope stays empty and does not
    // fall back to the collection or the library.
    if (fileIds && !fileIds->isEmpty()) {
        for (qint64 id : *fileIds)
            if (knownFiles.contains(id) && !scope.contains(id))
                scope.append(id);
    } else {
        // WHERE 1 is true for every row and lets the collection's condition follow with AND. The
        // single bound value fills the placeholder that subtreeSql brings along.
        QString sql = QStringLiteral("SELECT f.id FROM files f WHERE 1");
        QVariantList values;
        // A collection's photos are those of its whole subtree, as its photo list gives them.
        if (collection && *collection > 0) {
            sql += QStringLiteral(" AND f.collection_id IN (") + NamedTree::collections().subtreeSql() + u')';
            values.append(*collection);
        }
        QSqlQuery files = catalog.run(sql, values);
        while (files.next())
            scope.append(files.value(0).toLongLong());
    }
    request.touch(Touches::of(Touches::Kind::photo, scope).add(Touches::Kind::collection, collection.value_or(0)));
    return SaveReply::write(catalog, request.writeKey, [&] { return FaceCatalog(catalog).import(scope, *groups); });
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/persons"), context.bind(persons));
    router.add("GET", QStringLiteral("api/persons/proposals"), context.bind(proposals));
    router.add("POST", QStringLiteral("api/persons/consolidate"), context.bind(consolidate));
    router.add("GET", QStringLiteral("api/persons/<id>/photos"), context.bind(photos));
    router.add("GET", QStringLiteral("api/persons/<id>/suggestions"), context.bind(suggestions));
    // The handlers bound with bindJudged look into the catalog to decide on a refusal before they
    // write to it. Those bound with bind either only read, or hand their work to a task or a job.
    router.add("POST", QStringLiteral("api/persons/<id>/split"), context.bindJudged(split));
    router.add("PUT", QStringLiteral("api/persons/<id>"), context.bindJudged(rename));
    router.add("DELETE", QStringLiteral("api/persons/<id>"), context.bindJudged(remove));
    router.add("POST", QStringLiteral("api/persons/<id>/merge"), context.bindJudged(merge));
    router.add("POST", QStringLiteral("api/persons/<id>/dismiss"), context.bindJudged(dismiss));
    router.add("GET", QStringLiteral("api/faces/status"), context.bind(facesStatus));
    router.add("POST", QStringLiteral("api/faces/scan"), context.bind(faceScan));
    router.add("POST", QStringLiteral("api/faces/import"), context.bindJudged(faceImport));
}

} // namespace PersonRoutes
