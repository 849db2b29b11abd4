// The on-device face scan: FaceScanner::scan over HTTP (previews served by a fake engine on a thread
// of its own) against plain detector calls (decode, detect, print) on the same bytes, six at a
// time; the scan's peak memory at 100 and 300 photos; and grouping 10,000 synthetic detections.
//
//   bench_face_scan [N]        all figures, with N photos (300)
//   bench_face_scan memory N   (internal) one scan of N photos; prints its memory

#include "BenchEngineThread.h"

#include "platform/FaceDetector.h"
#include "store/FaceScanner.h"
#include "support/FakeEngine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QCoroTask>

#include <cmath>
#include <cstdio>

namespace {

const QStringList sourcePhotos{
    QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/lena.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/fruits.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/building.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/home.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"),
};

// `count` preview JPEGs (long side 640 to 800), each a slightly different frame of a demo photo.
QList<QByteArray> makePreviews(int count)
{
    QList<QImage> sources;
    for (const QString &path : sourcePhotos) {
        QImage image(path);
        if (!image.isNull())
            sources.append(image.convertToFormat(QImage::Format_RGB32));
    }
    QList<QByteArray> previews;
    if (sources.isEmpty())
        return previews;
    for (int i = 0; i < count; ++i) {
        const QImage &source = sources.at(i % sources.size());
        const int side = 640 + (i * 37) % 160;
        QImage frame = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A slightly different crop per frame, as a burst would give.
        const int dx = (i / sources.size()) % 7;
        frame = frame.copy(dx, dx, frame.width() - 2 * dx, frame.height() - 2 * dx);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        frame.save(&buffer, "JPEG", 85);
        previews.append(bytes);
    }
    return previews;
}

// Serves each preview at "api/images/<index>/cache".
struct PreviewEngine {
    EngineThread served;

    explicit PreviewEngine(const QList<QByteArray> &previews)
        : served([&previews](FakeEngine &engine) {
              engine.onPrefix("GET", QStringLiteral("api/images/"), [previews](const RecordedRequest &request) {
                  const int id = request.path.section(u'/', 2, 2).toInt();
                  return FakeResponse::raw(previews.value(id), 200, "image/jpeg");
              });
          })
    {
    }

    QList<FaceScanner::Item> items(int count) const
    {
        QList<FaceScanner::Item> list;
        for (int i = 0; i < count; ++i)
            list.append({i, served.base.resolved(QUrl(QStringLiteral("api/images/%1/cache").arg(i)))});
        return list;
    }
};

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct ScanRun {
    double seconds = 0;
    qsizetype people = 0;
    qsizetype faces = 0;
};

ScanRun runScan(const QList<FaceScanner::Item> &items)
{
    ScanRun run;
    FaceScanner scanner;
    QElapsedTimer timer;
    timer.start();
    const TaskHandle cancel;
    const FaceScanPayload payload = QCoro::waitFor(scanner.scan(items, [](qint64, qint64) {}, cancel));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.people = payload.people.size();
    for (const auto &group : payload.people)
        run.faces += group.faces.size();
    return run;
}

// The plain rate: the same detector calls on the same bytes, six at a time, no network.
double plainSeconds(const QList<QByteArray> &previews)
{
    QThreadPool pool;
    pool.setMaxThreadCount(FaceScanner::maxConcurrent);
    QElapsedTimer timer;
    timer.start();
    const auto counts = QtConcurrent::blockingMapped(&pool, previews, [](const QByteArray &bytes) {
        return FaceDetector::detect(FaceDetector::decode(bytes), FaceScanner::minQuality).size();
    });
    Q_UNUSED(counts);
    return timer.nsecsElapsed() / 1e9;
}

int memoryRun(int count)
{
    const QList<QByteArray> previews = makePreviews(count);
    PreviewEngine engine(previews);
    // Warm the cascades on a thread before the baseline, as the first photo would.
    FaceDetector::cascadesAvailable();
    const qint64 before = statusKiB("VmRSS:");
    const ScanRun run = runScan(engine.items(count));
    const qint64 peak = statusKiB("VmHWM:");
    std::printf("%d %lld %lld %lld\n", count, static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(run.faces));
    return 0;
}

// Peak memory of a scan of `count` photos in a fresh process: (peak − before, faces found).
std::pair<qint64, qint64> measureMemory(int count)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memory"), QString::number(count)});
    child.waitForFinished(600000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() < 4)
        return {-1, -1};
    return {fields.at(2).toLongLong() - fields.at(1).toLongLong(), fields.at(3).toLongLong()};
}

