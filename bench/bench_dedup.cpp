// The stand-in's duplicate scan on 10,000 small synthetic photos with planted copies, imported once:
//   - plain SHA-256 + perceptual hash of every file, on as many threads as the engine analyses with,
//   - the scan of the unchanged library (a stat per file),
//   - the scan after touching every file (each one hashed again),
// printing photos per second, the ratios to the plain rate, and the groups found.
// Targets: unchanged >= 2 times and touched >= 0.7 times the plain rate.
// Usage: bench_dedup [PHOTOS]   (default 10000)

#include "BenchEngine.h"

#include "pictures/FileFingerprint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

using bench::Engine;

namespace {

QImage picture(quint32 seed)
{
    QImage image(200, 150, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    image.fill(QColor::fromRgb(random.generate()));
    QPainter painter(&image);
    for (int i = 0; i < 12; ++i)
        painter.fillRect(random.bounded(200), random.bounded(150), random.bounded(80) + 8, random.bounded(60) + 8,
                         QColor::fromRgb(random.generate()));
    return image;
}

// Every tenth photo has a byte-for-byte copy, every tenth a smaller rendering beside it.
QStringList makePhotos(const QString &folder, int count, int *exact, int *likely)
{
    QStringList paths;
    *exact = 0;
    *likely = 0;
    for (int i = 0; paths.size() < count; ++i) {
        const QString dir = QStringLiteral("%1/%2").arg(folder).arg(i / 500, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
        const QImage image = picture(quint32(i + 1));
        image.save(path, "JPEG", 85);
        paths << path;
        if (i % 10 == 3 && paths.size() < count) {
            const QString copy = QStringLiteral("%1/IMG_%2 copy.jpg").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
            QFile::copy(path, copy);
            paths << copy;
            ++*exact;
        } else if (i % 10 == 7 && paths.size() < count) {
            const QString small = QStringLiteral("%1/IMG_%2 small.jpg").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
            image.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(small, "JPEG", 85);
            paths << small;
            ++*likely;
        }
    }
    return paths;
}

struct Scan {
    double seconds = -1;
    QString result;
};

Scan scan(Engine &engine)
{
    const QJsonObject body{{"collection", 0}};
    QElapsedTimer timer;
    timer.start();
    const qint64 id = engine.request("POST", "api/dedup/scan", {}, &body).object().value("id").toInteger();
    for (;;) {
        const QJsonObject job = engine.request("GET", QStringLiteral("api/jobs/%1").arg(id)).object();
        const QString state = job.value("state").toString();
        if (state == u"done")
            return {timer.nsecsElapsed() / 1e9, job.value("result").toString()};
        if (state != u"queued" && state != u"running") {
            std::fprintf(stderr, "scan %s: %s\n", qPrintable(state), qPrintable(job.value("error").toString()));
            return {};
        }
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    QTemporaryDir scratch;
    const QString folder = scratch.filePath("photos");
    int exact = 0;
    int likely = 0;
    const QStringList paths = makePhotos(folder, count, &exact, &likely);
    const int threads = std::max(1, QThread::idealThreadCount());
    std::printf("duplicate scan: %lld photos (%d planted exact copies, %d planted smaller renderings), %d threads\n",
                qint64(paths.size()), exact, likely, threads);

    Engine engine(scratch.filePath("Dedup.korimbel"));
    if (!engine.start())
        return 1;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    int imported = 0;
    if (engine.import(folder, &imported) < 0)
        return 1;
    std::printf("imported %d photos\n\n", imported);

    // The plain rate: the same hashing, nothing else, on the same number of threads.
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QElapsedTimer timer;
    timer.start();
    const QList<FileFingerprint> prints = QtConcurrent::blockingMapped<QList<FileFingerprint>>(&pool, paths, &FileFingerprint::of);
    const double plainSeconds = timer.nsecsElapsed() / 1e9;
    const double plainRate = prints.size() / plainSeconds;
    std::printf("plain SHA-256 + perceptual hash: %8.1f photos/s (%.2f s)\n", plainRate, plainSeconds);

    scan(engine); // the first scan after the import settles the catalog
    const Scan unchanged = scan(engine);
    if (unchanged.seconds < 0)
        return 1;
    const double unchangedRate = paths.size() / unchanged.seconds;
    std::printf("scan, unchanged library:         %8.1f photos/s (%.2f s)   ratio %.2f (target >= 2)\n", unchangedRate,
                unchanged.seconds, unchangedRate / plainRate);

    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(later, QFileDevice::FileModificationTime);
    }
    const Scan touched = scan(engine);
    if (touched.seconds < 0)
        return 1;
    const double touchedRate = paths.size() / touched.seconds;
    std::printf("scan, every file touched:        %8.1f photos/s (%.2f s)   ratio %.2f (target >= 0.7)\n", touchedRate,
                touched.seconds, touchedRate / plainRate);

    const QJsonObject report = engine.request("GET", "api/dedup/report").object();
    std::printf("\ngroups: %lld exact, %lld likely (planted %d and %d); scan said: %s\n", report.value("exact_groups").toInteger(),
                report.value("optical_groups").toInteger(), exact, likely, qPrintable(touched.result));
    return 0;
}
