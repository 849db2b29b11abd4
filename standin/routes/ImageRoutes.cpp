#include "routes/ImageRoutes.h"

#include "analysis/FaceCatalog.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/PhotoPages.h"
#include "catalog/SaveReply.h"
#include "catalog/Scope.h"
#include "crypto/LockCrypto.h"
#include "disk/LightroomSidecar.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/CollectionLocks.h"
#include "routes/CatalogChanges.h"
#include "routes/EngineContext.h"
#include "routes/ImageJson.h"
#include "routes/PhotoRemoval.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace ImageRoutes {
namespace {

Reply photoNotFound(qint64 id)
{
    return Reply::error(QStringLiteral("no photo with id %1").arg(id), 404);
}

// Resolves the "collection"/"album" query items into a scope; sets *reply when they are bad.
std::optional<Scope> scopeFrom(QueryReader &query, Catalog &catalog, Reply *reply)
{
    const std::optional<qint64> collection = query.optionalInteger(QStringLiteral("collection"));
    const std::optional<qint64> album = query.optionalInteger(QStringLiteral("album"));
    if (!query.ok()) {
        *reply = query.reply();
        return std::nullopt;
    }
    if (album)
        return Scope::ofAlbum(catalog, *album, reply);
    return Scope::ofCollection(catalog, collection.value_or(0), reply);
}

Reply listImages(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    const QString order = query.text(QStringLiteral("order"), QStringLiteral("name"));
    if (!PhotoPages::order(order))
        return Reply::error(QStringLiteral("unknown order \"%1\" (use name, date, date_asc, stars or sharpness)").arg(order), 400);
    const qint64 limit = query.integer(QStringLiteral("limit"), 0);
    const qint64 offset = query.integer(QStringLiteral("offset"), 0);
    if (!query.ok())
        return query.reply();
    if (limit < 0 || offset < 0)
        return Reply::error(QStringLiteral("\"limit\" and \"offset\" must not be negative"), 400);
    Reply bad;
    const std::optional<Scope> scope = scopeFrom(query, *context.catalog, &bad);
    if (!scope)
        return bad;

    // The catalog's mark as the list is read; given an earlier one, the list may answer with what
    // changed since (CatalogChanges), which a first page of a collection or all photos can.
    const QString changedSince = query.text(QStringLiteral("changed_since"));
    const bool album = query.has(QStringLiteral("album"));

    // The count is kept by the catalog; the page's ids come from the order's index, seeking where
    // the page before it ended; the records are the ones written before, or written now and kept.
    Catalog &catalog = *context.catalog;
    const std::optional<CatalogChanges::Mark> mark = CatalogChanges::now(catalog);
    QSqlQuery &counter = catalog.runPrepared(scope->count, scope->values);
    const qint64 total = counter.next() ? counter.value(0).toLongLong() : 0;
    counter.finish();
    const QString previewDir = context.library.previewDir();
    context.imageJson.validate(catalog, previewDir);
    if (const std::optional<CatalogChanges::Mark> since = CatalogChanges::Mark::parse(changedSince);
        since && mark && !album && offset == 0) {
        // More changes than photos asked for read as fast whole.
        const qint64 most = limit > 0 ? std::min(limit, CatalogChanges::mostTold) : CatalogChanges::mostTold;
        if (const std::optional<QByteArray> changes = CatalogChanges::since(catalog, *scope, *PhotoPages::order(order), *since, *mark,
                                                                            total, most, previewDir, context.imageJson))
            return Reply::bytes(*changes, "application/json");
    }
    const std::optional<QList<qint64>> ids = context.photoPages.ids(catalog, *scope, order, offset, limit);
    QByteArray page = ids ? ImageJson::list(catalog, *ids, total, previewDir, context.imageJson) : QByteArray();
    if (page.isEmpty())
        return Reply::error(QStringLiteral("cannot read the catalog: %1").arg(catalog.lastError()), 500);
    if (mark)
        page = CatalogChanges::withMark(std::move(page), *mark);
    return Reply::bytes(page, "application/json");
}

Reply oneImage(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const QJsonObject image = ImageJson::fetch(*context.catalog, id, context.library.previewDir());
    if (image.isEmpty())
        return photoNotFound(id);
    return Reply::json(image);
}

Reply stats(const Request &request, EngineContext &context)
{
    QueryReader query(request);
    Reply bad;
    const std::optional<Scope> scope = scopeFrom(query, *context.catalog, &bad);
    if (!scope)
        return bad;
    QSqlQuery row = context.catalog->run(
        QStringLiteral("SELECT COUNT(*),"
                       " COALESCE(SUM(f.user_decision = 'keep'), 0),"
                       " COALESCE(SUM(f.user_decision = 'delete'), 0),"
                       " COALESCE(SUM(f.user_decision NOT IN ('keep', 'delete') AND f.hard_reject = 1), 0),"
                       " COALESCE(SUM(f.missing <> 0), 0)"
                       " FROM files f")
            + scope->join + QStringLiteral(" WHERE ") + scope->where,
        scope->values);
    if (!row.next())
        return Reply::error(QStringLiteral("cannot read the catalog: %1").arg(context.catalog->lastError()), 500);
    const qint64 total = row.value(0).toLongLong();
    const qint64 kept = row.value(1).toLongLong();
    const qint64 rejects = row.value(2).toLongLong();
    const qint64 aiRejects = row.value(3).toLongLong();
    // Photos of the scope whose files are gone from disk: in the total, as the list shows them.
    const qint64 missing = row.value(4).toLongLong();
    return Reply::json(QJsonObject{
        {QStringLiteral("total"), total},
        {QStringLiteral("survivors"), total - rejects - aiRejects},
        {QStringLiteral("kept"), kept},
        {QStringLiteral("rejects"), rejects},
        {QStringLiteral("ai_rejects"), aiRejects},
        {QStringLiteral("missing"), missing},
    });
}

QString likePattern(const QString &word)
{
    QString escaped = word;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

Reply search(const Request &request, EngineContext &context)
{
    const QStringList words = request.queryValue(QStringLiteral("q")).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return Reply::json(QJsonObject{{QStringLiteral("count"), 0}, {QStringLiteral("images"), QJsonArray()}});
    QStringList conditions;
    QVariantList values;
    for (const QString &word : words) {
        conditions << QStringLiteral("(f.name || ' ' || f.path || ' ' || f.make || ' ' || f.model || ' ' || f.reasons || ' '"
                                     " || COALESCE(f.vlm_flags, '') || ' ' || f.description || ' ' || f.datetime_original)"
                                     " LIKE ? ESCAPE '\\'");
        values << likePattern(word);
    }
    QSqlQuery rows = context.catalog->run(QStringLiteral("SELECT ") + ImageJson::columns() + QStringLiteral(" FROM files f WHERE ")
                                              + conditions.join(QStringLiteral(" AND "))
                                              + QStringLiteral(" ORDER BY f.name COLLATE NOCASE, f.id"),
                                          values);
    return Reply::bytes(ImageJson::list(rows, context.library.previewDir()), "application/json");
}

// What an update of one photo changes beside its record.
enum class PhotoOrders { kept, changed };

// Runs one UPDATE of a photo in its own transaction and answers the stored photo, read in it; 404
// when the photo is not in the catalog as the write begins.
Reply updateImage(EngineContext &context, const Request &request, qint64 id, const QString &sql, const QVariantList &values,
                  const QString &alsoSql = QString(), PhotoOrders orders = PhotoOrders::changed)
{
    Catalog &catalog = *context.catalog;
    const QString previewDir = context.library.previewDir();
    request.touch(Touches::of(Touches::Kind::photo, id));
    QVariantList bound = values;
    bound << id;
    // The kept JSON of every other photo stays good: the statement changes this photo's row alone.
    Reply answer;
    const auto write = [&] {
        return context.imageJson.writeOnePhoto(catalog, previewDir, id, [&] {
            answer = SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
                // Asked inside the write: a close that came since the request did took the photo
                // out, and a write that changes no photo is no success.
                if (ImageJson::fetch(catalog, id, previewDir).isEmpty())
                    return photoNotFound(id);
                catalog.run(sql, bound);
                if (!alsoSql.isEmpty())
                    catalog.run(alsoSql, {id});
                // The user's marks weigh in its duplicate groups.
                DuplicateGroups::proposeAgainOf(catalog, {id});
                if (!catalog.ok())
                    return std::nullopt;
                return Reply::json(ImageJson::fetch(catalog, id, previewDir));
            });
            return answer.status == 200;
        });
    };
    // So do the ends of the pages served, unless the photo may have moved in an order.
    if (orders == PhotoOrders::kept)
        context.photoPages.writeLeavingOrders(catalog, write);
    else
        write();
    return answer;
}

