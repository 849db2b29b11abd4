// The duplicate review's store side at scale: groups of 2–4 copies over 1,000 nested collections,
// served by a fake engine (on a thread of its own) in pages of 500, at each library size.
//   - loadDuplicates() beside fetching the same pages and parsing them with QJsonDocument alone,
//   - the reads of the first redraw after a scope is chosen, in the scopes "all", a subtree and
//     "across": the scope's groups, the copies marked for deletion (count, bytes, those in the
//     photo library) and the sidebar's duplicates tree,
//   - a decision on one copy and the reads of the redraw that follows, in each of those scopes,
//   - the heap the store holds for the groups.
// Targets: the load within 2 times the bare fetch and parse; a decision and its redraw's reads at
// most 16 ms, at every size up to 200,000 groups.
// Usage: bench_duplicates [GROUPS...]   (default 10000 200000 1000000, while the run fits 3 minutes)

#include "BenchEngineThread.h"
#include "BenchMemory.h"
#include "BenchSizes.h"
#include "BenchTiming.h"
#include "BenchStore.h"

#include "engine/WireCoding.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Ten top-level collections, each holding nested levels of ten: 10, 100, then the rest below.
QList<PhotoCollection> nestedCollections(int count)
{
    QList<PhotoCollection> collections;
    for (int i = 1; i <= count; ++i) {
        PhotoCollection c;
        c.id = i;
        c.parentId = i <= 10 ? 0 : (i - 1) / 10;
        c.name = QStringLiteral("Shoot %1").arg(i);
        c.fileCount = 40;
        collections.append(c);
    }
    return collections;
}

QList<QByteArray> groupPages(int groupCount, int collectionCount)
{
    QRandomGenerator random(18);
    QList<QByteArray> pages;
    QJsonArray page;
    qint64 fileID = 1;
    for (int g = 0; g < groupCount; ++g) {
        DupGroup group;
        group.id = g + 1;
        group.kind = g % 4 == 0 ? QStringLiteral("optical") : QStringLiteral("exact");
        const int members = 2 + int(random.bounded(3));
        // Most copies lie in one collection; some in a sibling, a few anywhere.
        const qint64 home = 1 + random.bounded(collectionCount);
        for (int m = 0; m < members; ++m) {
            DupMember member;
            member.fileId = fileID++;
            qint64 collection = home;
            if (m > 0 && g % 7 == 0)
                collection = 1 + random.bounded(collectionCount);
            member.collectionId = collection;
            member.path = QStringLiteral("/home/alice/Pictures/Shoot %1/IMG_%2.JPG").arg(collection).arg(member.fileId, 6, 10, QLatin1Char('0'));
            member.cachePath = QStringLiteral("cache/%1.jpg").arg(member.fileId);
            member.width = 6000;
            member.height = 4000;
            member.size = 2400000 + member.fileId;
            member.modTime = 1700000000000000000LL + member.fileId;
            member.captureAt = 1700000000 + member.fileId;
            member.suggested = m == 0 ? QStringLiteral("keep") : QStringLiteral("delete");
            member.action = member.suggested;
            member.reason = m == 0 ? QStringLiteral("best copy: shortest path") : QStringLiteral("identical to IMG.JPG");
            group.members.append(member);
        }
        page.append(wire::encodeObject(group));
        if (page.size() == LibraryStore::dupGroupsPageSize) {
            pages.append(QJsonDocument(QJsonObject{{"groups", page}}).toJson(QJsonDocument::Compact));
            page = {};
        }
    }
    pages.append(QJsonDocument(QJsonObject{{"groups", page}}).toJson(QJsonDocument::Compact));
    return pages;
}

// The reference: the same pages fetched one after another and parsed by QJsonDocument.
qint64 fetchAndParse(quint16 port, int pageCount, qint64 *groups)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    *groups = 0;
    for (int p = 0; p < pageCount; ++p) {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/dedup/groups").arg(port));
        url.setQuery(QStringLiteral("offset=%1&limit=%2").arg(p * LibraryStore::dupGroupsPageSize).arg(LibraryStore::dupGroupsPageSize));
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        *groups += document.object().value(QStringLiteral("groups")).toArray().size();
        reply->deleteLater();
    }
    return timer.nsecsElapsed();
}

