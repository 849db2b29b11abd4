// The duplicate review's store side at scale: 10,000 groups of 2–4 copies over 1,000 nested
// collections, served by a fake engine (on a thread of its own) in pages of 500.
//   - loadDuplicates() beside fetching the same pages and parsing them with QJsonDocument alone,
//   - the reads of one redraw of the review and the sidebar: scoped groups for "all", a subtree
//     and "across", the scoped members, the bytes to delete and the duplicates tree,
//   - the heap the store holds for the groups.
// Targets: the load within 2 times the bare fetch and parse; one redraw's reads under 16 ms.
// Usage: bench_duplicates [GROUPS] [COLLECTIONS]   (defaults 10000 1000)

#include "BenchEngineThread.h"
#include "BenchMemory.h"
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
#include <QUrlQuery>
#include <QCoroTask>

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

template <class Read>
double millisOf(Read read, int rounds = 5)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        read();
    return timer.nsecsElapsed() / 1e6 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int groupCount = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int collectionCount = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 1000;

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
    services.defaults.setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
    services.defaults.setValue(QStringLiteral("enginePort"), served.port);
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

    std::printf("duplicates: %d groups, %lld copies over %d nested collections, %lld pages of %d\n", groupCount,
                [&] {
                    qint64 n = 0;
                    for (const DupGroup &g : store.dupGroups())
                        n += g.members.size();
                    return n;
                }(),
                collectionCount, qint64(pages.size()), LibraryStore::dupGroupsPageSize);
    std::printf("\nload:\n");
    std::printf("  fetch + QJsonDocument alone   %8.1f ms (%lld groups)\n", reference, referenceGroups);
    std::printf("  loadDuplicates()              %8.1f ms (%lld groups)   ratio %.2f (target <= 2)\n", load,
                qint64(store.dupGroups().size()), load / reference);

    std::printf("\none redraw's reads:\n");
    double redraw = 0;
    const auto timed = [&](const char *what, const QString &scope, const std::function<void()> &read) {
        store.setDupScopeKey(scope);
        const double ms = millisOf(read);
        redraw += ms;
        std::printf("  %-34s %7.2f ms\n", what, ms);
    };
    qint64 sink = 0;
    timed("scoped groups, \"all\"", QStringLiteral("all"), [&] { sink += store.scopedDupGroups().size(); });
    timed("scoped groups, subtree \"c3\"", QStringLiteral("c3"), [&] { sink += store.scopedDupGroups().size(); });
    timed("scoped groups, \"across\"", QStringLiteral("across"), [&] { sink += store.scopedDupGroups().size(); });
    timed("scoped members, \"all\"", QStringLiteral("all"), [&] { sink += store.scopedDupMembers().size(); });
    timed("delete bytes, \"all\"", QStringLiteral("all"), [&] { sink += store.scopedDupDeleteBytes(); });
    timed("dupTree", QStringLiteral("all"), [&] { sink += store.dupTree().across; });
    std::printf("  %-34s %7.2f ms   (target < 16)\n", "total", redraw);

    std::printf("\nheap the store holds for the groups: %.1f MB (%.0f bytes per copy)\n", (heapAfter - heapBefore) / 1048576.0,
                double(heapAfter - heapBefore) / double(std::max<qint64>(1, groupCount * 3)));
    return sink == 42 ? 1 : 0;
}