Reply setDecision(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const QString decision = body.text(QStringLiteral("decision"));
    const qint64 stars = body.integer(QStringLiteral("stars"));
    if (!body.ok())
        return body.reply();
    if (decision != u"keep" && decision != u"delete" && !decision.isEmpty())
        return Reply::error(QStringLiteral("\"decision\" must be \"keep\", \"delete\" or \"\""), 400);
    if (stars < 0 || stars > 5)
        return Reply::error(QStringLiteral("\"stars\" must be 0 to 5"), 400);
    return updateImage(context, request, id, QStringLiteral("UPDATE files SET user_decision = ?, user_stars = ? WHERE id = ?"),
                       {decision, stars}, QString(), PhotoOrders::kept);
}

// Face boxes turn with the photo (fractions, origin top-left).
QString turnFaces(int step)
{
    if (step == 90)
        return QStringLiteral("UPDATE faces SET x = 1 - y - h, y = x, w = h, h = w WHERE file_id = ?");
    return QStringLiteral("UPDATE faces SET x = y, y = 1 - x - w, w = h, h = w WHERE file_id = ?");
}

Reply rotate(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const QString direction = body.text(QStringLiteral("direction"));
    if (!body.ok())
        return body.reply();
    if (direction != u"cw" && direction != u"ccw")
        return Reply::error(QStringLiteral("\"direction\" must be \"cw\" or \"ccw\""), 400);
    const int step = direction == u"cw" ? 90 : 270;
    return updateImage(context, request, id,
                       QStringLiteral("UPDATE files SET user_rotation = (user_rotation + ?) % 360,"
                                      " cache_version = cache_version + 1 WHERE id = ?"),
                       {step}, turnFaces(step));
}

