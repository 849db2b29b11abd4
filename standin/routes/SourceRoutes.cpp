/*
 * Queues folder imports and re-reads of photo files, counts sidecar files, and stores and lists
 * the source references of photos. The handlers that queue work check the whole request first,
 * including whether a closed protected collection covers a path, and then hand the job over
 * together with the rows it concerns. Each job carries a small JSON record, from which the
 * resumers set in registerOn rebuild it after an interruption. The keys written by addSource and
 * reindex must therefore match those the resumers read.
 */
#include "routes/SourceRoutes.h"

#include "catalog/Catalog.h"
#include "catalog/NamedTree.h"
#include "catalog/SaveReply.h"
#include "catalog/TouchedRows.h"
#include "disk/DiskFile.h"
#include "disk/RealPath.h"
#include "files/FolderImport.h"
#include "files/MovedFiles.h"
#include "http/BodyReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/CollectionLocks.h"
#include "protection/ProtectedPaths.h"
#include "routes/EngineContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

namespace SourceRoutes {
namespace {

// What an import or a reading of files again is about (TouchedRows): the collection named, the one
// made from the folder before (under any spelling) and the protected collection covering it.
Touches folderTouches(Catalog &catalog, const QString &folder, std::optional<qint64> collection = std::nullopt)
{
    // When no collection is named, as in the calls from reindex, this first entry carries the id
    // 0.
    Touches touches = Touches::of(Touches::Kind::collection, collection.value_or(0));
    RealFolders real;
    // Both sides are compared in resolved form. If /pics links to /data/pics, a collection stored
    // as /pics/trip is found for the folder /data/pics/trip, which comparing the texts would miss.
    const QString realFolder = real.of(folder);
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, dir_path FROM collections WHERE dir_path <> ''"));
    while (rows.next()) {
        if (real.of(rows.value(1).toString()) == realFolder)
            touches.add(Touches::Kind::collection, rows.value(0).toLongLong());
    }
    // Ends the SELECT before the same catalog is read again for the protected paths.
    rows.finish();
    // The covering collection is added whether it is open or closed; refusing closed ones is up to
    // the callers.
    if (const std::optional<CollectionLocks::Protection> lock = ProtectedPaths::read(catalog).covering(realFolder))
        touches.add(Touches::Kind::collection, lock->collectionId);
    return touches;
}

Reply addSource(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString path = body.existingAbsolutePath(QStringLiteral("path"));
    body.text(QStringLiteral("purpose"));
    const std::optional<qint64> collection = body.optionalInteger(QStringLiteral("collection"));
    const bool flatten = body.optionalFlag(QStringLiteral("flatten")).value_or(false);
    const bool applyEdits = body.optionalFlag(QStringLiteral("apply_lightroom_edits")).value_or(false);
    // The fields are all read before this one test, so nothing acts on a value from a faulty body.
    if (!body.ok())
        return body.reply();
    // The path may exist and still be a file, which reindex takes and an import does not.
    if (!QFileInfo(path).isDir())
        return Reply::error(QStringLiteral("%1 is not a folder").arg(path), 400);
    // A closed collection's folder, or one within it, under any spelling: refused as reading one of
    // its files again is, and nothing of the request is kept.
    if (const std::optional<CollectionLocks::Protection> lock = ProtectedPaths::read(*context.catalog).covering(RealPath::of(path));
        lock && !lock->open)
        return CollectionLocks::lockedReply();
    const NamedTree collections = NamedTree::collections();
    if (collection && !collections.exists(*context.catalog, *collection))
        return collections.notFound(*collection);
    // New previews would be written in the clear: nothing is added to a protected collection.
    if (collection) {
        // An open protected collection is refused too, with a 409 that names the way out; a closed
        // one gets the same locked reply as a closed folder.
        if (const auto guard = CollectionLocks::ofCollection(*context.catalog, *collection))
            return guard->open ? Reply::error(QStringLiteral("Photos can't be added to a protected collection; remove its "
                                                              "protection first."),
                                              409)
                               : CollectionLocks::lockedReply();
    }

    FolderImport::Options options = context.importOptions(path);
    options.collection = collection;
    options.flatten = flatten;
    options.applyLightroomEdits = applyEdits;
    // A trailing slash would leave fileName() empty; cleaned first, /photos/Trip/ gives the label
    // the name Trip.
    const QString label = QStringLiteral("Import \u201c%1\u201d").arg(QFileInfo(QDir::cleanPath(path)).fileName());
    // Holds what the "import" resumer needs to set up the same options again. The collection is
    // added only when one was named, because the resumer takes the presence of that key as the
    // sign for it.
    QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("import")}, {QStringLiteral("path"), path},
                     {QStringLiteral("flatten"), flatten}, {QStringLiteral("apply_lightroom_edits"), applyEdits}};
    if (collection)
        resumeInfo.insert(QStringLiteral("collection"), *collection);
    // The outer lambda may refer to locals of this call, but the job's own lambda copies the
    // options, since the job can run after the handler has returned.
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("import"), label, [options](JobControl &control) { return FolderImport::run(options, control); },
                        resumeInfo);
    }, folderTouches(*context.catalog, path, collection));
}

