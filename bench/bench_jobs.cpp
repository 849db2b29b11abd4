// Cost of following background jobs on the UI thread, against a fake engine on a thread of its own:
//   (a) follow cycles while every photo of the library is loaded and the library has 5,000
//       duplicate groups: each cycle reads the queue and reloads the library, whose reply has
//       200 more photos analysed anew (stars, rating, sharpness) than the cycle before, as while an
//       analysis job runs; the window's groups layout reads the groups, their flattened list and
//       index at each change. Figures: the UI thread's CPU time per cycle (in a pass of its own,
//       with no heartbeat; the median of the cycles between two list changes, and the whole
//       follow's average), and in a second pass the most it used between two beats of a 10 ms
//       heartbeat and the longest lateness of that heartbeat; and the time per cycle beside
//       decoding the same replies alone;
//   (b) the photo ids a smart collection matches, over the library, and again with a search whose
//       answer holds every photo: the time beside the bare decode of the same reply (the medians of
//       three runs after one untimed), and the longest lateness meanwhile.
//   (c) follow cycles against an engine that answers "changed since" its catalog mark, one photo
//       changed per cycle, every photo loaded: the UI thread's CPU time per cycle (median) and the
//       bytes the store fetched per cycle, which must not grow with the photos loaded.
// (a) and (b) at 10,000, 200,000 and 1,000,000 photos as the 3-minute run allows; (c) at 10,000 and
// 100,000 in a run of its own.
// Targets: (a) at most 16 ms of UI-thread CPU per cycle, no lateness over 100 ms; (b) within 1.5
// times the decode, no lateness over 100 ms; (c) at most 5 ms of UI-thread CPU per cycle (median),
// and at each size no more bytes per cycle than at the first size (with 10% for the marks' digits).
// Usage: bench_jobs [PHOTOS...]   (default 10000 200000 1000000 for (a) and (b), 10000 100000 for (c))

#include "BenchEngineThread.h"
#include "BenchSizes.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "engine/EngineClient.h"
#include "engine/WireCoding.h"
#include "engine/models/ComputeProfile.h"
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
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <atomic>
#include <memory>

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A photo as the engine lists it; `analysed` photos carry the results of a later analysis pass.
// Frames come in clusters of four, half the library clustered.
QJsonObject photoJson(qint64 id, bool analysed = false)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/Volumes/Photos/2023/Shoot %1/IMG_%2.JPG").arg(id / 40).arg(id, 6, 10, QLatin1Char('0'));
    item.cachePath = QStringLiteral("cache/%1.jpg").arg(id);
    item.width = 6000;
    item.height = 4000;
    item.phash = QString::number(quint64(id) * 2654435761ULL, 16);
    item.stars = analysed ? (id + 1) % 6 : id % 6;
    item.vlmRating = analysed ? double(id % 50) / 10.0 : 0;
    item.sharpness = analysed ? double(id % 97) / 97.0 : 0;
    item.hardReject = id % 17 == 0;
    item.vlmFlags = id % 5 == 0 ? std::optional<QString>(QStringLiteral("motion_blur")) : std::nullopt;
    item.datetimeOriginal = QStringLiteral("2023-05-01T10:%1:%2Z").arg(id / 60 % 60, 2, 10, QLatin1Char('0')).arg(id % 60, 2, 10, QLatin1Char('0'));
    item.make = QStringLiteral("Canon");
    item.model = QStringLiteral("EOS R5");
    item.reasons = analysed ? QStringLiteral("sharp (0.74), well exposed, eyes open") : QStringLiteral("sharp (0.71), well exposed");
    item.iso = 200;
    item.fnumber = 2.8;
    item.exposureTime = 0.004;
    item.focalLength = 35;
    if (id % 8 < 4) {
        item.clusterId = QStringLiteral("c%1").arg(id / 8);
        item.clusterSize = 4;
        item.rankInCluster = id % 4;
        item.representative = id % 4 == 0;
    }
    return wire::encodeObject(item);
}

