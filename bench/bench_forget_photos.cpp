// Forgetting photos in the stand-in engine, against the real process. A library of 10,000 photos
// with a preview each and 100,000 renderings on disk (ten per photo) forgets them in batches of a
// tenth, three tenths and six tenths: the time per photo shows whether the work follows the photos
// alone, and /healthz, asked again and again meanwhile, how long the engine keeps other requests
// waiting. Before that, a delete naming 1,000,000 ids the catalog does not know.
// Targets: /healthz answers within 100 ms during every batch; the unknown ids within 0.3 s.
// Usage: bench_forget_photos [PHOTOS]   (default 10000)

#include "BenchEngine.h"
#include "BenchFileCopies.h"
#include "BenchSizes.h"
#include "BenchSmallPhotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

using bench::Engine;

namespace {

// The imported photos copied until the catalog holds `target`, each copy with a path, content and
// preview of its own; the ids of all of them, in order. Run while no engine has the catalog open.
QList<qint64> growCatalog(const QString &file, qint64 target)
{
    QList<qint64> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("grow"));
        db.setDatabaseName(file);
        if (!db.open())
            return {};
        QSqlQuery query(db);
        const FileCopyColumns copy = fileCopyColumns(query, [](const QString &column) {
            if (column == u"path" || column == u"name" || column == u"content_hash")
                return QStringLiteral("f.%1 || '#' || k.n").arg(column);
            if (column == u"cache_path")
                return QStringLiteral("'clone_' || k.n || '.jpg'");
            if (column == u"cluster_id")
                return QStringLiteral("''");
            return QString();
        });
        query.exec(QStringLiteral("SELECT COUNT(*) FROM files"));
        const qint64 have = query.next() ? query.value(0).toLongLong() : 0;
        const QString sql = QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < %1)"
                                           " INSERT INTO files (%2) SELECT %3 FROM k JOIN files f ON f.id = (SELECT MIN(id) FROM files)")
                                .arg(target - have)
                                .arg(copy.columns.join(u','), copy.values.join(u','));
        if (target > have && !query.exec(sql)) {
            std::fprintf(stderr, "growCatalog: %s\n", qPrintable(query.lastError().text()));
            return {};
        }
        query.exec(QStringLiteral("SELECT id FROM files ORDER BY id"));
        while (query.next())
            ids << query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("grow"));
    return ids;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

qsizetype filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

// Forgets the photos while /healthz is asked again and again, each as soon as the last answered.
bench::Probed forget(const Engine &engine, const QList<qint64> &ids)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(id);
    return bench::whileProbing(engine, "POST", QStringLiteral("api/images/delete"),
                               QJsonDocument(QJsonObject{{"ids", list}}).toJson(QJsonDocument::Compact),
                               [&engine] { return engine.url(QStringLiteral("healthz")); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {10000});
    BenchTargets targets;
    const qint64 photos = sizes.sizes().first();
    QTemporaryDir scratch;
    const QString folder = scratch.filePath("photos");
    const QString package = scratch.filePath("Forget.korimbel");
    makeSmallPhotos(folder, 10);
    std::printf("forgetting photos in the stand-in engine (%d cores)\n", QThread::idealThreadCount());
    {
        Engine engine(package);
        if (!engine.start())
            return 1;
        int count = 0;
        if (engine.import(folder, &count) <= 0)
            return 1;
    }
    const QList<qint64> ids = growCatalog(package + "/catalog.sqlite", photos);
    if (ids.size() != photos) {
        std::fprintf(stderr, "bench_forget_photos: the catalog holds %lld photos, not %lld\n", qlonglong(ids.size()), qlonglong(photos));
        return 1;
    }
    const QString previews = package + "/cache/previews";
    const QString thumbs = package + "/cache/thumbs";
    QElapsedTimer made;
    made.start();
    for (qint64 n = 1; n <= photos - 10; ++n)
        touch(QStringLiteral("%1/clone_%2.jpg").arg(previews).arg(n));
    for (const qint64 id : ids) {
        touch(QStringLiteral("%1/%2_full_r0.jpg").arg(thumbs).arg(id));
        touch(QStringLiteral("%1/%2_256_r90.jpg").arg(thumbs).arg(id));
        for (int width = 256; width <= 2048; width += 256)
            touch(QStringLiteral("%1/%2_%3_r0.jpg").arg(thumbs).arg(id).arg(width));
    }
    std::printf("%s photos, %s previews and %s renderings on disk (made in %.1f s)\n", qPrintable(BenchSizes::label(photos)),
                qPrintable(BenchSizes::label(filesIn(previews))), qPrintable(BenchSizes::label(filesIn(thumbs))),
                made.elapsed() / 1000.0);

    Engine engine(package);
    if (!engine.start())
        return 1;
    {
        // The body is written once beforehand: the time is the engine's answer, the 9 MB sent and
        // the reply read included.
        QJsonArray unknown;
        for (qint64 id = 0; id < 1000000; ++id)
            unknown.append(100000000 + id);
        const QByteArray body = QJsonDocument(QJsonObject{{"ids", unknown}}).toJson(QJsonDocument::Compact);
        QNetworkAccessManager network;
        QNetworkRequest request(engine.url(QStringLiteral("api/images/delete")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const std::unique_ptr<QNetworkReply> reply(network.post(request, body));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
            const QByteArray answer = reply->readAll();
            if (QJsonDocument::fromJson(answer).object().value("deleted").toInteger(-1) != 0)
                std::printf("  (unexpected answer: %s)\n", answer.left(200).constData());
        }
        std::printf("delete of 1,000,000 unknown ids: %.3f s (best of 5)\n", best);
        targets.atMost(QStringLiteral("unknown ids (ms)"), best * 1000, 300);
    }

    std::printf("forgetting in batches, /healthz asked throughout:\n");
    qsizetype start = 0;
    for (const int tenths : {1, 3, 6}) {
        const qsizetype count = tenths == 6 ? ids.size() - start : ids.size() * tenths / 10;
        const bench::Probed batch = forget(engine, ids.mid(start, count));
        const double seconds = batch.ms / 1000;
        const qint64 deleted = QJsonDocument::fromJson(batch.body).object().value("deleted").toInteger(-1);
        start += count;
        QList<double> health = batch.probeMs;
        std::sort(health.begin(), health.end());
        const double worst = health.isEmpty() ? 0 : health.last();
        std::printf("  %6lld photos: %6.2f s = %6.3f ms per photo, %lld deleted;  /healthz %4lld times, median %5.1f ms, worst %6.1f ms\n",
                    qlonglong(count), seconds, seconds * 1000 / double(count), qlonglong(deleted),
                    qlonglong(health.size()), health.isEmpty() ? 0.0 : health.at(health.size() / 2), worst);
        targets.atMost(QStringLiteral("/healthz while %1 photos are forgotten (ms)").arg(count), worst, 100);
    }
    std::printf("left on disk: %lld previews, %lld renderings\n", qlonglong(filesIn(previews)), qlonglong(filesIn(thumbs)));
    return targets.finish();
}