// Walking a large folder takes long: it runs off the HTTP thread, which goes on serving.
Reply sidecarCount(const Request &request, EngineContext &)
{
    const QString path = request.queryValue(QStringLiteral("path"));
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isDir())
        return Reply::error(QStringLiteral("\"path\" must be the absolute path of an existing folder"), 400);
    return Reply::later(QtConcurrent::run([path] {
        int count = 0;
        // A file is visited once even if both patterns match it, so none is counted twice.
        QDirIterator it(path, {QStringLiteral("*.xmp"), QStringLiteral("*.XMP")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return Reply::json(QJsonObject{{QStringLiteral("count"), count}});
    }));
}

// Works in two passes: the first checks the paths and ends the request at the first one it must
// refuse, the second collects the rows concerned. One bad path thus keeps the whole list from
// being queued.
Reply reindex(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QStringList paths = body.textList(QStringLiteral("paths"));
    if (!body.ok())
        return body.reply();
    Catalog &catalog = *context.catalog;
    // Read once for the request, so the paths are all judged by the same state of the protected
    // collections.
    const ProtectedPaths guarded = ProtectedPaths::read(catalog);
    FolderSpellings spellings;
    for (const QString &path : paths) {
        if (!QFileInfo(path).isAbsolute())
            return Reply::error(QStringLiteral("\"%1\" is not an absolute path").arg(path), 400);
        const DiskFile file = DiskFile::look(QDir::cleanPath(path), &spellings);
        if (file.present() && QFileInfo(path).isDir())
            return Reply::error(QStringLiteral("%1 is a folder: a reindex reads photo files again, not folders (import a folder instead)")
                                    .arg(path),
                                400);
        if (file.gone()) {
            // A photo's file gone from disk: the photo stays, and is told missing from now on.
            const QVariant known = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {QDir::cleanPath(path)});
            if (known.isValid())
                return Reply::error(MovedFiles::markGone(catalog, known.toLongLong(), QDir::cleanPath(path)), 410);
            return Reply::error(QStringLiteral("%1 does not exist").arg(path), 400);
        }
        // One that can't be read is no gone one: the job tries it, and names it if it still can't.
        // A closed collection's files are read again only once it is opened, under any spelling:
        // known by their identity, whatever their path is now.
        const std::optional<CollectionLocks::Protection> lock = guarded.covering(RealPath::of(path));
        // A protected collection that is open lets its files through, unlike in addSource, where
        // nothing may be added to it.
        if (lock && !lock->open)
            return CollectionLocks::lockedReply();
    }
    Touches touches;
    for (const QString &path : paths) {
        // Photos are looked up under the cleaned path as well as the real one, so a file reached
        // through a link is found whichever of the two the catalog holds.
        touches.add(TouchedRows::ofPhotosAt(catalog, {QDir::cleanPath(path), RealPath::of(path)}));
        // The file's folder counts as well: for /photos/x/../trip/1.jpg that is /photos/trip, with
        // the collections made from it or covering it.
        touches.add(folderTouches(catalog, QFileInfo(QDir::cleanPath(path)).path()));
    }
    // There is no folder to import here; the files come from the list of paths.
    const FolderImport::Options options = context.importOptions(QString());
    // The job is added as "import", but this record says "reindex", the name under which
    // registerOn sets the resumer that continues the list.
    const QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("reindex")},
                           {QStringLiteral("paths"), QJsonArray::fromStringList(paths)}};
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("import"), QStringLiteral("Read %1 photos again").arg(paths.size()),
                        [options, paths](JobControl &control) { return FolderImport::reindex(options, paths, control); },
                        resumeInfo);
    }, touches);
}