// The library's reply, photo by photo, put together for each request.
struct LibraryReply {
    QList<QByteArray> photos;
    QList<QByteArray> analysed; // the first photos after their analysis

    LibraryReply(int count, int analysedCount)
    {
        photos.reserve(count);
        for (int i = 1; i <= count; ++i)
            photos.append(QJsonDocument(photoJson(i)).toJson(QJsonDocument::Compact));
        for (int i = 1; i <= std::min(count, analysedCount); ++i)
            analysed.append(QJsonDocument(photoJson(i, true)).toJson(QJsonDocument::Compact));
    }
    // The reply once the first `done` photos are analysed.
    QByteArray body(qsizetype done) const
    {
        QByteArray out;
        out.reserve(photos.size() * (photos.value(0).size() + 64) + 64);
        out += "{\"count\":" + QByteArray::number(photos.size()) + ",\"images\":[";
        for (qsizetype i = 0; i < photos.size(); ++i) {
            if (i > 0)
                out += ',';
            out += i < std::min(done, analysed.size()) ? analysed.at(i) : photos.at(i);
        }
        out += "]}";
        return out;
    }
};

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

ComputeProfile benchMachine()
{
    ComputeProfile machine;
    machine.os = QStringLiteral("Linux");
    machine.arch = QStringLiteral("x86_64");
    machine.cpus = 8;
    machine.memoryGb = 32;
    machine.accelerator = QStringLiteral("none");
    return machine;
}

QByteArray queueBody(bool active, int done = 10)
{
    QJsonArray jobs;
    jobs.append(QJsonObject{{"id", 1}, {"kind", "import"}, {"label", "Import"}, {"state", active ? "running" : "done"},
                            {"done", done}, {"total", 100}, {"eta_seconds", 30.0}});
    return compact(QJsonObject{{"jobs", jobs}, {"paused", false}, {"max_concurrent", 1}});
}

// An engine that keeps a mark of its catalog: the library is photos 1..n in name order, and by
// cycle c the photos 1, 101, 201, ... (one per cycle) have been rated anew.
namespace CatalogMarks {

qint64 changedIn(int cycle) { return 1 + qint64(cycle) * 101; }

QByteArray markText(int cycle)
{
    return "\"bench." + QByteArray::number(0) + "." + QByteArray::number(cycle) + "\"";
}

QByteArray withMark(QByteArray list, int cycle)
{
    list.chop(1);
    return list + ",\"mark\":" + markText(cycle) + "}";
}

QJsonObject rated(qint64 id)
{
    QJsonObject photo = photoJson(id, true);
    photo.insert(QStringLiteral("stars"), 5);
    return photo;
}

// The answer to "changed since" the mark of the cycle before: the one photo of this cycle.
QByteArray oneChanged(int photos, int cycle)
{
    const qint64 id = changedIn(cycle);
    if (id > photos)
        return compact(QJsonObject{{"count", photos}, {"images", QJsonArray()}, {"changes", true}, {"after", QJsonArray()},
                                   {"removed", QJsonArray()}, {"mark", QString::fromLatin1(markText(cycle)).remove(u'"')}});
    return compact(QJsonObject{{"count", photos}, {"images", QJsonArray{rated(id)}}, {"changes", true}, {"after", QJsonArray{id - 1}},
                               {"removed", QJsonArray()}, {"mark", QString::fromLatin1(markText(cycle)).remove(u'"')}});
}

// The whole list once the photos of cycles 1..`cycles` were rated.
QByteArray allChanged(int photos, int cycles)
{
    QJsonArray list;
    QSet<qint64> changed;
    for (int c = 1; c <= cycles; ++c)
        changed.insert(changedIn(c));
    for (qint64 id = 1; id <= photos; ++id)
        list.append(changed.contains(id) ? rated(id) : photoJson(id));
    return compact(QJsonObject{{"count", photos}, {"images", list}});
}

} // namespace CatalogMarks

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

