// Importing an unchanged library again in the stand-in engine, against the real process, beside a
// bare walk of its folders that takes the status of every file. The import now looks at each known
// file's size and time (to read a changed file again), so it must stay close to the walk.
// The library: 1,000 folders of tiny files, one small real photo in each imported by the engine,
// the others catalogued by writing their rows directly (with the size and time of their files, and no
// perceptual hash); the first import groups those rows, the rounds after it are timed.
// Target: the import takes at most 1.5 times the walk.
// Usage: bench_standin_reimport [PHOTOS]   (default 200000)

#include "BenchEngine.h"
#include "BenchFileCopies.h"
#include "BenchSizes.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

using bench::Engine;

namespace {

constexpr int folders = 1000;
// Every tiny file's modification time: a whole second, so the catalog's milliseconds match it.
constexpr qint64 fileTimeMs = 1700000000000;

QString folderName(int folder)
{
    return QStringLiteral("Day%1").arg(folder, 4, 10, QLatin1Char('0'));
}

QString tinyName(qint64 n)
{
    return QStringLiteral("t%1.jpg").arg(n, 6, 10, QLatin1Char('0'));
}

// One small real photo per folder.
bool makePhotos(const QString &root)
{
    QRandomGenerator random(11);
    for (int folder = 0; folder < folders; ++folder) {
        const QString dir = root + u'/' + folderName(folder);
        if (!QDir().mkpath(dir))
            return false;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(random.generate()));
        for (int y = 0; y < 48; y += 6)
            for (int x = 0; x < 64; x += 6)
                image.setPixel(x, y, random.generate());
        if (!image.save(dir + QStringLiteral("/photo.jpg"), "JPEG", 80))
            return false;
    }
    return true;
}

// `perFolder - 1` tiny files beside each folder's photo.
bool makeTinyFiles(const QString &root, qint64 perFolder)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(fileTimeMs);
    for (int folder = 0; folder < folders; ++folder) {
        const QString dir = root + u'/' + folderName(folder);
        for (qint64 n = 1; n < perFolder; ++n) {
            QFile file(dir + u'/' + tinyName(n));
            // Written out before the time is set, which the write would move again.
            if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1 || !file.flush()
                || !file.setFileTime(time, QFileDevice::FileModificationTime))
                return false;
        }
    }
    return true;
}

// Catalogues the tiny files as copies of their folder's photo, with their own path, size and time.
bool catalogueTinyFiles(const QString &catalogFile, qint64 perFolder)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(catalogFile);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        const FileCopyColumns copy = fileCopyColumns(query, [](const QString &column) {
            if (column == u"path")
                return QStringLiteral("substr(f.path, 1, length(f.path) - length(f.name)) || 't' || substr('00000' || k.n, -6) || '.jpg'");
            if (column == u"name")
                return QStringLiteral("'t' || substr('00000' || k.n, -6) || '.jpg'");
            if (column == u"content_hash")
                return QStringLiteral("f.content_hash || '#' || k.n");
            if (column == u"size")
                return QStringLiteral("1");
            if (column == u"mod_time")
                return QString::number(fileTimeMs * 1000000);
            // No perceptual hash: the first import's grouping passes over them rather than comparing
            // 200,000 copies pair by pair.
            if (column == u"cluster_id" || column == u"phash")
                return QStringLiteral("''");
            return QString();
        });
        const QString sql = QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < %1)"
                                           " INSERT INTO files (%2) SELECT %3 FROM k JOIN files f")
                                .arg(perFolder - 1)
                                .arg(copy.columns.join(u','), copy.values.join(u','));
        ok = perFolder < 2 || query.exec(sql);
        if (!ok)
            std::fprintf(stderr, "catalogueTinyFiles: %s\n", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return ok;
}

// The bare walk: the folders listed as the import lists them, and the status of every file.
qint64 walk(const QString &folder)
{
    qint64 files = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            files += walk(entry.absoluteFilePath());
            continue;
        }
        struct stat status{};
        if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &status) == 0)
            ++files;
    }
    return files;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {200000});
    BenchTargets targets;
    const qint64 photos = std::max<qint64>(sizes.sizes().first(), folders);
    const qint64 perFolder = photos / folders;
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("photos"));
    const QString package = scratch.filePath(QStringLiteral("Reimport.korimbel"));
    std::printf("importing an unchanged library again in the stand-in engine (%d cores)\n", QThread::idealThreadCount());

    QElapsedTimer made;
    made.start();
    if (!makePhotos(root))
        return 1;
    {
        Engine engine(package);
        if (!engine.start())
            return 1;
        int count = 0;
        if (engine.import(root, &count) < 0)
            return 1;
    }
    // Made once every real photo is in: the tiny files, catalogued as they are on disk.
    if (!makeTinyFiles(root, perFolder) || !catalogueTinyFiles(package + QStringLiteral("/catalog.sqlite"), perFolder))
        return 1;
    const qint64 total = perFolder * folders;
    std::printf("%s photos in %d folders (made and catalogued in %.1f s)\n", qPrintable(BenchSizes::label(total)), folders,
                made.elapsed() / 1000.0);

    Engine engine(package);
    if (!engine.start())
        return 1;
    // The first round warms the file system's caches for both.
    double bestWalk = 1e300;
    double bestImport = 1e300;
    for (int round = 0; round < 4; ++round) {
        QElapsedTimer timer;
        timer.start();
        const qint64 walked = walk(root);
        const double walkSeconds = seconds(timer);
        if (walked != total) {
            std::fprintf(stderr, "bench_standin_reimport: the walk met %lld files, not %lld\n", qlonglong(walked), qlonglong(total));
            return 1;
        }
        const QJsonObject body{{"path", root}, {"purpose", "analyze"}};
        timer.start();
        const qint64 id = engine.request("POST", QStringLiteral("api/sources"), {}, &body).object().value("id").toInteger();
        const QJsonObject job = engine.finishedJob(id, 5);
        const double importSeconds = seconds(timer);
        const QString expected = QStringLiteral("0 added, %1 already in the library").arg(total);
        if (job.value("state").toString() != u"done" || job.value("result").toString() != expected) {
            std::fprintf(stderr, "bench_standin_reimport: the import ended %s: %s%s\n", qPrintable(job.value("state").toString()),
                         qPrintable(job.value("result").toString()), qPrintable(job.value("error").toString()));
            return 1;
        }
        std::printf("  round %d: walk %.3f s, import again %.3f s (%.2f times)%s\n", round + 1, walkSeconds, importSeconds,
                    importSeconds / walkSeconds, round == 0 ? "  [warming the caches; groups the catalogued files]" : "");
        std::fflush(stdout);
        if (round == 0)
            continue;
        bestWalk = std::min(bestWalk, walkSeconds);
        bestImport = std::min(bestImport, importSeconds);
    }
    const double ratio = bestImport / bestWalk;
    std::printf("best of 3: walk of the folders (status of every file) %.3f s, import again %.3f s: %.2f times the walk\n", bestWalk,
                bestImport, ratio);
    targets.atMost(QStringLiteral("import again / walk"), ratio, 1.5);
    return targets.finish();
}
