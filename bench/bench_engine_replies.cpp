// Reading a large engine reply on the client: the reply to a reload of all photos, N photos with
// every field filled as the engine sends them, at each library size.
//   1. the reply parsed by QJsonDocument alone, and decoded into photos on the calling thread (the
//      "bare decode": how long the UI thread would stand still if it read replies itself);
//   2. the client's own decode (EngineClient::decoded): the time until the photos are in, and the
//      longest the UI thread stood still meanwhile;
//   3. the whole request (EngineClient::images) against an engine answering from another thread:
//      the same figures with the transfer, and the resident memory it added at its peak;
//   4. a smart collection's photo ids over the whole library (LibraryStore::imageIDs): the time
//      against the bare decode, and the UI thread's longest stand-still.
// A stand-still is the longest gap between two ticks of a 1 ms timer on the UI thread, as wall time
// and as the CPU time the UI thread spent in it (on a busy machine a gap also counts the time the
// thread waited for a core; the CPU figure leaves that out).
// Targets: the UI thread's longest stand-still (CPU) at most 16 ms for (3) and (4), up to 200,000
// photos; (4) within 1.5 times the bare decode.
// Usage: bench_engine_replies [PHOTOS...]   (default 10000 200000 while the run fits 3 minutes; 1000000
// fits them too, but only when asked: the benchmark's own copies of that reply take about 12 GB)

#include "BenchEngineThread.h"
#include "BenchMemory.h"
#include "BenchSizes.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "engine/EngineClient.h"
#include "engine/OffMainThread.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QByteArray photoListReply(int count)
{
    QRandomGenerator random(7);
    QByteArray body = "{\"count\":" + QByteArray::number(count) + ",\"images\":[";
    for (int i = 1; i <= count; ++i) {
        ImageItem item;
        item.id = i;
        item.path = QStringLiteral("/home/ana/Pictures/2023/Shoot %1/IMG_%2.CR3").arg(i / 400).arg(i, 6, 10, QLatin1Char('0'));
        item.collectionId = 1 + i / 5000;
        item.cachePath = QStringLiteral("/home/ana/Libraries/Main.korimbel/cache/%1.jpg").arg(i);
        item.width = 6000;
        item.height = 4000;
        item.cacheVersion = 1;
        item.phash = QString::number(random.generate64(), 16);
        item.vlmRating = random.bounded(50) / 10.0;
        item.vlmReason = QStringLiteral("Sharp subject, pleasant light");
        item.vlmFlags = i % 7 == 0 ? std::optional<QString>(QStringLiteral("motion_blur")) : std::nullopt;
        item.sharpness = random.generateDouble();
        item.exposure = random.generateDouble();
        item.noise = random.generateDouble();
        item.motionBlur = random.generateDouble();
        item.aesthetic = random.generateDouble();
        if (i % 2 == 0) {
            item.clusterId = QStringLiteral("c%1").arg(i / 4);
            item.clusterSize = 4;
            item.rankInCluster = i % 4;
        }
        item.stars = random.bounded(6);
        item.softScore = random.generateDouble();
        item.hardReject = i % 17 == 0;
        item.reasons = QStringLiteral("sharp,well exposed");
        item.userDecision = i % 11 == 0 ? QStringLiteral("delete") : i % 5 == 0 ? QStringLiteral("keep") : QString();
        item.make = QStringLiteral("Canon");
        item.model = QStringLiteral("EOS R5");
        item.datetimeOriginal = QStringLiteral("2023-05-%1T10:%2:%3Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        item.iso = 400;
        item.fnumber = 2.8;
        item.exposureTime = 1.0 / 250;
        item.focalLength = 50;
        item.latitude = 46.0 + random.generateDouble();
        item.longitude = 7.0 + random.generateDouble();
        if (i > 1)
            body += ',';
        body += QJsonDocument(wire::encodeObject(item)).toJson(QJsonDocument::Compact);
    }
    body += "]}";
    return body;
}

// The longest time the UI thread's event loop stood still while work ran, in wall and CPU time.
class StallMeter {
public:
    StallMeter()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_wall = 0;
        m_cpu = 0;
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
        m_ticks.start();
    }
    void stop()
    {
        m_ticks.stop();
        tick();
    }
    double wallMs() const { return m_wall; }
    double cpuMs() const { return m_cpu; }

private:
    void tick()
    {
        m_wall = std::max(m_wall, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_sinceTick.restart();
        const double cpu = threadCpuMs();
        m_cpu = std::max(m_cpu, cpu - m_cpuAtTick);
        m_cpuAtTick = cpu;
    }
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    double m_wall = 0;
    double m_cpu = 0;
};

struct Figures {
    double totalMs = 0;
    double stallWallMs = 0;
    double stallCpuMs = 0;
    double addedMegabytes = 0;
    qsizetype items = 0;
};

// Runs the task on the event loop and measures it.
Figures measure(const std::function<QCoro::Task<qsizetype>()> &task)
{
    Figures figures;
    StallMeter meter;
    QElapsedTimer total;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        figures.items = co_await task();
        done = true;
    };
    const double before = residentMegabytes();
    resetPeakResident();
    meter.start();
    total.start();
    QCoro::Task<> running = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.totalMs = double(total.nsecsElapsed()) / 1e6;
    meter.stop();
    figures.stallWallMs = meter.wallMs();
    figures.stallCpuMs = meter.cpuMs();
    figures.addedMegabytes = peakResidentMegabytes() - before;
    return figures;
}

