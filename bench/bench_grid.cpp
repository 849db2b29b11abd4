// The photo grid scrolled from top to bottom, a page at a time, with one turn of the event loop
// between pages, over 1,000 and over 100,000 photos: the cost of a frame must not depend on the
// length of the list.
//   - frame paint time (grab of the whole grid): median, p99, max; tiles painted per frame,
//   - thumbnail requests issued, finished and dropped; cache entries and bytes,
//   - resident memory before the grid exists and after the scroll.
// Offscreen, 1120 × 740 points, tiles of 170 points; an HTTP server on another thread answers
// each thumbnail request with a real JPEG of the asked width.
// Usage: bench_grid [SMALL LARGE]   (default 1000 100000)

#include "BenchPhotos.h"
#include "BenchPreviewServer.h"
#include "BenchStore.h"

#include "views/browse/CullState.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// CPU time of the calling thread, in milliseconds: on a busy machine the wall time of a frame also
// counts the time the thread waited for a core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct GridRun {
    int photos = 0;
    int frames = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double cpuMedianMs = 0;
    double cpuP99Ms = 0;
    double tilesPerFrame = 0;
    ThumbnailLoader::Counters counters;
    qsizetype cacheEntries = 0;
    qint64 cacheBytes = 0;
    double rssBefore = 0;
    double rssAfter = 0;
    double scrollSeconds = 0;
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

        QScrollBar *bar = grid.verticalScrollBar();
        std::vector<double> frames;
        std::vector<double> cpu;
        qint64 tiles = 0;
        QElapsedTimer total;
        total.start();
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
        run.frames = int(frames.size());
        run.medianMs = frames[frames.size() / 2];
        run.p99Ms = frames[std::min(frames.size() - 1, size_t(double(frames.size()) * 0.99))];
        run.maxMs = frames.back();
        run.tilesPerFrame = double(tiles) / double(frames.size());
        run.counters = loader.counters();
        run.cacheEntries = cache.count();
        run.cacheBytes = cache.bytes();
        run.rssAfter = residentMegabytes();
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchPreviewServer server;
    const quint16 port = server.begin();
    if (port == 0) {
        std::fprintf(stderr, "bench_grid: the preview server cannot listen\n");
        return 1;
    }

    const int smallCount = argc > 2 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int largeCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;
    const GridRun small = scrollGrid(smallCount, port);
    const GridRun large = scrollGrid(largeCount, port);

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
    row("frames (pages scrolled)", small.frames, large.frames, "%.0f");
    row("frame paint, median (ms)", small.medianMs, large.medianMs, "%.2f");
    row("frame paint, p99 (ms)", small.p99Ms, large.p99Ms, "%.2f");
    row("frame paint, max (ms)", small.maxMs, large.maxMs, "%.2f");
    row("frame paint CPU, median (ms)", small.cpuMedianMs, large.cpuMedianMs, "%.2f");
    row("frame paint CPU, p99 (ms)", small.cpuP99Ms, large.cpuP99Ms, "%.2f");
    row("tiles painted per frame", small.tilesPerFrame, large.tilesPerFrame, "%.1f");
    row("whole scroll (s)", small.scrollSeconds, large.scrollSeconds, "%.2f");
    row("thumbnail requests issued", double(small.counters.requested), double(large.counters.requested), "%.0f");
    row("thumbnail requests finished", double(small.counters.finished), double(large.counters.finished), "%.0f");
    row("thumbnail requests dropped", double(small.counters.dropped), double(large.counters.dropped), "%.0f");
    row("cache entries", double(small.cacheEntries), double(large.cacheEntries), "%.0f");
    row("cache size (MB)", double(small.cacheBytes) / 1048576.0, double(large.cacheBytes) / 1048576.0, "%.1f");
    row("RSS before the grid (MB)", small.rssBefore, large.rssBefore, "%.1f");
    row("RSS after the scroll (MB)", small.rssAfter, large.rssAfter, "%.1f");
    std::printf("\nserved by the preview server: %d\n", server.served());
    return 0;
}