FeaturePrint randomPrint(QRandomGenerator &random, const FeaturePrint &around, float spread)
{
    FeaturePrint print(FeaturePrinter::printLength);
    double sum = 0;
    for (qsizetype i = 0; i < print.size(); ++i) {
        const float base = around.isEmpty() ? float(random.generateDouble()) : around.at(i);
        print[i] = std::max(0.0f, base + spread * float(random.generateDouble() - 0.5));
        sum += double(print[i]) * print[i];
    }
    const float norm = float(std::sqrt(sum));
    for (float &value : print)
        value /= norm;
    return print;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "memory") == 0)
        return memoryRun(QByteArray(argv[2]).toInt());

    if (!FaceDetector::cascadesAvailable()) {
        std::printf("the face cascades are missing (%s)\n", qPrintable(FaceDetector::cascadeFolder()));
        return 1;
    }
    const int photos = argc > 1 ? std::max(12, QByteArray(argv[1]).toInt()) : 300;
    const QList<QByteArray> previews = makePreviews(photos);
    if (previews.isEmpty()) {
        std::printf("no demo photos found (install opencv-doc)\n");
        return 1;
    }
    qint64 bytes = 0;
    for (const QByteArray &preview : previews)
        bytes += preview.size();
    std::printf("%d previews, %.1f KiB each on average\n", photos, bytes / 1024.0 / photos);

    PreviewEngine engine(previews);
    plainSeconds(previews.mid(0, 12)); // warm every thread's cascades
    runScan(engine.items(12));
    const double plain = plainSeconds(previews);
    const ScanRun scan = runScan(engine.items(photos));
    std::printf("plain detector calls, 6 at a time:   %7.1f photos/s\n", photos / plain);
    std::printf("FaceScanner::scan over HTTP:         %7.1f photos/s  (%lld faces, %lld groups)\n",
                photos / scan.seconds, static_cast<long long>(scan.faces), static_cast<long long>(scan.people));
    std::printf("scan / plain:                        %7.0f %%\n", 100.0 * plain / scan.seconds);

    for (const int count : {100, 300}) {
        const auto [extra, faces] = measureMemory(count);
        std::printf("peak memory of a scan of %3d photos: %7.1f MiB above the start (%lld faces)\n", count,
                    extra / 1024.0, static_cast<long long>(faces));
    }

    // 10,000 detections of 500 individuals: a face joins the first group whose leader is near.
    QRandomGenerator random(7);
    QList<FeaturePrint> individuals;
    for (int i = 0; i < 500; ++i)
        individuals.append(randomPrint(random, {}, 0));
    QList<FaceScanner::Detected> detections;
    for (int i = 0; i < 10000; ++i) {
        const int who = int(random.bounded(individuals.size()));
        detections.append({i, i % 10 == 0 ? QStringLiteral("pet") : QStringLiteral("human"), {0.1, 0.1, 0.2, 0.2}, 0.8,
                           randomPrint(random, individuals.at(who), 0.02f)});
    }
    QElapsedTimer timer;
    timer.start();
    const auto groups = FaceScanner::cluster(detections);
    const double clusterMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const FaceScanPayload payload = FaceScanner::makePayload(groups);
    const double payloadMs = timer.nsecsElapsed() / 1e6;
    std::printf("grouping 10,000 detections:          %7.1f ms (%lld groups); payload %.1f ms\n", clusterMs,
                static_cast<long long>(groups.size()), payloadMs);
    return payload.people.isEmpty() ? 1 : 0;
}