Reply develop(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const bool apply = body.flag(QStringLiteral("apply"));
    if (!body.ok())
        return body.reply();
    const QVariant path = context.catalog->scalar(QStringLiteral("SELECT path FROM files WHERE id = ?"), {id});
    if (!path.isValid())
        return photoNotFound(id);
    if (apply) {
        const std::optional<LightroomSidecar> sidecar = LightroomSidecar::read(path.toString());
        if (!sidecar || !sidecar->hasDevelopEdits())
            return Reply::error(QStringLiteral("this photo has no Lightroom edits to apply"), 409);
    }
    // A new cache version gives the previews new addresses; the old renderings go.
    Reply reply = updateImage(context, request, id,
                              QStringLiteral("UPDATE files SET cache_version = cache_version + (edits_applied != ?),"
                                             " edits_applied = ? WHERE id = ?"),
                              {apply ? 1 : 0, apply ? 1 : 0}, QString(), PhotoOrders::kept);
    context.cache.removeThumbnails(id);
    return reply;
}

// An RFC 3339 date-time with seconds and a zone: "2024-05-17T14:30:05+02:00", "...Z".
bool isInternetDateTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"));
    return form.match(text).hasMatch() && QDateTime::fromString(text.toUpper(), Qt::ISODateWithMs).isValid();
}

