// The duplicate review over a store of many groups (three copies each, a tenth of them likely), at
// each library size:
//   - first paint: from show() to the first painted frame of the review,
//   - scroll steps from top to bottom, each one painted: half a page, or longer so that at most
//     300 steps reach the bottom; median and worst,
//   - a decision on a shown card as its Delete or Keep button makes it (the store's copy changes at
//     once, the review redraws), painted: wall and UI-thread CPU time,
//   - resident memory of the store alone, with the review shown, after scrolling to the end and
//     after scrolling up and down once more, and how many card widgets exist.
// Offscreen, 1100 × 800 points, tiles of 200 points. The engine address is a closed port, so the
// thumbnails fail at once and the figures are the review's own.
// Target: a decision's redraw at most 16 ms of UI-thread CPU, at every size up to 200,000 groups.
// Usage: bench_duplicate_review [GROUPS...]   (default 10000 200000 1000000, while the run fits 3 minutes)

#include "BenchMemory.h"
#include "BenchSizes.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "views/duplicates/DuplicateResultList.h"
#include "views/duplicates/DuplicateReviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTcpServer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

// The heap in use (not what the allocator keeps for later), in megabytes.
double heapMegabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

QList<DupGroup> manyGroups(int count)
{
    QList<DupGroup> groups;
    groups.reserve(count);
    qint64 file = 1;
    for (int g = 1; g <= count; ++g) {
        DupGroup group;
        group.id = g;
        group.kind = g % 10 == 0 ? QStringLiteral("optical") : QStringLiteral("exact");
        for (int m = 0; m < 3; ++m) {
            DupMember member;
            member.fileId = file++;
            member.path = QStringLiteral("/photos/%1/folder %2/IMG_%3.jpg").arg(2000 + g % 25).arg(g % 97).arg(member.fileId);
            member.collectionId = 1 + g % 40;
            member.width = 4000 - (group.kind == u"optical" ? m * 1000 : 0);
            member.height = 3000;
            member.size = 2'000'000 + member.fileId;
            member.captureAt = 1'600'000'000 + g * 60;
            member.suggested = m == 0 ? QStringLiteral("keep") : QStringLiteral("delete");
            member.action = member.suggested;
            member.reason = m == 0 ? QStringLiteral("largest file, oldest copy") : QStringLiteral("same bytes as the kept copy");
            group.members.append(member);
        }
        groups.append(group);
    }
    return groups;
}

struct Figures {
    double median = 0;
    double p99 = 0;
    double worst = 0;
    qsizetype over16 = 0;
};

Figures figuresOf(QList<double> times)
{
    if (times.isEmpty())
        return {};
    std::sort(times.begin(), times.end());
    const qsizetype over = std::count_if(times.cbegin(), times.cend(), [](double t) { return t > 16.0; });
    return {times.at(times.size() / 2), times.at(times.size() * 99 / 100), times.last(), over};
}

