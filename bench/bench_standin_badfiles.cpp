// Importing a folder of real photos beside large files and decompression bombs in the stand-in
// engine, with every analysis thread on: the engine's peak memory, and the good photos' import time
// against the same import without the bad files. The bad files: progressive JPEGs of a few kilobytes
// declaring 30000×30000, a baseline one declaring 65000×65000, PNGs declaring 30000×30000, sparse
// 3 GB TIFFs and a JPEG cut short.
// Targets: peak memory at most 1 GB with eight analysis threads; the import with the bad files takes
// at most 1.1 times the import without them.
// Usage: bench_standin_badfiles [PHOTOS] [ROUNDS]   (defaults 64 and 3)

#include "BenchEngine.h"
#include "BenchMemory.h"
#include "BenchTiming.h"

#include "../tests/standin/BadPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using bench::Engine;

namespace {

// A camera-sized photo with detail all over, so that its decode costs what a real one does.
bool writeCameraPhoto(const QString &path, quint32 seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + int(seed)) & 0xFF, (y * 3) & 0xFF, int(random.bounded(256)));
    }
    return image.save(path, "JPEG", 90);
}

bool writeBadFiles(const QString &folder)
{
    bool ok = true;
    for (int i = 0; i < 8; ++i)
        ok = ok && badpictures::write(QStringLiteral("%1/bomb%2.jpg").arg(folder).arg(i), badpictures::jpegDeclaring(30000, 30000, true));
    ok = ok && badpictures::write(folder + QStringLiteral("/wide.jpg"), badpictures::jpegDeclaring(65000, 65000, false));
    for (int i = 0; i < 4; ++i)
        ok = ok && badpictures::write(QStringLiteral("%1/bomb%2.png").arg(folder).arg(i), badpictures::pngDeclaring(30000, 30000));
    for (int i = 0; i < 4; ++i)
        ok = ok && badpictures::writeSparse(QStringLiteral("%1/huge%2.tif").arg(folder).arg(i), qint64(3) << 30);
    const QByteArray whole = badpictures::jpegOf(fixtures::pattern(800, 600, 3), false);
    ok = ok && badpictures::write(folder + QStringLiteral("/cut.jpg"), whole.left(whole.size() / 2));
    return ok;
}

struct Run
{
    double seconds = -1;
    double peakMegabytes = 0;
    QString result;
};

// One import into a new library by an engine of its own, with every analysis thread on.
Run importOnce(const QString &folder)
{
    QTemporaryDir library;
    Engine engine(library.filePath(QStringLiteral("Bad.korimbel")));
    Run run;
    if (!engine.start())
        return run;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    const QJsonObject body{{"path", folder}, {"purpose", "analyze"}};
    QElapsedTimer timer;
    timer.start();
    const qint64 id = engine.request("POST", "api/sources", {}, &body).object().value("id").toInteger();
    const QJsonObject job = engine.finishedJob(id);
    run.seconds = timer.elapsed() / 1000.0;
    run.peakMegabytes = statusMegabytes("VmHWM:", engine.processId());
    run.result = job.value("state").toString() == u"done" ? job.value("result").toString() : job.value("error").toString();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, atoi(argv[1])) : 64;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir work;
    const QString good = work.filePath(QStringLiteral("good"));
    const QString mixed = work.filePath(QStringLiteral("mixed"));
    QDir().mkpath(good);
    QDir().mkpath(mixed);
    for (int i = 0; i < photos; ++i) {
        const QString name = QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!writeCameraPhoto(good + name, quint32(i)) || !QFile::copy(good + name, mixed + name)) {
            std::fprintf(stderr, "cannot write the photos\n");
            return 1;
        }
    }
    if (!writeBadFiles(mixed)) {
        std::fprintf(stderr, "cannot write the bad files\n");
        return 1;
    }
    std::printf("%d photos of 4000x3000 beside 8 progressive JPEG bombs, 1 baseline one, 4 PNG bombs, 4 sparse 3 GB TIFFs, "
                "1 JPEG cut short; %d analysis threads; %d rounds\n",
                photos, QThread::idealThreadCount(), rounds);
    TimingSamples alone;
    TimingSamples beside;
    double peakAlone = 0;
    double peakBeside = 0;
    QString resultBeside;
    for (int round = 0; round < rounds; ++round) {
        // In turns, so that a machine busy for a while weighs on both alike.
        const Run a = importOnce(good);
        const Run b = importOnce(mixed);
        if (a.seconds < 0 || b.seconds < 0) {
            std::fprintf(stderr, "the engine did not start\n");
            return 1;
        }
        alone.ms << a.seconds * 1000;
        beside.ms << b.seconds * 1000;
        peakAlone = std::max(peakAlone, a.peakMegabytes);
        peakBeside = std::max(peakBeside, b.peakMegabytes);
        resultBeside = b.result;
    }
    const double ratio = beside.at(0.5) / alone.at(0.5);
    std::printf("with the bad files:    %s\n", qPrintable(resultBeside));
    std::printf("import, photos alone:  %.2f s (median), engine peak %.0f MB\n", alone.at(0.5) / 1000, peakAlone);
    std::printf("import, with bad files: %.2f s (median), engine peak %.0f MB\n", beside.at(0.5) / 1000, peakBeside);
    std::printf("time with / without:   %.2f (target at most 1.10)\n", ratio);
    std::printf("peak memory:           %.0f MB (target at most 1024 MB)\n", peakBeside);
    return 0;
}