// (c)'s bytes per cycle at the first size measured.
double bytesAtFirstSize = -1;

void measure(qint64 size, BenchTargets &targets)
{
    const int photos = int(size);
    constexpr int groupsA = 5000;
    constexpr int activeCycles = 5;
    constexpr int analysedPerCycle = 200;
    const QString at = BenchSizes::label(size);
    std::printf("\n==== %s photos ====\n", qPrintable(at));

    // ---- (a) follow cycles ----
    const LibraryReply library(photos, (activeCycles + 1) * analysedPerCycle);
    QList<QByteArray> pages;
    for (int first = 0; first <= groupsA; first += LibraryStore::dupGroupsPageSize)
        pages.append(groupsPage(first, std::min(LibraryStore::dupGroupsPageSize, groupsA - first)));
    // Two passes of the same cycles: one reads the UI thread's CPU with nothing else on it, one runs
    // the heartbeat for the lateness. A 10 ms timer wakes the thread a hundred times a second, and
    // each wake costs more while other threads keep the cores busy: left running through cycles of
    // seconds, it would be counted as their work.
    struct FollowPass {
        double cpuPerCycle = 0;       // the median of the cycles between two list changes
        double cpuPerCycleMean = 0;   // everything, the first cycle's one-off work and the rest included
        double busiest = 0;
        qint64 lateness = 0;
        qint64 followMs = 0;
        int reads = 0;
        int changes = 0;
        bool matches = false;
    };
    const auto followPass = [&](bool heartbeatOn) {
        std::atomic<int> reads = 0;
        EngineThread a([&](FakeEngine &engine) {
            engine.setFallback(FakeResponse::empty(204));
            engine.on("GET", QStringLiteral("api/jobs"), [&](const RecordedRequest &) {
                return FakeResponse::raw(queueBody(reads++ < activeCycles));
            });
            engine.on("GET", QStringLiteral("api/collections"), FakeResponse::raw(R"({"collections":[]})"));
            // The machine's profile, which the app reads until it has it.
            engine.on("GET", QStringLiteral("api/compute"), FakeResponse::raw(compact(wire::encodeObject(benchMachine()))));
            engine.on("GET", QStringLiteral("api/stats"),
                      FakeResponse::raw(compact(QJsonObject{{"total", photos}, {"survivors", photos}, {"kept", 0}, {"rejects", 0}, {"ai_rejects", 0}})));
            // Each cycle's reply: the photos analysed by the time of its queue read.
            engine.on("GET", QStringLiteral("api/images"), [&](const RecordedRequest &) {
                return FakeResponse::raw(library.body(qsizetype(reads.load()) * analysedPerCycle));
            });
            engine.on("GET", QStringLiteral("api/dedup/report"),
                      FakeResponse::raw(R"({"exact_groups":0,"optical_groups":0,"duplicate_files":0,"reclaimable_bytes":0,"flagged_files":0,"flagged_bytes":0})"));
            engine.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &request) {
                const int offset = QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
                return FakeResponse::raw(pages.value(offset / LibraryStore::dupGroupsPageSize, groupsPage(0, 0)));
            });
        });

        FollowPass pass;
        BenchStoreServices services;
        services.defaults.setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        services.defaults.setValue(QStringLiteral("enginePort"), a.port);
        LibraryStore store(services.services());
        // The user has paged through every photo: each cycle reloads all of them.
        store.setImages(wire::decode<ImagesResponse>(library.body(0)).images);
        // The groups layout: what it reads whenever the list changes.
        const auto readGroups = [&store] {
            store.groups();
            store.flattenedGroups();
            store.groupIndex();
        };
        readGroups();
        // Each cycle changes the list once: the UI thread's CPU is sampled there.
        QList<double> atChange;
        QObject::connect(&store, &LibraryStore::imagesChanged, [&] {
            atChange.append(threadCpuMs());
            ++pass.changes;
            readGroups();
        });

        std::optional<Heartbeat> heartbeat;
        if (heartbeatOn)
            heartbeat.emplace();
        QElapsedTimer follow;
        follow.start();
        const double cpuBefore = threadCpuMs();
        runToEnd(store.followJobs(1, MessageBoard::Action::importFolder));
        pass.followMs = follow.elapsed();
        // The duplicates each connect reloads in the background end too.
        runEventLoopFor(1500);
        pass.cpuPerCycleMean = (threadCpuMs() - cpuBefore) / (activeCycles + 1);
        QList<double> perCycle;
        for (qsizetype i = 1; i < atChange.size(); ++i)
            perCycle.append(atChange.at(i) - atChange.at(i - 1));
        std::sort(perCycle.begin(), perCycle.end());
        pass.cpuPerCycle = perCycle.isEmpty() ? pass.cpuPerCycleMean : perCycle.at(perCycle.size() / 2);
        if (heartbeat) {
            pass.lateness = heartbeat->worst;
            pass.busiest = heartbeat->busiest;
            heartbeat->timer.stop();
        }
        pass.reads = reads.load();
        pass.matches = store.images() == wire::decode<ImagesResponse>(library.body(qsizetype(pass.reads) * analysedPerCycle)).images;
        return pass;
    };
    {
        const FollowPass quiet = followPass(false);
        const FollowPass beating = followPass(true);
        const int cycles = activeCycles + 1;

        const QByteArray first = library.body(0);
        QElapsedTimer decode;
        decode.start();
        const qsizetype decoded = wire::decode<ImagesResponse>(first).images.size();
        qsizetype groups = 0;
        for (const QByteArray &page : std::as_const(pages))
            groups += wire::decode<DupGroupsResponse>(page).groups.size();
        const qint64 decodeMs = decode.elapsed();
        const bool matches = quiet.matches && beating.matches;

        std::printf("(a) follow, %d duplicate groups, %d photos analysed anew per cycle: %d cycles (%d reads) in %lld ms, %.0f ms per cycle; %d list changes\n",
                    groupsA, analysedPerCycle, cycles, quiet.reads, qint64(quiet.followMs), double(quiet.followMs) / cycles, quiet.changes);
        std::printf("    UI-thread CPU per cycle, without the heartbeat: median %.1f ms (target <= 16); %.1f ms per cycle over the whole follow\n",
                    quiet.cpuPerCycle, quiet.cpuPerCycleMean);
        std::printf("    with the heartbeat: most UI-thread CPU between two beats %.0f ms; longest heartbeat lateness: %lld ms (target <= 100)\n",
                    beating.busiest, qint64(beating.lateness));
        std::printf("    decoding one cycle's replies alone on this thread (%lld photos, %lld groups): %lld ms\n",
                    qint64(decoded), qint64(groups), qint64(decodeMs));
        std::printf("    the list equals the engine's last reply: %s\n", matches ? "yes" : "NO");
        targets.atMost(QStringLiteral("%1: UI CPU per follow cycle (ms)").arg(at), quiet.cpuPerCycle, 16);
        targets.atMost(QStringLiteral("%1: follow lateness (ms)").arg(at), double(beating.lateness), 100);
        targets.atMost(QStringLiteral("%1: list differs from the last reply").arg(at), matches ? 0 : 1, 0);
    }

    // ---- (b) a smart collection's photo ids ----
    // Without a search the whole library is read; with one, the engine's answer to it, here a
    // search that finds every photo (the most that answer can be).
    const QByteArray whole = library.body(0);
    EngineThread b([&](FakeEngine &engine) {
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::raw(whole));
        engine.on("GET", QStringLiteral("api/search"), FakeResponse::raw(whole));
    });
    BenchStoreServices services;
    services.engineAt(b.port);
    LibraryStore store(services.services());
    SmartCollection searched = bestSurvivors();
    searched.search = QStringLiteral("photo");
    for (const SmartCollection &smart : {bestSurvivors(), searched}) {
        const bool search = smart.search.has_value();
        // Each timed three times, the medians compared: one run of a small library is over in tens
        // of milliseconds, where a thread started late decides the ratio.
        constexpr int runs = 3;
        QList<qint64> decodeTimes;
        QList<qint64> matchTimes;
        qsizetype decoded = 0;
        QList<qint64> ids;
        // A first read, untimed: the connection to a new engine and the threads it wakes are set
        // up once, not at each matching.
        runToEnd(store.imageIDs(smart));
        Heartbeat heartbeat;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer decode;
            decode.start();
            decoded = wire::decode<ImagesResponse>(whole).images.size();
            decodeTimes.append(decode.elapsed());
            // The heartbeat is watched while the store works, not while this thread decodes.
            heartbeat.last = heartbeat.clock.elapsed();
            heartbeat.lastCpu = threadCpuMs();
            QElapsedTimer matching;
            matching.start();
            ids = runToEnd(store.imageIDs(smart));
            matchTimes.append(matching.elapsed());
        }
        std::sort(decodeTimes.begin(), decodeTimes.end());
        std::sort(matchTimes.begin(), matchTimes.end());
        const qint64 decodeMs = decodeTimes.at(runs / 2);
        const qint64 matchMs = matchTimes.at(runs / 2);
        const qint64 lateness = heartbeat.worst;
        const double ratio = decodeMs > 0 ? double(matchMs) / double(decodeMs) : 0.0;

        const char *over = search ? "a search finding all" : "the library,";
        std::printf("(b) imageIDs(matching:) over %s %lld photos: %lld ms for %lld ids; bare decode %lld ms (%.2fx; target <= 1.5x; medians of 3)\n",
                    over, qint64(decoded), qint64(matchMs), qint64(ids.size()), qint64(decodeMs), ratio);
        std::printf("    longest heartbeat lateness meanwhile: %lld ms (target <= 100); most UI-thread CPU between two beats: %.0f ms\n",
                    qint64(lateness), heartbeat.busiest);
        const QString kind = search ? QStringLiteral(" with a search") : QString();
        targets.atMost(QStringLiteral("%1: matching%2 against the decode (x)").arg(at, kind), ratio, 1.5);
        targets.atMost(QStringLiteral("%1: matching%2 lateness (ms)").arg(at, kind), double(lateness), 100);
    }
}