// The catalog is the record of a photo's EXIF: the values are kept exactly as sent and the
// original file is never written. A later re-read of the file leaves them alone.
Reply saveExif(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    const QString make = body.keptText(QStringLiteral("make"));
    const QString model = body.keptText(QStringLiteral("model"));
    const qint64 iso = body.integer(QStringLiteral("iso"));
    const QString taken = body.keptText(QStringLiteral("datetime_original"));
    double numbers[5] = {};
    const char *numberKeys[5] = {"fnumber", "exposure_time", "focal_length", "latitude", "longitude"};
    for (int i = 0; i < 5; ++i) {
        const QString key = QLatin1String(numberKeys[i]);
        if (body.ok() && !body.object().value(key).isDouble())
            body.fail(QStringLiteral("\"%1\" is required and must be a number").arg(key));
        numbers[i] = body.object().value(key).toDouble();
    }
    if (!body.ok())
        return body.reply();
    QDateTime when;
    if (!taken.isEmpty()) {
        if (!isInternetDateTime(taken))
            return Reply::error(QStringLiteral("\"datetime_original\" must be an RFC 3339 date-time with seconds and a zone,"
                                               " or \"\""),
                                400);
        when = QDateTime::fromString(taken.toUpper(), Qt::ISODateWithMs);
    }
    const double latitude = numbers[3];
    const double longitude = numbers[4];
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return Reply::error(QStringLiteral("the position is outside the globe"), 400);
    // The form sends 0 for an empty position.
    const bool hasPosition = latitude != 0 || longitude != 0;
    const QVariant noNumber(QMetaType::fromType<double>());
    // Without a capture time the date order falls back to the file's time, as at import.
    return updateImage(context, request, id,
                       QStringLiteral("UPDATE files SET make = ?, model = ?, iso = ?, fnumber = ?, exposure_time = ?, focal_length = ?,"
                                      " datetime_original = ?, taken_at = CASE WHEN ? THEN ? ELSE mod_time / 1000000000 END,"
                                      " latitude = ?, longitude = ?, exif_edited = 1 WHERE id = ?"),
                       {make, model, iso, numbers[0], numbers[1], numbers[2], taken, when.isValid() ? 1 : 0,
                        when.isValid() ? when.toSecsSinceEpoch() : 0, hasPosition ? QVariant(latitude) : noNumber,
                        hasPosition ? QVariant(longitude) : noNumber});
}

Reply deleteImages(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("ids"));
    if (!body.ok())
        return body.reply();
    // A photo already gone is no error (the caller may send the same request again); it counts
    // as nothing deleted.
    request.touch(Touches::of(Touches::Kind::photo, ids));
    return PhotoRemoval::forget(context, ids, request.writeKey);
}

// A photo of an opened protected collection: its sealed preview (or, when that is gone, its
// original) is opened and rendered in memory; nothing of it is written to disk.
Reply renderProtected(const SecretKey &key, const QString &original, const QString &preview, int width, int rotation)
{
    const DecodeGate::Decoded decoded =
        PreviewCache::decodePicture(preview, original, PreviewCache::Seal(true, key), PreviewCache::renderingOf(width));
    if (!decoded.ok())
        return Reply::error(decoded.reason, 500);
    QString error;
    const QByteArray jpeg = PreviewCache::renderInMemory(decoded.picture, width, rotation, &error);
    if (jpeg.isEmpty())
        return Reply::error(error.isEmpty() ? QStringLiteral("the preview cannot be read") : error, 500);
    return Reply::bytes(jpeg, "image/jpeg");
}

