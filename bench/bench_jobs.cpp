// Cost of following background jobs on the UI thread, against a fake engine on a thread of its own:
//   (a) follow cycles while 50,000 photos are loaded and the library has 5,000 duplicate groups:
//       each cycle reads the queue and reloads the library; the time per cycle, and the longest
//       lateness of a 10 ms heartbeat timer on the UI thread, beside decoding the same replies alone;
//   (b) the photo ids a smart collection matches, over 100,000 photos: the time beside the bare
//       decode of the same reply, and the longest lateness meanwhile.
// Targets: no lateness over 100 ms; (b) within 1.5 times the decode.
// Usage: bench_jobs [PHOTOS_A] [GROUPS_A] [PHOTOS_B]   (defaults 50000 5000 100000)

#include "BenchEngineThread.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "engine/EngineClient.h"
#include "engine/WireCoding.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/ImagesResponse.h"
#include "support/FakeEngine.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject photoJson(qint64 id)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/Volumes/Photos/2023/Shoot %1/IMG_%2.JPG").arg(id / 40).arg(id, 6, 10, QLatin1Char('0'));
    item.cachePath = QStringLiteral("cache/%1.jpg").arg(id);
    item.width = 6000;
    item.height = 4000;
    item.phash = QString::number(quint64(id) * 2654435761ULL, 16);
    item.stars = id % 6;
    item.hardReject = id % 17 == 0;
    item.vlmFlags = id % 5 == 0 ? std::optional<QString>(QStringLiteral("motion_blur")) : std::nullopt;
    item.datetimeOriginal = QStringLiteral("2023-05-01T10:%1:%2Z").arg(id / 60 % 60, 2, 10, QLatin1Char('0')).arg(id % 60, 2, 10, QLatin1Char('0'));
    item.make = QStringLiteral("Canon");
    item.model = QStringLiteral("EOS R5");
    item.reasons = QStringLiteral("sharp (0.71), well exposed");
    item.iso = 200;
    item.fnumber = 2.8;
    item.exposureTime = 0.004;
    item.focalLength = 35;
    return wire::encodeObject(item);
}

QByteArray imagesBody(int count)
{
    QJsonArray images;
    for (int i = 1; i <= count; ++i)
        images.append(photoJson(i));
    return compact(QJsonObject{{QStringLiteral("count"), count}, {QStringLiteral("images"), images}});
}

QByteArray groupsPage(int first, int count)
{
    QJsonArray groups;
    for (int g = first; g < first + count; ++g) {
        DupGroup group;
        group.id = g + 1;
        group.kind = g % 3 ? QStringLiteral("exact") : QStringLiteral("likely");
        for (int m = 0; m < 2; ++m) {
            DupMember member;
            member.fileId = 2 * g + m + 1;
            member.path = QStringLiteral("/Volumes/Photos/dupes/%1.jpg").arg(member.fileId);
            member.collectionId = 1;
            member.cachePath = QStringLiteral("cache/%1.jpg").arg(member.fileId);
            member.width = 6000;
            member.height = 4000;
            member.size = 2400000;
            member.suggested = m ? QStringLiteral("delete") : QStringLiteral("keep");
            member.reason = QStringLiteral("same content");
            group.members.append(member);
        }
        groups.append(wire::encodeObject(group));
    }
    return compact(QJsonObject{{"groups", groups}});
}

QByteArray queueBody(bool active)
{
    QJsonArray jobs;
    jobs.append(QJsonObject{{"id", 1}, {"kind", "import"}, {"label", "Import"}, {"state", active ? "running" : "done"},
                            {"done", 10}, {"total", 100}, {"eta_seconds", 30.0}});
    return compact(QJsonObject{{"jobs", jobs}, {"paused", false}, {"max_concurrent", 1}});
}

// The longest time a 10 ms timer on the UI thread fired late while it ran, and the most CPU time
// the UI thread used between two beats: on a busy machine a beat is also late while the thread
// waits for a core, which the second figure leaves out.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = 0;
    qint64 worst = 0;
    double busiest = 0;
    Heartbeat()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const double cpu = threadCpuMs();
            worst = std::max(worst, now - last - 10);
            busiest = std::max(busiest, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        clock.start();
        lastCpu = threadCpuMs();
        timer.start();
    }
};