// ---- (c) follow cycles reading what changed ----
void measureChanges(qint64 size, BenchTargets &targets)
{
    const int photos = int(size);
    const QString at = BenchSizes::label(size);
    std::printf("\n==== %s photos, changes since the mark ====\n", qPrintable(at));
    constexpr int changesCycles = 12;
    const LibraryReply library(photos, 0);
    const QByteArray first = CatalogMarks::withMark(library.body(0), 0);
    std::atomic<int> queueReads = 0;
    std::atomic<qint64> bytes = 0;
    std::atomic<int> deltas = 0;
    EngineThread c([&](FakeEngine &engine) {
        const auto sent = [&bytes](const QByteArray &body) {
            bytes += body.size();
            return FakeResponse::raw(body);
        };
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/jobs"), [&, sent](const RecordedRequest &) {
            const int read = queueReads++;
            return sent(queueBody(read < changesCycles, read));
        });
        engine.on("GET", QStringLiteral("api/collections"), [sent](const RecordedRequest &) { return sent(R"({"collections":[]})"); });
        engine.on("GET", QStringLiteral("api/stats"), [&, sent](const RecordedRequest &) {
            return sent(compact(QJsonObject{{"total", photos}, {"survivors", photos}, {"kept", 0}, {"rejects", 0}, {"ai_rejects", 0}}));
        });
        // The first read is the whole list; every later one asks for the changes since the mark
        // it was given: one photo, rated anew by the analysis, since each cycle's queue read.
        engine.on("GET", QStringLiteral("api/images"), [&, sent](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            if (!query.hasQueryItem(QStringLiteral("changed_since")))
                return sent(first);
            ++deltas;
            return sent(CatalogMarks::oneChanged(photos, queueReads.load()));
        });
    });
    BenchStoreServices services;
    services.engineAt(c.port);
    LibraryStore store(services.services());
    runToEnd(store.reloadImages()); // every photo loaded, and the engine's mark with them
    const qint64 loaded = store.images().size();
    bytes = 0;

    // Each cycle starts with its queue read, which the jobs list shows; the UI thread's CPU is
    // sampled there. No heartbeat runs: its own CPU would be most of what is measured.
    QList<double> atCycle;
    QObject::connect(&store, &LibraryStore::jobsChanged, [&] { atCycle.append(threadCpuMs()); });
    QElapsedTimer follow;
    follow.start();
    const double cpuBefore = threadCpuMs();
    runToEnd(store.followJobs(1, MessageBoard::Action::importFolder));
    const double cpuAll = threadCpuMs() - cpuBefore;
    const qint64 followMs = follow.elapsed();
    QList<double> perCycle;
    for (qsizetype i = 1; i < atCycle.size(); ++i)
        perCycle.append(atCycle.at(i) - atCycle.at(i - 1));
    std::sort(perCycle.begin(), perCycle.end());
    const double median = perCycle.isEmpty() ? cpuAll : perCycle.at(perCycle.size() / 2);
    const int cycles = queueReads.load();
    const double bytesPerCycle = double(bytes.load()) / std::max(1, cycles);
    const bool matches = store.images() == wire::decode<ImagesResponse>(CatalogMarks::allChanged(photos, cycles)).images;
    if (bytesAtFirstSize < 0)
        bytesAtFirstSize = bytesPerCycle;
    std::printf("(c) follow with changes since the mark, %lld photos loaded, one changed per cycle: %d cycles in %lld ms, %d answered with changes\n",
                qint64(loaded), cycles, qint64(followMs), deltas.load());
    std::printf("    UI-thread CPU per cycle: median %.2f ms (target <= 5), most %.2f ms; all cycles %.1f ms\n", median,
                perCycle.isEmpty() ? 0.0 : perCycle.last(), cpuAll);
    std::printf("    bytes fetched per cycle (queue, collections, list, counts): %.0f (target <= %.0f, the first size's and 10%%)\n",
                bytesPerCycle, bytesAtFirstSize * 1.1);
    std::printf("    the list equals the engine's: %s\n", matches ? "yes" : "NO");
    targets.atMost(QStringLiteral("%1: UI CPU per follow cycle with changes (ms)").arg(at), median, 5);
    targets.atMost(QStringLiteral("%1: bytes per follow cycle with changes").arg(at), bytesPerCycle, bytesAtFirstSize * 1.1);
    targets.atMost(QStringLiteral("%1: list differs from the engine's after changes").arg(at), matches ? 0 : 1, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;

    // The machine's own noise: the heartbeat with nothing else to do.
    {
        Heartbeat idle;
        const double cpuBefore = threadCpuMs();
        runEventLoopFor(3000);
        const double heartbeatCpuPerSecond = (threadCpuMs() - cpuBefore) / 3.0;
        std::printf("the heartbeat alone for 3 s: longest lateness %lld ms, most UI-thread CPU between two beats %.0f ms, "
                    "%.2f ms of UI-thread CPU per second\n",
                    qint64(idle.worst), idle.busiest, heartbeatCpuPerSecond);
    }
    sizes.forEach([&](qint64 size) { measure(size, targets); });
    // Reading what changed costs in proportion to the changes, not the photos: its own sizes and
    // budget, so that the largest runs whatever the others took.
    BenchSizes changesSizes(argc, argv, {10000, 100000});
    changesSizes.forEach([&](qint64 size) { measureChanges(size, targets); }, 0.3);
    return targets.finish();
}