Reply cachedPreview(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    QueryReader query(request);
    const qint64 asked = query.integer(QStringLiteral("w"), 0);
    query.integer(QStringLiteral("r"), 0); // only makes the address change with the photo
    if (!query.ok())
        return query.reply();
    QSqlQuery row = context.catalog->run(
        QStringLiteral("SELECT path, cache_path, user_rotation, edits_applied FROM files WHERE id = ?"), {id});
    if (!row.next())
        return photoNotFound(id);
    const QString original = row.value(0).toString();
    const QString preview = context.cache.previewPath(row.value(1).toString());
    // Nothing left to render from (the original moved away and no preview was kept): not found.
    if (!QFileInfo::exists(original) && (row.value(1).toString().isEmpty() || !QFileInfo::exists(preview)))
        return Reply::error(QStringLiteral("photo %1 has neither its original nor a cached preview").arg(id), 404);
    const int rotation = row.value(2).toInt();
    const bool developed = row.value(3).toInt() != 0;
    const int width = PreviewCache::normalisedWidth(asked);
    // Judged before the lock is asked: a lock that begins after this keeps the rendering off the disk.
    const PreviewCache::Seal clear = PreviewCache::Seal::clearUntilLock(context.lockEpoch);
    if (const std::optional<CollectionLocks::Protection> guard = CollectionLocks::ofPhoto(*context.catalog, id)) {
        const std::optional<SecretKey> key = guard->open ? context.keys->key(guard->collectionId) : std::nullopt;
        if (!key)
            return CollectionLocks::lockedReply();
        return Reply::later(CollectionLocks::whileOpen(
            QtConcurrent::run(context.renderPool,
                              [key = *key, original, preview, width, rotation]() -> Reply {
                                  return renderProtected(key, original, preview, width, rotation);
                              }),
            context.keys, guard->collectionId, context.jobs));
    }
    const PreviewCache cache = context.cache;
    QFuture<Reply> rendered = QtConcurrent::run(context.renderPool, [cache, id, original, preview, width, rotation, developed, clear]() -> Reply {
        QString error;
        PreviewCache::Develop develop;
        if (developed) {
            if (const std::optional<LightroomSidecar> sidecar = LightroomSidecar::read(original); sidecar && sidecar->hasDevelopEdits())
                develop = {PreviewCache::lightroomKey(), [edits = *sidecar](const QImage &image) { return edits.apply(image); }};
        }
        TestHolds::reach("render-read");
        const QByteArray jpeg = cache.render(id, original, preview, width, rotation, clear, &error, develop);
        TestHolds::reach("render-done");
        if (jpeg.isEmpty())
            return Reply::error(error.isEmpty() ? QStringLiteral("the preview cannot be read") : error, 500);
        return Reply::bytes(jpeg, "image/jpeg");
    });
    // Judged clear before it was made: a lock that came meanwhile is asked about as it leaves.
    return Reply::later(CollectionLocks::whileClear(std::move(rendered), *context.catalog, id, clear, context.jobs));
}

Reply description(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const QVariant text = context.catalog->scalar(QStringLiteral("SELECT description FROM files WHERE id = ?"), {id});
    if (!text.isValid())
        return photoNotFound(id);
    return Reply::json(QJsonObject{{QStringLiteral("text"), text.toString()}});
}

// Answers a fixed reply about a photo once the path names one.
Reply aboutPhoto(const Request &request, EngineContext &context, const QJsonObject &answer)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    if (ImageJson::fetch(*context.catalog, id, context.library.previewDir()).isEmpty())
        return photoNotFound(id);
    return Reply::json(answer);
}

Reply lightroom(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const QVariant path = context.catalog->scalar(QStringLiteral("SELECT path FROM files WHERE id = ?"), {id});
    if (!path.isValid())
        return photoNotFound(id);
    const std::optional<LightroomSidecar> sidecar = LightroomSidecar::read(path.toString());
    return Reply::json(sidecar ? sidecar->info() : QJsonObject{{QStringLiteral("present"), false}});
}

Reply people(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    return aboutPhoto(request, context, QJsonObject{{QStringLiteral("persons"), FaceCatalog(*context.catalog).personsInPhoto(id)}});
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // A closed collection's photos are not in the catalog: a route about one of them answers as
    // for an id never given.
    router.add("GET", QStringLiteral("api/images"), context.bind(listImages));
    router.add("GET", QStringLiteral("api/images/<id>"), context.bind(oneImage));
    router.add("GET", QStringLiteral("api/stats"), context.bind(stats));
    router.add("GET", QStringLiteral("api/search"), context.bind(search));
    router.add("PUT", QStringLiteral("api/images/<id>/decision"), context.bindJudged(setDecision));
    router.add("POST", QStringLiteral("api/images/<id>/rotate"), context.bindJudged(rotate));
    router.add("POST", QStringLiteral("api/images/<id>/develop"), context.bindJudged(develop));
    router.add("PUT", QStringLiteral("api/images/<id>/exif"), context.bindJudged(saveExif));
    router.add("POST", QStringLiteral("api/images/delete"), context.bind(deleteImages));
    router.add("GET", QStringLiteral("api/images/<id>/cache"), context.bind(cachedPreview));
    router.add("GET", QStringLiteral("api/images/<id>/description"), context.bind(description));
    router.add("GET", QStringLiteral("api/images/<id>/lightroom"), context.bind(lightroom));
    router.add("GET", QStringLiteral("api/images/<id>/people"), context.bind(people));
}

} // namespace ImageRoutes