Reply sourceRefs(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QJsonArray refs = body.array(QStringLiteral("refs"));
    QList<QPair<QString, QString>> pairs;
    // The whole list is checked before the first update, so a malformed entry stores none of the
    // references. The loop stops at the first fault, which becomes the answer.
    for (const QJsonValue &value : refs) {
        const QJsonObject ref = value.toObject();
        if (!value.isObject() || !ref.value(QStringLiteral("path")).isString() || !ref.value(QStringLiteral("ref")).isString()) {
            body.fail(QStringLiteral("each entry of \"refs\" must be an object with the strings \"path\" and \"ref\""));
            break;
        }
        const QString text = ref.value(QStringLiteral("ref")).toString();
        if (const QString problem = BodyReader::lengthProblem(QStringLiteral("ref"), text, BodyReader::maxTextLength);
            !problem.isEmpty()) {
            body.fail(problem);
            break;
        }
        pairs.append({QDir::cleanPath(ref.value(QStringLiteral("path")).toString()), text});
    }
    if (!body.ok())
        return body.reply();
    // Paths the catalog does not hold (a file that failed to import, a closed collection's photo)
    // are skipped, so that one bad file does not lose the references of the others.
    Catalog &catalog = *context.catalog;
    const QString shown = QStringLiteral("UPDATE files SET source_ref = ? WHERE path = ?");
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
        int updated = 0;
        for (const auto &[path, ref] : pairs) {
            QSqlQuery query = catalog.run(shown, {ref, path});
            // SQLite counts a matched row even if its value stays the same, so sending a reference
            // again still counts as updated. A path listed twice counts twice, and its last
            // reference stays.
            if (query.numRowsAffected() > 0) {
                ++updated;
                // The id is looked up only after a match, so a skipped path adds no photo to the
                // rows touched.
                request.touch(Touches::of(Touches::Kind::photo, catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {path})
                                                                    .toLongLong()));
            }
        }
        return Reply::json(QJsonObject{{QStringLiteral("updated"), updated}});
    });
}

Reply applePhotosIds(const Request &, EngineContext &context)
{
    // substr counts from 1 and "applephotos:" has 12 characters, so 13 is where the id starts:
    // "applephotos:AB12" gives "AB12". Photos sharing a reference yield one id, and rows without a
    // reference do not match.
    QSqlQuery rows = context.catalog->run(
        QStringLiteral("SELECT DISTINCT substr(source_ref, 13) FROM files WHERE source_ref LIKE 'applephotos:%' ORDER BY 1"));
    QJsonArray ids;
    while (rows.next())
        ids.append(rows.value(0).toString());
    return Reply::json(QJsonObject{{QStringLiteral("ids"), ids}});
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    // An interrupted import runs again: the photos it already added are skipped. A re-read goes
    // on with the files it had not reached.
    context.jobs->setResumer(QStringLiteral("import"), [&context](const QJsonObject &resumeInfo, qint64) {
        // Only the request's own choices come from the record; the other options are taken from
        // the context as it is when the job resumes. The resumer holds the context by reference,
        // so the context must live as long as the queue can call it.
        FolderImport::Options options = context.importOptions(resumeInfo.value(QStringLiteral("path")).toString());
        // Without this test a missing key would read as 0 and name a collection where none was
        // asked for.
        if (resumeInfo.contains(QStringLiteral("collection")))
            options.collection = resumeInfo.value(QStringLiteral("collection")).toInteger();
        options.flatten = resumeInfo.value(QStringLiteral("flatten")).toBool();
        options.applyLightroomEdits = resumeInfo.value(QStringLiteral("apply_lightroom_edits")).toBool();
        return JobQueue::Work([options](JobControl &control) { return FolderImport::run(options, control); });
    });
    context.jobs->setResumer(QStringLiteral("reindex"), [&context](const QJsonObject &resumeInfo, qint64 done) {
        // Drops the first `done` paths: with five paths and three done, the fourth and fifth
        // remain. This relies on the record keeping the order in which the job works. If all are
        // done, the list is empty.
        const QStringList paths = resumeInfo.value(QStringLiteral("paths")).toVariant().toStringList().mid(done);
        const FolderImport::Options options = context.importOptions(QString());
        return JobQueue::Work([options, paths](JobControl &control) { return FolderImport::reindex(options, paths, control); });
    });

    router.add("POST", QStringLiteral("api/sources"), context.bind(addSource));
    router.add("GET", QStringLiteral("api/sidecars"), context.bind(sidecarCount));
    router.add("POST", QStringLiteral("api/reindex"), context.bind(reindex));
    router.add("POST", QStringLiteral("api/source-refs"), context.bind(sourceRefs));
    router.add("GET", QStringLiteral("api/sources/applephotos"), context.bind(applePhotosIds));
}

} // namespace SourceRoutes
