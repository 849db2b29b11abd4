// The photo grid scrolled from top to bottom, a page at a time, with one turn of the event loop
// between pages, over 1,000 and over 100,000 photos: the cost of a frame must not depend on the
// length of the list.
//   - frame paint time (grab of the whole grid): median, p99, max; tiles painted per frame; the
//     first paint of the list (fonts, glyphs and the tile's drawn pieces made once) on its own,
//   - thumbnail requests issued, finished and dropped; cache entries and bytes,
//   - resident memory before the grid exists, right after the scroll, and once the thumbnail loader
//     has been idle long enough to hand back what its decoding threads freed.
// Offscreen, 1120 × 740 points, tiles of 170 points; an HTTP server on another thread answers
// each thumbnail request with a real JPEG of the asked width.
// A list shorter than a thousand pages is scrolled over again from the top until a thousand frames
// are measured, so its p99 rests on as many frames; its thumbnail figures then cover every pass
// (the later ones find part of the thumbnails cached).
// Each size runs in a process of its own, so one run's heap does not count in the other's memory.
// Usage: bench_grid [SMALL LARGE]   (default 1000 100000)

#include "BenchMemory.h"
#include "BenchPhotos.h"
#include "BenchPreviewServer.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "views/browse/CullState.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QLocale>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

struct GridRun {
    int photos = 0;
    int frames = 0;
    int passes = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double cpuMedianMs = 0;
    double cpuP99Ms = 0;
    double cpuMaxMs = 0;
    double firstFrameMs = 0;
    double tilesPerFrame = 0;
    ThumbnailLoader::Counters counters;
    qsizetype cacheEntries = 0;
    qint64 cacheBytes = 0;
    double rssBefore = 0;
    double rssAfter = 0;
    double rssIdle = 0;
    double scrollSeconds = 0;
    int served = 0;

    QJsonObject toJson() const
    {
        return {{"photos", photos}, {"frames", frames}, {"passes", passes}, {"medianMs", medianMs},
                {"p99Ms", p99Ms}, {"maxMs", maxMs}, {"cpuMedianMs", cpuMedianMs}, {"cpuP99Ms", cpuP99Ms}, {"cpuMaxMs", cpuMaxMs},
                {"firstFrameMs", firstFrameMs}, {"tilesPerFrame", tilesPerFrame},
                {"requested", counters.requested}, {"finished", counters.finished}, {"dropped", counters.dropped},
                {"cacheEntries", cacheEntries}, {"cacheBytes", cacheBytes}, {"rssBefore", rssBefore},
                {"rssAfter", rssAfter}, {"rssIdle", rssIdle}, {"scrollSeconds", scrollSeconds}, {"served", served}};
    }

    static GridRun fromJson(const QJsonObject &o)
    {
        GridRun run;
        run.photos = o["photos"].toInt();
        run.frames = o["frames"].toInt();
        run.passes = o["passes"].toInt();
        run.medianMs = o["medianMs"].toDouble();
        run.p99Ms = o["p99Ms"].toDouble();
        run.maxMs = o["maxMs"].toDouble();
        run.cpuMedianMs = o["cpuMedianMs"].toDouble();
        run.cpuP99Ms = o["cpuP99Ms"].toDouble();
        run.cpuMaxMs = o["cpuMaxMs"].toDouble();
        run.firstFrameMs = o["firstFrameMs"].toDouble();
        run.tilesPerFrame = o["tilesPerFrame"].toDouble();
        run.counters.requested = o["requested"].toInteger();
        run.counters.finished = o["finished"].toInteger();
        run.counters.dropped = o["dropped"].toInteger();
        run.cacheEntries = o["cacheEntries"].toInteger();
        run.cacheBytes = o["cacheBytes"].toInteger();
        run.rssBefore = o["rssBefore"].toDouble();
        run.rssAfter = o["rssAfter"].toDouble();
        run.rssIdle = o["rssIdle"].toDouble();
        run.scrollSeconds = o["scrollSeconds"].toDouble();
        run.served = o["served"].toInt();
        return run;
    }
};

