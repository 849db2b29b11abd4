#include "routes/ExportRoutes.h"

#include "analysis/PassPicture.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/ExportLog.h"
#include "catalog/IdList.h"
#include "catalog/Scope.h"
#include "disk/DestinationFolder.h"
#include "disk/RealPath.h"
#include "files/PhotoExport.h"
#include "http/BodyReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/CollectionLocks.h"
#include "protection/ProtectedPaths.h"
#include "routes/EngineContext.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace ExportRoutes {
namespace {

struct Selected
{
    qint64 id;
    QString path;
    QString name;
    QString preview;
    qint64 size;
    int rotation;
    bool fromApplePhotos;
    QString digest;
    qint64 modTimeNs;
    bool missing; // marked so when its file was last looked for
};

const QString selectedFields = QStringLiteral("SELECT f.id, f.path, f.name, f.cache_path, f.size, f.user_rotation, COALESCE(f.source_ref, ''),"
                                              " f.content_hash, f.mod_time, f.missing");

void readSelected(QSqlQuery &rows, QList<Selected> *out)
{
    while (rows.next())
        out->append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString(),
                     rows.value(4).toLongLong(), rows.value(5).toInt(), rows.value(6).toString().startsWith(QStringLiteral("applephotos:")),
                     rows.value(7).toString(), rows.value(8).toLongLong(), rows.value(9).toBool()});
}

// The photo as the catalog holds it now; none when it is gone.
std::optional<Selected> selectOne(Catalog &catalog, qint64 id)
{
    QList<Selected> found;
    QSqlQuery rows = catalog.run(selectedFields + QStringLiteral(" FROM files f WHERE f.id = ?"), {id});
    readSelected(rows, &found);
    return found.isEmpty() ? std::nullopt : std::optional<Selected>(found.constFirst());
}

// The photos named by "file_ids", else those of "collection" (0 or less: the library),
// else every photo. Sets *bad when an id is unknown.
QList<Selected> select(BodyReader &body, Catalog &catalog, Reply *bad)
{
    const std::optional<qint64> collection = body.optionalInteger(QStringLiteral("collection"));
    const std::optional<QList<qint64>> ids = body.optionalIntegerList(QStringLiteral("file_ids"));
    if (!body.ok()) {
        *bad = body.reply();
        return {};
    }
    const QString columns = selectedFields + QStringLiteral(" FROM files f");
    QList<Selected> result;
    if (ids && !ids->isEmpty()) {
        const QString listed = IdList::json(*ids);
        if (const std::optional<qint64> unknown = IdList::firstMissingPhoto(catalog, listed)) {
            *bad = Reply::error(QStringLiteral("no photo with id %1").arg(*unknown), 404);
            return {};
        }
        // In the order given, a repeated id as often as it is given.
        QSqlQuery rows = catalog.run(selectedFields + IdList::listedFiles() + QStringLiteral(" ORDER BY j.key"), {listed});
        readSelected(rows, &result);
        return result;
    }
    const std::optional<Scope> scope = Scope::ofCollection(catalog, collection.value_or(0), bad);
    if (!scope)
        return {};
    QSqlQuery rows = catalog.run(columns + QStringLiteral(" WHERE ") + scope->where + QStringLiteral(" ORDER BY f.name COLLATE NOCASE, f.id"),
                                 scope->values);
    readSelected(rows, &result);
    return result;
}

// The drive each export destination was on when it was last asked for, kept by its path: a folder
// asked for again while its drive is away is its bare mount point.
const QString exportDrivesKey = QStringLiteral("export_drives");

std::optional<DestinationFolder::Drive> notedDrive(Catalog &catalog, const QString &dest)
{
    const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {exportDrivesKey});
    const QJsonObject noted = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    return DestinationFolder::Drive::fromJson(noted.value(QDir::cleanPath(dest)));
}

bool noteDrive(Catalog &catalog, const QString &dest, const DestinationFolder::Drive &drive)
{
    return catalog.write([&] {
        const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {exportDrivesKey});
        QJsonObject noted = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
        noted.insert(QDir::cleanPath(dest), drive.toJson());
        catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
                    {exportDrivesKey, QString::fromUtf8(QJsonDocument(noted).toJson(QJsonDocument::Compact))});
        return catalog.ok();
    });
}

// What each item of the list is kept as, to be continued after an interruption: its photo's id and
// turn alone. A resumed export asks the lock rule again and reads where the photo is then, and the
// job names no file (TouchedRows).
QJsonArray itemsJson(const QList<PhotoExport::Item> &items)
{
    QJsonArray list;
    for (const PhotoExport::Item &item : items)
        list.append(QJsonObject{{QStringLiteral("id"), item.fileId}, {QStringLiteral("rotation"), item.rotation}});
    return list;
}

