// Reading a large engine reply on the client: the reply to a reload of all photos, N photos
// (default 100,000) with every field filled as the engine sends them.
//   1. decoding it on the calling thread: how long the UI thread stood still when replies were
//      read there;
//   2. the client's own read (EngineClient::decoded): the time until the photos are in, and the
//      longest the UI thread's event loop stood still meanwhile;
//   3. the whole request (EngineClient::images) against an engine answering from another thread:
//      the same two figures, with the transfer.
// Usage: bench_engine_replies [PHOTOS]   (default 100000)

#include "engine/EngineClient.h"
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
    QJsonArray photos;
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
        item.reasons = QStringLiteral("sharp,well exposed");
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
        photos.append(wire::encodeObject(item));
    }
    const QJsonObject body{{QStringLiteral("images"), photos}, {QStringLiteral("count"), count}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The longest time the UI thread's event loop stood still while `work` ran, in milliseconds.
class StallMeter {
public:
    StallMeter()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_ticks.start();
    }
    qint64 stop()
    {
        m_ticks.stop();
        return std::max(m_longest, m_sinceTick.elapsed());
    }

private:
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

struct Figures {
    qint64 totalMs = 0;
    qint64 stallMs = 0;
    qsizetype photos = 0;
};

// Runs the task on the event loop and measures it.
Figures measure(const std::function<QCoro::Task<qsizetype>()> &task)
{
    Figures figures;
    StallMeter meter;
    QElapsedTimer total;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        figures.photos = co_await task();
        done = true;
    };
    meter.start();
    total.start();
    QCoro::Task<> running = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.totalMs = total.elapsed();
    figures.stallMs = meter.stop();
    return figures;
}

QCoro::Task<qsizetype> decodeOffThread(EngineReply reply)
{
    const ImagesResponse answer = co_await EngineClient::decoded<ImagesResponse>(reply, EngineClient::ReplyCheck::None);
    co_return answer.images.size();
}

QCoro::Task<qsizetype> requestAll(EngineClient client)
{
    const QString order = QStringLiteral("name");
    const std::optional<qint64> none;
    const QList<ImageItem> photos = co_await client.images(order, none, none, 0, 0);
    co_return photos.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;

    QElapsedTimer timer;
    timer.start();
    EngineReply reply;
    reply.status = 200;
    reply.body = photoListReply(count);
    std::printf("reply of %d photos: %.1f MB of JSON (built in %lld ms)\n", count, double(reply.body.size()) / 1e6,
                qlonglong(timer.elapsed()));

    timer.restart();
    const ImagesResponse onThisThread = EngineClient::decodeReply<ImagesResponse>(reply, EngineClient::ReplyCheck::None);
    std::printf("1. decoded on the calling thread:     %6lld ms, all of it a stall of the UI thread (%lld photos)\n",
                qlonglong(timer.elapsed()), qlonglong(onThisThread.images.size()));

    const Figures decoded = measure([&] { return decodeOffThread(reply); });
    std::printf("2. EngineClient::decoded:             %6lld ms until the photos are in; longest UI stall %lld ms (%lld photos)\n",
                qlonglong(decoded.totalMs), qlonglong(decoded.stallMs), qlonglong(decoded.photos));

    // An engine answering from a thread of its own, so that its writing is not counted as a stall.
    QThread engineThread;
    engineThread.start();
    QObject onEngineThread;
    onEngineThread.moveToThread(&engineThread);
    FakeEngine *engine = nullptr;
    QMetaObject::invokeMethod(&onEngineThread, [&] {
        engine = new FakeEngine;
        engine->setFallback(FakeResponse::raw(reply.body));
    }, Qt::BlockingQueuedConnection);
    const EngineClient client(engine->baseURL());
    const Figures requested = measure([&] { return requestAll(client); });
    std::printf("3. EngineClient::images, whole request: %4lld ms until the photos are in; longest UI stall %lld ms (%lld photos)\n",
                qlonglong(requested.totalMs), qlonglong(requested.stallMs), qlonglong(requested.photos));
    QMetaObject::invokeMethod(&onEngineThread, [&] { delete engine; }, Qt::BlockingQueuedConnection);
    engineThread.quit();
    engineThread.wait();
    return 0;
}