GridRun scrollGrid(int count, quint16 port)
{
    GridRun run;
    run.photos = count;
    BenchStoreServices services;
    services.defaults.setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
    services.defaults.setValue(QStringLiteral("enginePort"), port);
    LibraryStore store(services.services());
    const QList<ImageItem> photos = benchLibrary(count);
    run.rssBefore = residentMegabytes();

    ThumbnailCache cache;
    ThumbnailLoader loader(cache);
    CullState state;
    {
        OverviewView grid(&store, CullBindings::of(&state), loader);
        grid.setTileSize(170);
        grid.resize(1120, 740);
        grid.show();
        QCoreApplication::processEvents();
        grid.setItems(photos);
        QElapsedTimer first;
        first.start();
        grid.grab();
        run.firstFrameMs = double(first.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();

        QScrollBar *bar = grid.verticalScrollBar();
        std::vector<double> frames;
        std::vector<double> cpu;
        qint64 tiles = 0;
        QElapsedTimer total;
        total.start();
        constexpr size_t minimumFrames = 1000;
        while (run.passes == 0 || frames.size() < minimumFrames) {
            ++run.passes;
            for (int value = 0;; value += bar->pageStep()) {
                bar->setValue(std::min(value, bar->maximum()));
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = threadCpuMs();
                const QPixmap frame = grid.grab();
                cpu.push_back(threadCpuMs() - cpuStart);
                frames.push_back(double(timer.nsecsElapsed()) / 1e6);
                tiles += grid.lastPaintedCount();
                QCoreApplication::processEvents(); // one frame of event loop
                if (value >= bar->maximum())
                    break;
            }
        }
        run.scrollSeconds = double(total.elapsed()) / 1000.0;
        // Where the scroll stopped finishes loading.
        QElapsedTimer settle;
        settle.start();
        while (loader.activeCount() > 0 && settle.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        std::sort(frames.begin(), frames.end());
        std::sort(cpu.begin(), cpu.end());
        run.cpuMedianMs = cpu[cpu.size() / 2];
        run.cpuP99Ms = cpu[std::min(cpu.size() - 1, size_t(double(cpu.size()) * 0.99))];
        run.cpuMaxMs = cpu.back();
        run.frames = int(frames.size());
        run.medianMs = frames[frames.size() / 2];
        run.p99Ms = frames[std::min(frames.size() - 1, size_t(double(frames.size()) * 0.99))];
        run.maxMs = frames.back();
        run.tilesPerFrame = double(tiles) / double(frames.size());
        run.counters = loader.counters();
        run.cacheEntries = cache.count();
        run.cacheBytes = cache.bytes();
        run.rssAfter = residentMegabytes();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < ThumbnailLoader::releaseDelayMs + 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        run.rssIdle = residentMegabytes();
    }
    return run;
}

// One size in this process: prints its figures as one JSON line.
int runOne(int count)
{
    BenchPreviewServer server;
    const quint16 port = server.begin();
    if (port == 0) {
        std::fprintf(stderr, "bench_grid: the preview server cannot listen\n");
        return 1;
    }
    GridRun run = scrollGrid(count, port);
    run.served = server.served();
    std::printf("%s\n", QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// One size in a child process of this program.
std::optional<GridRun> runChild(int count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QJsonDocument doc = QJsonDocument::fromJson(lines.last());
    if (!doc.isObject())
        return std::nullopt;
    return GridRun::fromJson(doc.object());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--one") == 0)
        return runOne(QString::fromLocal8Bit(argv[2]).toInt());

    const int smallCount = argc > 2 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int largeCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;
    const std::optional<GridRun> smallRun = runChild(smallCount);
    const std::optional<GridRun> largeRun = runChild(largeCount);
    if (!smallRun || !largeRun) {
        std::fprintf(stderr, "bench_grid: a run failed\n");
        return 1;
    }
    const GridRun &small = *smallRun;
    const GridRun &large = *largeRun;

    std::printf("photo grid, 1120 x 740, tiles of 170 points, a page per frame\n\n");
    const QString smallTitle = QLocale(QLocale::English).toString(smallCount) + QStringLiteral(" photos");
    const QString largeTitle = QLocale(QLocale::English).toString(largeCount) + QStringLiteral(" photos");
    std::printf("%-34s %14s %14s\n", "", qPrintable(smallTitle), qPrintable(largeTitle));
    auto row = [](const char *label, double a, double b, const char *format) {
        char left[32];
        char right[32];
        std::snprintf(left, sizeof left, format, a);
        std::snprintf(right, sizeof right, format, b);
        std::printf("%-34s %14s %14s\n", label, left, right);
    };
    row("passes over the list", small.passes, large.passes, "%.0f");
    row("frames (pages scrolled)", small.frames, large.frames, "%.0f");
    row("first frame, uncounted (ms)", small.firstFrameMs, large.firstFrameMs, "%.2f");
    row("frame paint, median (ms)", small.medianMs, large.medianMs, "%.2f");
    row("frame paint, p99 (ms)", small.p99Ms, large.p99Ms, "%.2f");
    row("frame paint, max (ms)", small.maxMs, large.maxMs, "%.2f");
    row("frame paint CPU, median (ms)", small.cpuMedianMs, large.cpuMedianMs, "%.2f");
    row("frame paint CPU, p99 (ms)", small.cpuP99Ms, large.cpuP99Ms, "%.2f");
    row("frame paint CPU, max (ms)", small.cpuMaxMs, large.cpuMaxMs, "%.2f");
    row("tiles painted per frame", small.tilesPerFrame, large.tilesPerFrame, "%.1f");
    row("whole scroll (s)", small.scrollSeconds, large.scrollSeconds, "%.2f");
    row("thumbnail requests issued", double(small.counters.requested), double(large.counters.requested), "%.0f");
    row("thumbnail requests finished", double(small.counters.finished), double(large.counters.finished), "%.0f");
    row("thumbnail requests dropped", double(small.counters.dropped), double(large.counters.dropped), "%.0f");
    row("cache entries", double(small.cacheEntries), double(large.cacheEntries), "%.0f");
    row("cache size (MB)", double(small.cacheBytes) / 1048576.0, double(large.cacheBytes) / 1048576.0, "%.1f");
    row("RSS before the grid (MB)", small.rssBefore, large.rssBefore, "%.1f");
    row("RSS after the scroll (MB)", small.rssAfter, large.rssAfter, "%.1f");
    row("RSS once the loader is idle (MB)", small.rssIdle, large.rssIdle, "%.1f");
    row("served by the preview server", small.served, large.served, "%.0f");
    return 0;
}
