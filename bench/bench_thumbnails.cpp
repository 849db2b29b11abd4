// Thumbnails per second through the thumbnail loader (cold cache, every request at once) against
// two references at the same size, in one run: plain parallel decoding of bytes already in memory
// (QImageReader over QtConcurrent on all cores; the target: the loader at 0.8 of it at least), and
// a plain fetch of every address at once with each body decoded on all cores as it arrives (what
// the loader does, without its queue, cache and states). Five rounds of each, taken in turn,
// medians compared; the CPU time per thumbnail (all threads of this process) is printed beside
// each, as the machine's load moves the rates. The pictures are the stand-in engine's 2048-px
// previews of camera-sized photos made from the demo samples, shown at 1024 points on a scale-2
// display: one request and one decode at 2048 px each, nothing scaled on either side.
// Usage: bench_thumbnails [PHOTOS] [WORK_DIR] [PIXELS]
//   (default 240 photos, a fresh temporary folder, 2048 px; 512 is a grid tile on a scale-2 display)

#include "BenchCameraPhotos.h"
#include "BenchEngine.h"
#include "BenchMemory.h"

#include "engine/EngineClient.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>


int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 240;
    QTemporaryDir scratch;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    if (QProcess::execute(QStringLiteral(KORIMBEL_SOURCE_DIR "/scripts/demo-library"), {work}) != 0) {
        std::fprintf(stderr, "bench_thumbnails: scripts/demo-library failed\n");
        return 1;
    }
    const QString photos = QStringLiteral("%1/camera-%2").arg(work).arg(count);
    if (!makeCameraPhotos(work + QStringLiteral("/photos"), photos, count)) {
        std::fprintf(stderr, "bench_thumbnails: no demo samples\n");
        return 1;
    }

    bench::Engine engine(QStringLiteral("%1/Camera-%2.korimbel").arg(work).arg(count));
    if (!engine.start())
        return 1;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    if (bench::imageIds(engine).size() < count) {
        int imported = 0;
        if (engine.import(photos, &imported) <= 0)
            return 1;
    }
    const QList<qint64> ids = bench::imageIds(engine);
    const int pixels = ThumbnailImage::pixelSize(argc > 3 ? QString::fromLocal8Bit(argv[3]).toDouble() : 2048, 1.0);
    const EngineClient client(engine.url(QString()));
    QList<QUrl> previews;
    for (qint64 id : ids)
        previews << ThumbnailImage::requestURL(client.cacheURL(id, 0), pixels);
    // The engine renders each preview once; both runs below read the kept previews.
    engine.fetchAll(previews);

    std::printf("thumbnails of %lld camera-sized photos from the engine's %d-px renderings (%d cores)\n",
                qint64(ids.size()), pixels, QThread::idealThreadCount());

    // The bytes the plain decoding reads, fetched once.
    QList<QByteArray> bodies;
    {
        QNetworkAccessManager network;
        for (const QUrl &url : previews) {
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            bodies << reply->readAll();
        }
    }

    // ---- Through the loader: cold cache, every request at once ----
    auto throughLoader = [&] {
        ThumbnailCache cache;
        ThumbnailLoader loader(cache);
        loader.setDisplayScale([] { return 2.0; });
        std::vector<std::unique_ptr<ThumbnailImage>> states;
        const qint64 faults = minorPageFaults();
        const double cpu = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        for (qint64 id : ids) {
            states.push_back(std::make_unique<ThumbnailImage>(loader));
            states.back()->setSource(client.cacheURL(id, 0), pixels / 2.0);
            states.back()->load();
        }
        // Waits in an event loop that sleeps between events: processEvents() with a time limit
        // ignores WaitForMoreEvents and would spin the UI thread, taking a core from the decoders.
        QEventLoop loop;
        QObject::connect(&loader, &ThumbnailLoader::idle, &loop, &QEventLoop::quit);
        if (loader.activeCount() > 0)
            loop.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        int shown = 0;
        for (const auto &state : states)
            shown += state->hasImage() ? 1 : 0;
        const double rate = shown / seconds;
        std::printf("  loader:           %4d thumbnails in %.3f s = %7.1f /s  (%lld failed; each %.1f ms CPU, %lld page faults)\n",
                    shown, seconds, rate, loader.counters().failed, (processCpuMs() - cpu) / std::max(shown, 1),
                    (minorPageFaults() - faults) / std::max(shown, 1));
        return rate;
    };

    // ---- Plain decoding of the same bytes on all cores ----
    auto plainDecoding = [&] {
        const qint64 faults = minorPageFaults();
        const double cpu = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        const QList<QImage> images =
            QtConcurrent::blockingMapped(bodies, [pixels](const QByteArray &bytes) { return ThumbnailLoader::decode(bytes, pixels); });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const auto decoded = std::count_if(images.cbegin(), images.cend(), [](const QImage &i) { return !i.isNull(); });
        const double rate = double(decoded) / seconds;
        std::printf("  QtConcurrent:     %4lld thumbnails in %.3f s = %7.1f /s  (each %.1f ms CPU, %lld page faults)\n",
                    qint64(decoded), seconds, rate, (processCpuMs() - cpu) / double(std::max<qint64>(decoded, 1)),
                    (minorPageFaults() - faults) / std::max<qint64>(decoded, 1));
        return rate;
    };

    // ---- Plain fetch of every address at once, each body decoded on all cores as it arrives ----
    auto plainFetchAndDecode = [&] {
        QNetworkAccessManager network;
        const qint64 faults = minorPageFaults();
        const double cpu = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        QList<QFuture<QImage>> decodes;
        int pending = int(previews.size());
        QEventLoop loop;
        for (const QUrl &url : previews) {
            QNetworkReply *reply = network.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                decodes << QtConcurrent::run(
                    [pixels, bytes = reply->readAll()] { return ThumbnailLoader::decode(bytes, pixels); });
                reply->deleteLater();
                if (--pending == 0)
                    loop.quit();
            });
        }
        loop.exec();
        // The pictures are kept to the end, as the loader's states and the plain decoding keep theirs:
        // each is new memory for all three.
        QList<QImage> images;
        for (QFuture<QImage> &done : decodes)
            images << done.result();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const auto decoded = std::count_if(images.cbegin(), images.cend(), [](const QImage &i) { return !i.isNull(); });
        const double rate = double(decoded) / seconds;
        std::printf("  GET + decode:     %4lld thumbnails in %.3f s = %7.1f /s  (each %.1f ms CPU, %lld page faults)\n",
                    qint64(decoded), seconds, rate, (processCpuMs() - cpu) / double(std::max<qint64>(decoded, 1)),
                    (minorPageFaults() - faults) / std::max<qint64>(decoded, 1));
        return rate;
    };

    // Rounds taken in turn, so a change in the machine's load falls on all alike; medians compared.
    // Every run starts with the pictures of the runs before it handed back to the system: each round
    // makes a new loader (new decoding threads), while the references run on the global pool, whose
    // threads would keep a growing share of the earlier rounds' 3 GB of pictures to decode into.
    constexpr int rounds = 5;
    std::vector<double> loaderRates;
    std::vector<double> plainRates;
    std::vector<double> fetchRates;
    for (int round = 0; round < rounds; ++round) {
        returnFreedMemory();
        loaderRates.push_back(throughLoader());
        returnFreedMemory();
        plainRates.push_back(plainDecoding());
        returnFreedMemory();
        fetchRates.push_back(plainFetchAndDecode());
    }
    std::sort(loaderRates.begin(), loaderRates.end());
    std::sort(plainRates.begin(), plainRates.end());
    std::sort(fetchRates.begin(), fetchRates.end());
    const double loaderRate = loaderRates[rounds / 2];
    const double plainRate = plainRates[rounds / 2];
    const double fetchRate = fetchRates[rounds / 2];
    std::printf("  medians of %d rounds: loader %.1f /s, QtConcurrent %.1f /s, GET + decode %.1f /s\n", rounds,
                loaderRate, plainRate, fetchRate);
    const double ratio = loaderRate / std::max(plainRate, 1e-9);
    std::printf("  ratio loader / plain decoding: %.2f (target >= 0.80)\n", ratio);
    std::printf("  ratio loader / plain GET + decode: %.2f\n", loaderRate / std::max(fetchRate, 1e-9));
    if (ratio >= 0.8)
        std::printf("targets met\n");
    else
        std::printf("missed: loader / plain decoding %.2f < 0.80\n", ratio);
    return 0;
}