// Lets the event loop run (waiting, not spinning) for the time given.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class T>
T runToEnd(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void runToEnd(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int photosA = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 50000;
    const int groupsA = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5000;
    const int photosB = argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 100000;
    constexpr int activeCycles = 5;

    // The machine's own noise: the heartbeat with nothing else to do.
    {
        Heartbeat idle;
        runEventLoopFor(3000);
        std::printf("the heartbeat alone for 3 s: longest lateness %lld ms, most UI-thread CPU between two beats %.0f ms\n",
                    qint64(idle.worst), idle.busiest);
    }

    // ---- (a) follow cycles ----
    const QByteArray images = imagesBody(photosA);
    QList<QByteArray> pages;
    for (int first = 0; first <= groupsA; first += LibraryStore::dupGroupsPageSize)
        pages.append(groupsPage(first, std::min(LibraryStore::dupGroupsPageSize, groupsA - first)));
    int reads = 0;
    EngineThread a([&](FakeEngine &engine) {
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/jobs"), [&](const RecordedRequest &) {
            return FakeResponse::raw(queueBody(reads++ < activeCycles));
        });
        engine.on("GET", QStringLiteral("api/collections"), FakeResponse::raw(R"({"collections":[]})"));
        engine.on("GET", QStringLiteral("api/stats"),
                  FakeResponse::raw(compact(QJsonObject{{"total", photosA}, {"survivors", photosA}, {"kept", 0}, {"rejects", 0}, {"ai_rejects", 0}})));
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::raw(images));
        engine.on("GET", QStringLiteral("api/dedup/report"),
                  FakeResponse::raw(R"({"exact_groups":0,"optical_groups":0,"duplicate_files":0,"reclaimable_bytes":0,"flagged_files":0,"flagged_bytes":0})"));
        engine.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &request) {
            const int offset = QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
            return FakeResponse::raw(pages.value(offset / LibraryStore::dupGroupsPageSize, groupsPage(0, 0)));
        });
    });

    {
        BenchStoreServices services;
        services.defaults.setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        services.defaults.setValue(QStringLiteral("enginePort"), a.port);
        LibraryStore store(services.services());
        // The user has paged through every photo: each cycle reloads all of them.
        store.setImages(wire::decode<ImagesResponse>(images).images);

        Heartbeat heartbeat;
        QElapsedTimer follow;
        follow.start();
        runToEnd(store.followJobs(1));
        const qint64 followMs = follow.elapsed();
        // The duplicates each connect reloads in the background end too.
        runEventLoopFor(1500);
        const qint64 followLateness = heartbeat.worst;
        const double followBusiest = heartbeat.busiest;
        heartbeat.timer.stop();

        QElapsedTimer decode;
        decode.start();
        const qsizetype decoded = wire::decode<ImagesResponse>(images).images.size();
        qsizetype groups = 0;
        for (const QByteArray &page : std::as_const(pages))
            groups += wire::decode<DupGroupsResponse>(page).groups.size();
        const qint64 decodeMs = decode.elapsed();

        std::printf("(a) follow, %d photos loaded, %d duplicate groups: %d cycles (%d reads) in %lld ms, %.0f ms per cycle\n",
                    photosA, groupsA, activeCycles + 1, reads, qint64(followMs), double(followMs) / (activeCycles + 1));
        std::printf("    longest heartbeat lateness while following: %lld ms (target <= 100); most UI-thread CPU between two beats: %.0f ms\n",
                    qint64(followLateness), followBusiest);
        std::printf("    decoding one cycle's replies alone on this thread (%lld photos, %lld groups): %lld ms\n",
                    qint64(decoded), qint64(groups), qint64(decodeMs));
    }

    // ---- (b) a smart collection's photo ids ----
    const QByteArray library = imagesBody(photosB);
    EngineThread b([&](FakeEngine &engine) {
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::raw(library));
    });
    {
        BenchStoreServices services;
        services.engineAt(b.port);
        LibraryStore store(services.services());
        const SmartCollection smart = bestSurvivors();

        QElapsedTimer decode;
        decode.start();
        const qsizetype decoded = wire::decode<ImagesResponse>(library).images.size();
        const qint64 decodeMs = decode.elapsed();

        // The same reply fetched alone, undecoded.
        QElapsedTimer transfer;
        transfer.start();
        const EngineClient engine(store.engineBaseURL());
        const qsizetype bytes = runToEnd(engine.get(QStringLiteral("api/images"))).body.size();
        const qint64 transferMs = transfer.elapsed();

        Heartbeat heartbeat;
        QElapsedTimer matching;
        matching.start();
        const QList<qint64> ids = runToEnd(store.imageIDs(smart));
        const qint64 matchMs = matching.elapsed();
        const qint64 lateness = heartbeat.worst;

        std::printf("(b) imageIDs(matching:) over %lld photos: %lld ms for %lld ids; bare decode %lld ms (%.2fx; target <= 1.5x)\n",
                    qint64(decoded), qint64(matchMs), qint64(ids.size()), qint64(decodeMs),
                    decodeMs > 0 ? double(matchMs) / double(decodeMs) : 0.0);
        std::printf("    longest heartbeat lateness meanwhile: %lld ms (target <= 100); most UI-thread CPU between two beats: %.0f ms\n",
                    qint64(lateness), heartbeat.busiest);
        std::printf("    the reply (%.1f MB) fetched alone: %lld ms\n", double(bytes) / 1e6, qint64(transferMs));
    }
    return 0;
}
