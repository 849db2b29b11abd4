// The groups list over 10,000 and over 100,000 photos, a quarter of them in groups of 2 to 8:
// the cost of a step must not depend on the number of groups.
//   - first show: from show() to the first painted frame,
//   - scroll steps from top to bottom, half a page each, each one painted: median and worst,
//   - Down on the last frame of a card (the cursor crosses into the next card, which scrolls into
//     view): median and worst, painted,
//   - resident memory after the first show and after scrolling the whole list.
// Offscreen, 900 × 700 points, tiles of 240 points; the previews come from an instant source (a
// small picture per cell, no network), so the figures are the list's own.
// Each size runs in a process of its own, so one run's heap does not count in the other's memory.
// Usage: bench_groups_list [SMALL LARGE]   (default 10000 100000)

#include "BenchMemory.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "views/browse/AsyncImage.h"
#include "views/browse/CullState.h"
#include "views/browse/GroupCardList.h"
#include "views/browse/GroupsListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// A quarter of the photos in clusters of 2 to 8, the rest alone, in shooting order.
QList<ImageItem> groupedLibrary(int count)
{
    QRandomGenerator random(7);
    QList<ImageItem> list;
    list.reserve(count);
    int cluster = 0;
    while (list.size() < count) {
        const bool grouped = random.bounded(100) < 8; // clusters average five frames: about a quarter
        const int size = grouped ? 2 + int(random.bounded(7)) : 1;
        const QString id = grouped ? QStringLiteral("c%1").arg(++cluster) : QString();
        for (int i = 0; i < size && list.size() < count; ++i) {
            ImageItem item;
            item.id = list.size() + 1;
            item.path = QStringLiteral("/photos/2024/IMG_%1.jpg").arg(item.id, 6, 10, QLatin1Char('0'));
            item.clusterId = id;
            item.clusterSize = grouped ? size : 0;
            item.rankInCluster = i + 1;
            item.representative = grouped && i == 0;
            item.phash = QStringLiteral("%1").arg(cluster, 16, 16, QLatin1Char('0'));
            list.append(item);
        }
    }
    return list;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figuresOf(QList<double> times)
{
    if (times.isEmpty())
        return {};
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.last()};
}

int run(int count)
{
    BenchStoreServices services;
    LibraryStore store(services.services());
    const QList<ImageItem> photos = groupedLibrary(count);
    store.setImages(photos);
    CullState state;
    GroupsListView list(&store, CullBindings::of(&state));
    list.setTileSize(240);
    list.cards()->previews()->setSource([](const QUrl &, const QSize &) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    });
    list.setItems(store.flattenedGroups().toList());
    const qsizetype groups = list.cards()->groups().size();
    list.resize(900, 700);

    QElapsedTimer timer;
    timer.start();
    list.show();
    QCoreApplication::processEvents();
    list.cards()->viewport()->repaint();
    const double firstShowMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssShown = residentMegabytes();

    GroupCardList *cards = list.cards();
    QScrollBar *bar = cards->verticalScrollBar();
    QList<double> steps;
    QList<double> stepsCpu;
    for (int value = 0; value < bar->maximum(); value += bar->pageStep() / 2) {
        timer.restart();
        const double cpu = threadCpuMs();
        bar->setValue(value);
        cards->viewport()->repaint();
        steps.append(double(timer.nsecsElapsed()) / 1e6);
        stepsCpu.append(threadCpuMs() - cpu);
        QCoreApplication::processEvents();
    }
    const double rssScrolled = residentMegabytes();

    // Down from the last frame of a card into the next, over up to 300 cards spread over the list.
    QList<double> downs;
    QList<double> downsCpu;
    const QList<PhotoGroup> &all = cards->groups();
    qsizetype position = 0;
    QList<qsizetype> ends;
    for (const PhotoGroup &group : all) {
        position += group.members.size();
        ends.append(position - 1);
    }
    const qsizetype stride = std::max<qsizetype>(1, ends.size() / 300);
    for (qsizetype i = 0; i + 1 < ends.size(); i += stride) {
        state.setCursor(int(ends.at(i)));
        QCoreApplication::processEvents();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        timer.restart();
        const double cpu = threadCpuMs();
        QApplication::sendEvent(cards, &down);
        cards->viewport()->repaint();
        downs.append(double(timer.nsecsElapsed()) / 1e6);
        downsCpu.append(threadCpuMs() - cpu);
    }

    const Figures scroll = figuresOf(steps);
    const Figures down = figuresOf(downs);
    const Figures scrollCpu = figuresOf(stepsCpu);
    const Figures downCpu = figuresOf(downsCpu);
    std::printf("%d photos, %lld groups\n", count, qlonglong(groups));
    std::printf("  first show            %8.2f ms\n", firstShowMs);
    std::printf("  scroll step (%5lld)   median %6.2f ms   worst %6.2f ms   thread CPU median %6.2f worst %6.2f ms\n",
                qlonglong(steps.size()), scroll.median, scroll.worst, scrollCpu.median, scrollCpu.worst);
    std::printf("  Down across cards (%3lld) median %6.2f ms   worst %6.2f ms   thread CPU median %6.2f worst %6.2f ms\n",
                qlonglong(downs.size()), down.median, down.worst, downCpu.median, downCpu.worst);
    std::printf("  memory                after show %7.1f MB   after scrolling all %7.1f MB   (+%.1f MB)\n", rssShown,
                rssScrolled, rssScrolled - rssShown);
    std::printf("  previews kept at the end: %lld\n", qlonglong(cards->previews()->keptCount()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--run") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return run(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    const QList<int> sizes = argc == 3 ? QList<int>{QByteArray(argv[1]).toInt(), QByteArray(argv[2]).toInt()}
                                       : QList<int>{10000, 100000};
    for (const int size : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), QString::number(size)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