void measure(int count, BenchTargets &targets)
{
    BenchStoreServices services;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    services.engineAt(closed);
    LibraryStore store(services.services());
    DupReport report;
    report.exactGroups = count - count / 10;
    report.opticalGroups = count / 10;
    store.setDupReport(report);
    store.setDupGroups(manyGroups(count)); // the store's alone, as after a load
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const double rssStore = residentMegabytes();
    const double heapStore = heapMegabytes();

    QElapsedTimer timer;
    timer.start();
    DuplicateReviewView view(&store);
    view.resize(1100, 800);
    view.show();
    QCoreApplication::processEvents();
    view.repaint();
    const double firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssShown = residentMegabytes();

    DuplicateResultList *list = view.resultList();
    QScrollBar *bar = list->verticalScrollBar();
    QList<double> steps;
    QList<double> stepsCpu;
    qsizetype mostCards = list->cardWidgetCount();
    constexpr int mostSteps = 300;
    const int stride = std::max(bar->pageStep() / 2, bar->maximum() / mostSteps + 1);
    for (int value = 0; value <= bar->maximum(); value += stride) {
        timer.restart();
        const double cpu = threadCpuMs();
        bar->setValue(value);
        list->viewport()->repaint();
        steps.append(double(timer.nsecsElapsed()) / 1e6);
        stepsCpu.append(threadCpuMs() - cpu);
        QCoreApplication::processEvents();
        mostCards = std::max(mostCards, list->cardWidgetCount());
    }
    bar->setValue(bar->maximum());
    const double rssScrolled = residentMegabytes();
    const double heapScrolled = heapMegabytes();
    // Back to the top and down once more: what the first pass kept is reused, not added to.
    for (int value = bar->maximum(); value >= 0; value -= stride) {
        bar->setValue(value);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    for (int value = 0; value <= bar->maximum(); value += stride) {
        bar->setValue(value);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    const double rssScrolledAgain = residentMegabytes();
    const double heapScrolledAgain = heapMegabytes();

    // A decision on a shown card as its buttons make it: the store's copy changes at once, the
    // review redraws; the engine's refusal (a closed port) comes later and is let pass.
    QList<double> decisions;
    QList<double> decisionsCpu;
    for (int i = 0; i < 20; ++i) {
        const int row = list->shownCards().keys().first();
        const DupGroup &shown = list->shownCards().value(row)->group();
        const QList<qint64> ids{shown.members.at(i % 3).fileId};
        const QString action = i % 2 ? QStringLiteral("keep") : QStringLiteral("delete");
        timer.restart();
        const double cpu = threadCpuMs();
        QCoro::Task<> decided = store.markDuplicates(ids, action);
        list->viewport()->repaint();
        decisions.append(double(timer.nsecsElapsed()) / 1e6);
        decisionsCpu.append(threadCpuMs() - cpu);
        QCoro::waitFor(std::move(decided));
        QCoreApplication::processEvents();
    }

    const Figures scroll = figuresOf(steps);
    const Figures scrollCpu = figuresOf(stepsCpu);
    const Figures decide = figuresOf(decisions);
    const Figures decideCpu = figuresOf(decisionsCpu);
    std::printf("\nduplicate review, %s groups (%d copies)\n", qPrintable(BenchSizes::label(count)), count * 3);
    std::printf("  first paint:        %8.1f ms\n", firstPaintMs);
    std::printf("  scroll step:        median %6.2f ms, 99th %6.2f ms, worst %6.2f ms; %lld of %lld steps over 16 ms\n",
                scroll.median, scroll.p99, scroll.worst, static_cast<long long>(scroll.over16),
                static_cast<long long>(steps.size()));
    std::printf("    (thread CPU):     median %6.2f ms, 99th %6.2f ms, worst %6.2f ms; %lld over 16 ms\n",
                scrollCpu.median, scrollCpu.p99, scrollCpu.worst, static_cast<long long>(scrollCpu.over16));
    std::printf("  decision redraw:    median %6.2f ms, worst %6.2f ms; UI-thread CPU median %6.2f ms, worst %6.2f ms (target <= 16)\n",
                decide.median, decide.worst, decideCpu.median, decideCpu.worst);
    if (count <= 200000)
        targets.atMost(QStringLiteral("%1 groups: a decision's redraw (ms, CPU)").arg(BenchSizes::label(count)), decideCpu.worst, 16);
    std::printf("  memory:             store alone %.1f MB, review shown %.1f MB (+%.1f), after scrolling %.1f MB (+%.1f)\n",
                rssStore, rssShown, rssShown - rssStore, rssScrolled, rssScrolled - rssStore);
    std::printf("                      after scrolling up and down again %.1f MB (+%.1f)\n", rssScrolledAgain,
                rssScrolledAgain - rssStore);
    std::printf("  heap in use:        store alone %.1f MB, after scrolling +%.1f, after scrolling again +%.1f\n",
                heapStore, heapScrolled - heapStore, heapScrolledAgain - heapStore);
    std::printf("  card widgets:       at most %lld at once\n", static_cast<long long>(mostCards));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;
    // The scroll steps are bounded: a larger library costs mostly its groups' making and first paint.
    sizes.forEach([&](qint64 count) { measure(int(count), targets); }, 0.5);
    return targets.finish();
}