// The reads of one redraw of the review and the sidebar.
qint64 redrawReads(const LibraryStore &store)
{
    return store.scopedDupGroups().size() + store.scopedDupDeleteCount() + store.scopedDupDeleteBytes()
           + store.scopedDupCloudDeleteCount() + store.dupTree().across;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void measure(int groupCount, BenchTargets &targets)
{
    constexpr int collectionCount = 1000;
    const QString label = BenchSizes::label(groupCount);
    const QList<QByteArray> pages = groupPages(groupCount, collectionCount);
    EngineThread served([&](FakeEngine &engine) {
        engine.setFallback(FakeResponse::empty(204));
        engine.on("GET", QStringLiteral("api/dedup/report"),
                  FakeResponse::raw(R"({"exact_groups":7500,"optical_groups":2500,"duplicate_files":15000,"reclaimable_bytes":1,"flagged_files":0,"flagged_bytes":0})"));
        engine.on("GET", QStringLiteral("api/dedup/groups"), [&](const RecordedRequest &request) {
            const int offset = QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("offset")).toInt();
            return FakeResponse::raw(pages.value(offset / LibraryStore::dupGroupsPageSize, R"({"groups":[]})"));
        });
    });

    BenchStoreServices services;
    services.engineAt(served.port);
    LibraryStore store(services.services());
    store.setCollections(nestedCollections(collectionCount));

    // Warm both roads once (connections, first allocations), then measure.
    qint64 referenceGroups = 0;
    fetchAndParse(served.port, int(pages.size()), &referenceGroups);
    const double reference = fetchAndParse(served.port, int(pages.size()), &referenceGroups) / 1e6;

    const qint64 heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(store.loadDuplicates());
    const double load = timer.nsecsElapsed() / 1e6;
    const qint64 heapAfter = heapInUse();
    // What the load left to the pool ends before the user's first click would come.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    qint64 copies = 0;
    for (const DupGroup &g : store.dupGroups())
        copies += g.members.size();
    std::printf("\n%s groups, %lld copies over %d nested collections, %lld pages of %d\n", qPrintable(label), copies,
                collectionCount, qint64(pages.size()), LibraryStore::dupGroupsPageSize);
    std::printf("load:\n");
    std::printf("  fetch + QJsonDocument alone   %8.1f ms (%lld groups)\n", reference, referenceGroups);
    std::printf("  loadDuplicates()              %8.1f ms (%lld groups)   ratio %.2f (target <= 2)\n", load,
                qint64(store.dupGroups().size()), load / reference);
    targets.atMost(QStringLiteral("%1: load against the bare fetch and parse (x)").arg(label), load / reference, 2);

    qint64 sink = 0;
    const QStringList scopes{QStringLiteral("all"), QStringLiteral("c3"), QStringLiteral("across")};
    std::printf("the first redraw's reads after the scope is chosen:\n");
    for (const QString &scope : scopes) {
        store.setDupScopeKey(scope);
        timer.restart();
        sink += redrawReads(store);
        std::printf("  %-8s %8.2f ms  (%lld groups)\n", qPrintable(scope), timer.nsecsElapsed() / 1e6,
                    qlonglong(store.scopedDupGroups().size()));
    }

    // A decision as a tile's button makes it: the store's copy changes at once (the engine's answer
    // comes later), then the review and the sidebar read what they show.
    std::printf("a decision on one copy and its redraw's reads, 20 decisions (median / worst, wall and UI-thread CPU):\n");
    for (const QString &scope : scopes) {
        store.setDupScopeKey(scope);
        sink += redrawReads(store);
        // The copies decided on, spread over the scope; the scope's list is let go of before, as
        // the review holds no copy of the store's list either.
        QList<qint64> files;
        {
            const QList<DupGroup> scoped = store.scopedDupGroups();
            for (int i = 0; i < 20 && !scoped.isEmpty(); ++i) {
                const DupGroup &group = scoped.at(qsizetype(i) * scoped.size() / 20);
                files.append(group.members.at(i % group.members.size()).fileId);
            }
        }
        if (files.isEmpty())
            continue;
        QList<double> wall, cpu;
        for (int i = 0; i < 20; ++i) {
            const QList<qint64> ids{files.at(i)};
            const QString action = i % 2 ? QStringLiteral("keep") : QStringLiteral("delete");
            timer.restart();
            const double cpuStart = threadCpuMs();
            QCoro::Task<> decided = store.markDuplicates(ids, action);
            sink += redrawReads(store);
            wall << timer.nsecsElapsed() / 1e6;
            cpu << threadCpuMs() - cpuStart;
            QCoro::waitFor(std::move(decided));
        }
        const double worstCpu = *std::max_element(cpu.cbegin(), cpu.cend());
        std::printf("  %-8s %7.2f / %7.2f ms wall, %7.2f / %7.2f ms CPU   (target <= 16)\n", qPrintable(scope), median(wall),
                    *std::max_element(wall.cbegin(), wall.cend()), median(cpu), worstCpu);
        if (groupCount <= 200000)
            targets.atMost(QStringLiteral("%1: a decision's redraw in \"%2\" (ms, CPU)").arg(label, scope), worstCpu, 16);
    }

    std::printf("heap the store holds for the groups: %.1f MB (%.0f bytes per copy)\n", (heapAfter - heapBefore) / 1048576.0,
                double(heapAfter - heapBefore) / double(std::max<qint64>(1, copies)));
    if (sink == 42)
        std::printf(" ");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;
    sizes.forEach([&](qint64 groups) { measure(int(groups), targets); });
    return targets.finish();
}