// The export job: the lock rule is asked for each photo as the job comes to it, so that a collection
// closed while it runs has nothing more of it written out, and a preview sealed meanwhile goes
// out from its original. What it does with each photo is kept under its run (ExportLog).
JobOutcome exportPhotos(const QString &catalogFile, const std::shared_ptr<const LockEpoch> &epoch,
                        const QList<PhotoExport::Item> &items, const QString &dest,
                        const std::optional<DestinationFolder::Drive> &drive, const QString &format, int quality,
                        JobControl &control, const QString &run)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    ExportLog log(catalog, run, QDir::cleanPath(dest));
    const auto gate = [&catalog](PhotoExport::Item &item) {
        if (item.fileId <= 0)
            return true;
        const PassPicture::Access access = PassPicture::access(catalog, item.fileId);
        if (access.leftOut)
            return false;
        if (access.guarded && !item.original.isEmpty())
            item.path = item.original;
        return true;
    };
    // Asked again as the file is made: a collection closed since the photo was read has nothing of
    // it written, and a close waits for a file under way (LockEpoch).
    const auto writeRule = [&catalog, &epoch](const PhotoExport::Item &item, const std::function<void()> &write) {
        if (item.fileId <= 0) {
            write();
            return true;
        }
        const quint64 judgedAt = epoch->closedNow();
        if (!CollectionLocks::isShown(catalog, item.fileId))
            return false;
        TestHolds::reach("export-write");
        return epoch->writeIfNoneClosedSince(judgedAt, write);
    };
    return PhotoExport::run(items, dest, drive, format, quality, control, gate, {}, writeRule, &log);
}

// What an export reads for a photo: its original, or its preview for "cache" unless a lock sealed it
// (its photos go out from their originals).
PhotoExport::Item exportItem(EngineContext &context, const Selected &photo, const QString &format)
{
    const bool sealed = CollectionLocks::ofPhoto(*context.catalog, photo.id).has_value();
    const QString source = format == u"cache" && !sealed ? context.cache.previewPath(photo.preview) : photo.path;
    return {source, photo.rotation, photo.name, photo.id, photo.path, photo.digest, photo.size, photo.modTimeNs};
}

Reply startExport(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString dest = body.text(QStringLiteral("dest"));
    const QString format = body.text(QStringLiteral("format"));
    const qint64 quality = body.integer(QStringLiteral("quality"));
    if (!body.ok())
        return body.reply();
    const QString problem = PhotoExport::destinationProblem(dest);
    if (!problem.isEmpty())
        return Reply::error(problem, 400);
    if (!PhotoExport::isFormat(format))
        return Reply::error(QStringLiteral("unknown format \"%1\" (use original, cache, jpeg, png or tiff)").arg(format), 400);
    if (quality < 0 || quality > 100)
        return Reply::error(QStringLiteral("\"quality\" must be 0 to 100"), 400);
    Reply bad;
    const QList<Selected> photos = select(body, *context.catalog, &bad);
    if (!body.ok() || bad.status != 200)
        return bad;
    // The drive the folder is on as it is chosen: the job, which may start later or be resumed
    // after a restart, writes there only while it is still that drive.
    const std::optional<DestinationFolder::Drive> drive = DestinationFolder::driveOf(dest);
    if (!drive)
        return Reply::error(QStringLiteral("%1 is not a folder").arg(dest), 400);
    // Checked as the user asks, not only once the job runs: a drive away now is refused at once.
    if (const QString refused = DestinationFolder::refusalNow(dest, notedDrive(*context.catalog, dest), false); !refused.isEmpty())
        return Reply::error(QStringLiteral("Couldn't export to %1: %2").arg(dest, refused), 400);
    if (!noteDrive(*context.catalog, dest, *drive))
        return Reply::error(QStringLiteral("cannot write to the catalog: %1").arg(context.catalog->lastError()), 500);
    QList<PhotoExport::Item> items;
    qsizetype onDisk = 0;
    for (const Selected &photo : photos) {
        items.append(exportItem(context, photo, format));
        onDisk += photo.missing ? 0 : 1;
    }
    // The run names what the export does with each photo, and stays with its resumes.
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("export")}, {QStringLiteral("dest"), dest},
                                 {QStringLiteral("drive"), drive->toJson()},          {QStringLiteral("format"), format},
                                 {QStringLiteral("quality"), quality},                {QStringLiteral("items"), itemsJson(items)},
                                 {QStringLiteral("run"), run}};
    const QString catalogFile = context.library.catalogFile();
    const std::shared_ptr<const LockEpoch> epoch = context.lockEpoch;
    // The photos known to be missing from disk are not counted among those to export.
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("export"), QStringLiteral("Export %1 photos").arg(onDisk),
                        [catalogFile, epoch, items, dest, drive, format, quality, run](JobControl &control) {
                            return exportPhotos(catalogFile, epoch, items, dest, drive, format, int(quality), control, run);
                        },
                        resumeInfo);
    });
}