// The photos are let go of the way the store lets go of a list it replaces: off the UI thread.
QCoro::Task<qsizetype> decodeOffThread(EngineReply reply)
{
    ImagesResponse answer = co_await EngineClient::decoded<ImagesResponse>(reply, EngineClient::ReplyCheck::None);
    const qsizetype count = answer.images.size();
    releaseOffMainThread(std::move(answer.images));
    co_return count;
}

QCoro::Task<qsizetype> requestAll(EngineClient client)
{
    const QString order = QStringLiteral("name");
    const std::optional<qint64> none;
    QList<ImageItem> photos = co_await client.images(order, none, none, 0, 0);
    const qsizetype count = photos.size();
    releaseOffMainThread(std::move(photos));
    co_return count;
}

QCoro::Task<qsizetype> matchAll(LibraryStore *store, SmartCollection smart)
{
    const QList<qint64> ids = co_await store->imageIDs(smart);
    co_return ids.size();
}

void measureSize(int count, BenchTargets &targets)
{
    const QString label = BenchSizes::label(count);
    QElapsedTimer timer;
    timer.start();
    EngineReply reply;
    reply.status = 200;
    reply.body = photoListReply(count);
    std::printf("\n%s photos: a reply of %.1f MB of JSON (built in %lld ms)\n", qPrintable(label), double(reply.body.size()) / 1e6,
                qlonglong(timer.elapsed()));

    timer.restart();
    const qsizetype parsed = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("images")).toArray().size();
    const double parseMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    qsizetype decoded = 0;
    {
        ImagesResponse onThisThread = EngineClient::decodeReply<ImagesResponse>(reply, EngineClient::ReplyCheck::None);
        decoded = onThisThread.images.size();
    }
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("1. parsed by QJsonDocument alone:     %7.0f ms (%lld photos)\n", parseMs, qlonglong(parsed));
    std::printf("   decoded on the calling thread:     %7.0f ms, all of it a stand-still of the UI thread (the bare decode; %lld photos)\n",
                decodeMs, qlonglong(decoded));

    const Figures offThread = measure([&] { return decodeOffThread(reply); });
    std::printf("2. EngineClient::decoded:             %7.0f ms until the photos are in; longest UI stand-still %.1f ms (CPU %.1f ms)\n",
                offThread.totalMs, offThread.stallWallMs, offThread.stallCpuMs);

    // An engine answering from a thread of its own, so that its writing is not counted as a stand-still.
    const QByteArray body = reply.body;
    reply = {};
    EngineThread engine([&](FakeEngine &fake) {
        fake.setFallback(FakeResponse::empty(204));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::raw(body));
    });
    const EngineClient client(engine.base);
    const Figures whole = measure([&] { return requestAll(client); });
    std::printf("3. EngineClient::images, whole:       %7.0f ms until the photos are in; longest UI stand-still %.1f ms (CPU %.1f ms);"
                " %.0f MB more resident at the peak (%lld photos)\n",
                whole.totalMs, whole.stallWallMs, whole.stallCpuMs, whole.addedMegabytes, qlonglong(whole.items));

    BenchStoreServices services;
    services.engineAt(engine.port);
    LibraryStore store(services.services());
    const Figures matched = measure([&] { return matchAll(&store, bestSurvivors()); });
    std::printf("4. LibraryStore::imageIDs (matching): %7.0f ms for %lld ids, %.2fx the bare decode (%.2fx the parse alone);"
                " longest UI stand-still %.1f ms (CPU %.1f ms); %.0f MB more resident at the peak\n",
                matched.totalMs, qlonglong(matched.items), matched.totalMs / decodeMs, matched.totalMs / parseMs,
                matched.stallWallMs, matched.stallCpuMs, matched.addedMegabytes);

    if (count <= 200000) {
        targets.atMost(QStringLiteral("%1: UI stand-still (CPU) of the whole request (ms)").arg(label), whole.stallCpuMs, 16);
        targets.atMost(QStringLiteral("%1: UI stand-still (CPU) of the matching (ms)").arg(label), matched.stallCpuMs, 16);
    }
    targets.atMost(QStringLiteral("%1: matching against the bare decode (x)").arg(label), matched.totalMs / decodeMs, 1.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {10000, 200000});
    BenchTargets targets;
    sizes.forEach([&](qint64 count) { measureSize(int(count), targets); });
    return targets.finish();
}
