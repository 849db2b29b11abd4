// The people grid over many persons, served by a fake engine on a thread of its own:
//   - the screen's first frame after the persons arrive,
//   - scroll steps from the top to the end, each one painted: half a page, or longer so that at most
//     600 steps reach the end; median and worst frame, wall and UI-thread CPU time,
//   - the cover faces asked of the engine against the cells that were on screen at some step
//     (each face should be asked for once, and only for a cell that was shown),
//   - the faces the grid still holds at the end, and the peak resident memory of the run.
// Offscreen, 900 × 700 points. Every preview is the same 640 × 480 JPEG.
// Target: the peak resident memory under 500 MB, at every size up to 50,000 persons.
// Usage: bench_people_grid [PERSONS...]   (default 10000 50000 200000 1000000, while the run fits 3 minutes)

#include "BenchEngineThread.h"
#include "BenchMemory.h"
#include "BenchSizes.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "engine/WireCoding.h"
#include "support/FakeEngine.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FacesView.h"
#include "views/faces/PeopleGridModel.h"
#include "views/faces/PeopleGridView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

QByteArray preview()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 160));
    QPainter painter(&image);
    painter.setBrush(QColor(230, 190, 160));
    painter.drawEllipse(QRect(256, 144, 128, 160));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QByteArray personsBody(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        Person p;
        p.id = i;
        p.name = i % 3 == 0 ? QStringLiteral("Person %1").arg(i) : QString();
        p.kind = i % 10 == 0 ? QStringLiteral("pet") : QStringLiteral("human");
        p.count = 1 + (count - i) % 40;
        p.coverFaceId = i * 7;
        p.coverFileId = i;
        p.coverBbox = {0.4, 0.3, 0.2, 0.33};
        list.append(wire::encodeObject(p));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("persons"), list}}).toJson(QJsonDocument::Compact);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(int count, const QByteArray &picture, BenchTargets &targets)
{
    resetPeakResident();
    const QByteArray persons = personsBody(count);
    std::atomic<int> faceRequests{0};
    EngineThread fake([&](FakeEngine &engine) {
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/persons"), FakeResponse::raw(persons));
        engine.onPrefix("GET", QStringLiteral("api/images/"), [&](const RecordedRequest &) {
            ++faceRequests;
            return FakeResponse::raw(picture, 200, "image/jpeg");
        });
    });
    BenchStoreServices services;
    services.engineAt(fake.port);
    LibraryStore store(services.services());

    FacesView view(&store, [](const Person &) {});
    view.resize(900, 700);
    QElapsedTimer first;
    first.start();
    view.show();
    while (store.persons().size() < count && first.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    view.grid()->viewport()->repaint();
    const double firstFrame = double(first.nsecsElapsed()) / 1e6;

    PeopleGridView *grid = view.grid();
    QScrollBar *bar = grid->verticalScrollBar();
    QSet<qint64> shown;
    const auto noteShown = [&] {
        const auto [a, b] = grid->visibleRows();
        for (int row = a; row <= b; ++row)
            shown.insert(view.gridModel()->person(row).id);
    };
    const auto settle = [&] {
        // Let the faces asked for at this step arrive, so the next step paints them.
        QElapsedTimer wait;
        wait.start();
        while (view.faceLoader()->keptCount() > 0 && wait.elapsed() < 2000) {
            bool loading = false;
            const auto [a, b] = grid->visibleRows();
            for (int row = a; row <= b && !loading; ++row)
                loading = view.faceLoader()->isLoading(view.gridModel()->person(row).id);
            if (!loading)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    noteShown();
    settle();

    QList<double> wall, cpu;
    constexpr int mostSteps = 600;
    const int step = std::max({1, grid->viewport()->height() / 2, bar->maximum() / mostSteps + 1});
    qsizetype mostHeld = 0;
    while (bar->value() < bar->maximum()) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        grid->viewport()->repaint();
        wall.append(double(timer.nsecsElapsed()) / 1e6);
        cpu.append(threadCpuMs() - cpuStart);
        noteShown();
        settle();
        mostHeld = std::max(mostHeld, view.faceLoader()->keptCount());
    }
    // The faces far behind are let go after a pause.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double peak = peakResidentMegabytes();

    const QString label = BenchSizes::label(count);
    std::printf("\npeople grid, %s persons, %d × %d offscreen\n", qPrintable(label), view.width(), view.height());
    std::printf("  first frame after the persons arrived: %.1f ms (load and layout included)\n", firstFrame);
    std::printf("  scroll steps: %lld of %d px\n", qlonglong(wall.size()), step);
    std::printf("  frame (wall): median %.2f ms, worst %.2f ms\n", median(wall),
                wall.isEmpty() ? 0.0 : *std::max_element(wall.begin(), wall.end()));
    std::printf("  frame (UI-thread CPU): median %.2f ms, worst %.2f ms\n", median(cpu),
                cpu.isEmpty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end()));
    std::printf("  cells shown at some step: %lld; faces asked of the engine: %d (loader's count %lld)\n",
                qlonglong(shown.size()), faceRequests.load(), qlonglong(view.faceLoader()->requestCount()));
    std::printf("  faces held: at most %lld while scrolling, %lld at the end\n", qlonglong(mostHeld),
                qlonglong(view.faceLoader()->keptCount()));
    std::printf("  peak resident memory: %.0f MB (target < 500 up to 50,000 persons)\n", peak);
    if (count <= 50000)
        targets.atMost(QStringLiteral("peak resident memory at %1 persons (MB)").arg(label), peak, 500);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {10000, 50000, 200000, 1000000});
    BenchTargets targets;
    const QByteArray picture = preview();
    // The scroll steps are bounded: a larger library costs mostly its persons' making and loading.
    sizes.forEach([&](qint64 count) { measure(int(count), picture, targets); }, 0.5);
    return targets.finish();
}