Reply estimate(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    if (!body.ok())
        return body.reply();
    Reply bad;
    const QList<Selected> photos = select(body, *context.catalog, &bad);
    if (bad.status != 200)
        return bad;
    qint64 originals = 0;
    qint64 cache = 0;
    int cloud = 0;
    for (const Selected &photo : photos) {
        originals += photo.size;
        cache += QFileInfo(context.cache.previewPath(photo.preview)).size();
        cloud += photo.fromApplePhotos ? 1 : 0;
    }
    return Reply::json(QJsonObject{
        {QStringLiteral("count"), photos.size()},
        {QStringLiteral("original_bytes"), originals},
        {QStringLiteral("cache_bytes"), cache},
        {QStringLiteral("cloud_count"), cloud},
    });
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // An interrupted export goes on with the photos it had not done, from what its run kept of each
    // (one kept before runs were only skips the photos its progress counted). Every start closes the
    // locks: what a closed collection hides now, by id or by path, is left out.
    context.jobs->setResumer(QStringLiteral("export"), [&context](const QJsonObject &resumeInfo, qint64 done) {
        Catalog &catalog = *context.catalog;
        const ProtectedPaths guarded = ProtectedPaths::read(catalog);
        QString run = resumeInfo.value(QStringLiteral("run")).toString();
        const qsizetype first = run.isEmpty() ? std::max<qint64>(done, 0) : 0;
        if (run.isEmpty())
            run = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<PhotoExport::Item> items;
        const QJsonArray stored = resumeInfo.value(QStringLiteral("items")).toArray();
        const QString format = resumeInfo.value(QStringLiteral("format")).toString();
        for (qsizetype i = first; i < stored.size(); ++i) {
            if (stored.at(i).isObject()) {
                // Where the photo is now; one no longer there, or hidden now, keeps its place in the list.
                const qint64 id = stored.at(i)[QStringLiteral("id")].toInteger();
                const std::optional<Selected> photo = selectOne(catalog, id);
                PhotoExport::Item item = photo ? exportItem(context, *photo, format) : PhotoExport::Item{};
                item.fileId = id;
                item.rotation = int(stored.at(i)[QStringLiteral("rotation")].toInteger());
                item.hidden = !photo || !CollectionLocks::isShown(catalog, id) || guarded.hides(RealPath::of(photo->path));
                items.append(item);
                continue;
            }
            // An export kept by an engine before exports kept only ids.
            const QJsonArray item = stored.at(i).toArray();
            const QString path = item.at(0).toString();
            const bool hidden =
                (item.size() > 3 && !CollectionLocks::isShown(catalog, item.at(3).toInteger())) || guarded.hides(RealPath::of(path));
            items.append({path, int(item.at(1).toInteger()), item.at(2).toString(), item.at(3).toInteger(), item.at(4).toString(),
                          item.at(5).toString(), item.at(6).toInteger(), item.at(7).toInteger(), hidden});
        }
        const QString dest = resumeInfo.value(QStringLiteral("dest")).toString();
        // An export kept by an engine that did not note the drive is compared with nothing.
        const std::optional<DestinationFolder::Drive> drive = DestinationFolder::Drive::fromJson(resumeInfo.value(QStringLiteral("drive")));
        const int quality = int(resumeInfo.value(QStringLiteral("quality")).toInteger());
        const QString catalogFile = context.library.catalogFile();
        const std::shared_ptr<const LockEpoch> epoch = context.lockEpoch;
        return JobQueue::Work([catalogFile, epoch, items, dest, drive, format, quality, run](JobControl &control) {
            return exportPhotos(catalogFile, epoch, items, dest, drive, format, quality, control, run);
        });
    });

    router.add("POST", QStringLiteral("api/export"), context.bind(startExport));
    // Sent as a POST for its body; it reads only.
    router.add("POST", QStringLiteral("api/export/estimate"), context.bind(estimate), Router::Repeat::harmless);
}

} // namespace ExportRoutes
