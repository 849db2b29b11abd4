/*
 * Serves reading and storing the settings, measuring disk use, describing the machine and copying
 * the whole library to a new folder. registerOn ties a handler to each route, and the handlers
 * share state through the EngineContext. A settings write passes all its checks before anything is
 * stored, and a change to the rating checks also queues a rating job. The folder walk for disk use
 * and the copying of a library run on worker threads through Reply::later; they take copied values
 * along instead of the request or the context.
 */
#include "routes/SettingsRoutes.h"

#include "analysis/RatePass.h"
#include "catalog/Catalog.h"
#include "catalog/SaveReply.h"
#include "disk/FileIdentity.h"
#include "disk/RealPath.h"
#include "files/DatabaseBackups.h"
#include "http/BodyReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "protection/SealedCopy.h"
#include "routes/EngineContext.h"
#include "routes/SettingsDocument.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace SettingsRoutes {
namespace {

// Adds up the sizes of the files at any depth, hidden ones included. Linked folders are not
// entered, and a missing folder gives 0.
qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Takes the first line that starts with the key and returns the trimmed text after its first
// colon: "MemTotal:  16314220 kB" gives "16314220 kB". The result is empty when the file can't be
// opened, no line matches or the matching line has no colon.
QString firstLineValue(const QString &file, const QString &key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Files under /proc report a size of 0, so atEnd() holds before anything is read: read it whole.
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (const QByteArray &bytes : lines) {
        const QString line = QString::fromUtf8(bytes);
        if (line.startsWith(key)) {
            const qsizetype colon = line.indexOf(u':');
            return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// The automatic rating follows the checks: every photo is rated again with the new ones.
void startRatePass(EngineContext &context, const QualityScores::Checks &checks)
{
    // The job can outlive this call, so it gets copies of the paths and a share in the keys, not a
    // reference to the context.
    const QString catalogFile = context.library.catalogFile();
    const QString previewDir = context.library.previewDir();
    const std::shared_ptr<const LockKeys> keys = context.keys;
    context.jobs->add(QStringLiteral("rate"), QStringLiteral("Rate photos again"),
                      [catalogFile, previewDir, keys, checks](JobControl &control) {
                          return RatePass::run(catalogFile, previewDir, keys, checks, control);
                      });
}

Reply getSettings(const Request &, EngineContext &context)
{
    return Reply::json(SettingsDocument::load(*context.catalog, context.libraryName()));
}

Reply putSettings(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    if (!body.ok())
        return body.reply();
    // Read once, so that the checks, the save and the comparison of the rating checks all work
    // against the same old document.
    const QJsonObject current = SettingsDocument::load(*context.catalog, context.libraryName());
    if (const QString problem = SettingsDocument::validate(body.object(), current); !problem.isEmpty())
        return Reply::error(problem, 400);
    if (const QString problem = DatabaseBackups::problem(body.object(), current); !problem.isEmpty())
        return Reply::error(problem, 400);
    if (const QString problem = DatabaseBackups::driveProblem(*context.catalog, body.object(), current); !problem.isEmpty())
        return Reply::error(problem, 400);
    // The document, the rating pass its checks ask for and the answer in one write.
    QJsonObject stored;
    const Reply answer = SaveReply::answer(*context.catalog, request.writeKey, [&]() -> std::optional<Reply> {
        // The drive is noted only after the document is saved; if either step fails, no reply is
        // returned and no rating pass is queued.
        if (!SettingsDocument::save(*context.catalog, current, body.object(), &stored)
            || !DatabaseBackups::noteChosenDrive(*context.catalog, body.object(), current))
            return std::nullopt;
        // JSON values compare by content, so saving unchanged checks does not rate the photos
        // again.
        if (stored.value(QStringLiteral("checks")) != current.value(QStringLiteral("checks")))
            startRatePass(context, SettingsDocument::checks(stored));
        return Reply::json(stored);
    });
    if (answer.status == 200 && context.backups)
        context.backups->configure(stored);
    return answer;
}

Reply usage(const Request &, EngineContext &context)
{
    const QString db = context.library.catalogFile();
    // SUM over an empty table is NULL, which COALESCE turns into 0. An aggregate without GROUP BY
    // gives one row even then. The query runs before the hand-over, so the worker needs two
    // numbers and no catalog.
    QSqlQuery row = context.catalog->run(QStringLiteral("SELECT COALESCE(SUM(size), 0), COUNT(*) FROM files"));
    row.next();
    const qint64 originalBytes = row.value(0).toLongLong();
    const qint64 originalCount = row.value(1).toLongLong();
    // The cache holds a file per preview and rendering: it is measured off the HTTP thread.
    const QString cacheDir = context.library.cacheDir();
    return Reply::later(QtConcurrent::run([db, cacheDir, originalBytes, originalCount] {
        qint64 dbBytes = 0;
        // SQLite can keep recent writes in the -wal file beside the database, so the main file
        // alone would tell too little. A file that is absent has size 0 and adds nothing.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            dbBytes += QFileInfo(db + suffix).size();
        return Reply::json(QJsonObject{
            {QStringLiteral("db_bytes"), dbBytes},
            {QStringLiteral("cache_bytes"), folderBytes(cacheDir)},
            {QStringLiteral("originals_bytes"), originalBytes},
            {QStringLiteral("originals_count"), originalCount},
        });
    }));
}

Reply compute(const Request &, EngineContext &)
{
    // The kernel gives this in units of 1024 bytes, so dividing by 1024 * 1024 yields GiB:
    // 16314220 becomes about 15.56 and is sent as 15.6. Without the file, the empty text converts
    // to 0.
    const QString memory = firstLineValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    const double memoryGb = memory.section(u' ', 0, 0).toDouble() / (1024.0 * 1024.0);
    return Reply::json(QJsonObject{
        {QStringLiteral("os"), QSysInfo::prettyProductName()},
        {QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("cpus"), QThread::idealThreadCount()},
        {QStringLiteral("cpu_brand"), firstLineValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"))},
        {QStringLiteral("memory_gb"), std::round(memoryGb * 10.0) / 10.0},
        {QStringLiteral("accelerator"), QStringLiteral("cpu")},
        {QStringLiteral("gpu_name"), QString()},
    });
}

// Stops at the first failure and leaves what it has copied so far; saveAs removes the remains.
// QFile::copy does not overwrite, so a file already at the target counts as a failure.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The rest of the path keeps its leading slash, so `from` must not end in one: with
        // /lib/cache and /new/cache, the file /lib/cache/a/1.jpg goes to /new/cache/a/1.jpg.
        const QString target = to + it.filePath().mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(it.filePath(), target)) {
            return false;
        }
    }
    return true;
}

Reply saveAs(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString dest = QDir::cleanPath(body.text(QStringLiteral("dest")));
    if (!body.ok())
        return body.reply();
    const QFileInfo target(dest);
    if (dest.isEmpty() || !target.isAbsolute())
        return Reply::error(QStringLiteral("\"dest\" must be an absolute path"), 400);
    // This also protects existing data: a failed copy removes the whole destination folder, which
    // must therefore hold nothing from before.
    if (target.exists())
        return Reply::error(QStringLiteral("%1 already exists").arg(dest), 409);
    // mkpath would create missing parents as well, so a destination whose parent is absent has to
    // be refused here.
    if (!QFileInfo(target.path()).isDir())
        return Reply::error(QStringLiteral("the folder %1 does not exist").arg(target.path()), 400);
    // Compared by real paths and by identity: through a link or a bind mount of the package the copy
    // would hold itself.
    if (RealPath::isWithin(RealPath::of(dest), RealPath::of(context.library.root()))
        || FileIdentity::liesWithin(dest, context.library.root()))
        return Reply::error(QStringLiteral("a library cannot be saved inside itself"), 400);

    const QString catalogFile = context.library.catalogFile();
    const QString cacheDir = context.library.cacheDir();
    return Reply::later(QtConcurrent::run(context.renderPool, [catalogFile, cacheDir, dest, key = request.writeKey]() -> Reply {
        if (!QDir().mkpath(dest))
            return Reply::error(QStringLiteral("cannot create %1").arg(dest), 500);
        const Library copy(dest);
        // A consistent snapshot even while an import writes; the copy holds every protected
        // collection closed and sealed, and none of their pictures in the clear.
        SealedCopy catalog(catalogFile);
        // Each later step runs only while this text is empty, so the first failure is the one
        // reported.
        QString error = catalog.error();
        if (error.isEmpty() && !copyTree(cacheDir, copy.cacheDir()))
            error = QStringLiteral("cannot copy the preview cache");
        if (error.isEmpty() && !catalog.writeTo(copy.catalogFile(), copy))
            error = catalog.error();
        if (!error.isEmpty()) {
            QDir(dest).removeRecursively();
            return Reply::error(QStringLiteral("cannot save the library: %1").arg(error), 500);
        }
        // The copy is on disk: a repeat of the request is answered, not refused as already there.
        Catalog own(catalogFile);
        // The answer is kept in the catalog of the library being copied, not in the copy, through
        // a Catalog opened on this worker.
        return SaveReply::kept(own, key, Reply::json(QJsonObject{{QStringLiteral("library"), dest}}));
    }));
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/settings"), context.bind(getSettings));
    router.add("PUT", QStringLiteral("api/settings"), context.bind(putSettings));
    router.add("GET", QStringLiteral("api/usage"), context.bind(usage));
    router.add("GET", QStringLiteral("api/compute"), context.bind(compute));
    router.add("POST", QStringLiteral("api/library/save-as"), context.bind(saveAs));
}

} // namespace SettingsRoutes
