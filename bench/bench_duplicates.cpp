// The duplicate review's store side at scale: groups of 2–4 copies over 1,000 nested collections,
// served by a fake engine (on a thread of its own) in pages of 500, at each library size.
//   - loadDuplicates() beside fetching the same pages and parsing them with QJsonDocument alone,
//   - the reads of the first redraw after a scope is chosen, in the scopes "all", a subtree and
//     "across": the scope's groups, the copies marked for deletion (count, bytes, those in the
//     photo library) and the sidebar's duplicates tree,
//   - a decision on one copy and the reads of the redraw that follows, in each of those scopes,
//   - the heap the store holds for the groups.
// And the stand-in engine's side, against the real process:
//   - the grouping of likely copies alone over 200,000 and 1,000,000 perceptual hashes in bursts,
//   - a duplicate scan of a catalog of 200,000 photos in bursts of up to 12 frames (files that are
//     gone keep their hashes and looks, so the scan is the stat of each file and the grouping, each
//     pair the hashes find compared again by its looks; a burst's frames look the same),
//   - the look-alike consolidation of 5,000 persons, with the longest answer of "/healthz" asked
//     over and over meanwhile.
// Targets: the load within 2 times the bare fetch and parse; a decision and its redraw's reads at
// most 16 ms, at every size up to 200,000 groups; the grouping of 200,000 hashes within 2 s and the
// scan of 200,000 photos within 20 s; "/healthz" answered within 100 ms during the consolidation.
// Usage: bench_duplicates [GROUPS...]   (default 10000 200000 1000000, while the run fits 3 minutes)

#include "BenchEngine.h"
#include "BenchEngineThread.h"
#include "BenchMemory.h"
#include "BenchSizes.h"
#include "BenchTiming.h"
#include "BenchStore.h"

#include "engine/WireCoding.h"
#include "platform/FeaturePrinter.h"
#include "support/FakeEngine.h"

#include "pictures/LikelyGroups.h"
#include "pictures/PictureLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QThreadPool>
#include <QUrlQuery>
#include <QCoroTask>

#include <algorithm>
#include <cmath>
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

// ---- The stand-in engine ----

// Perceptual hashes in bursts of 1 to 12 frames, each frame up to 3 bits from the one before; a
// twentieth of the photos has a byte-for-byte copy (the same hash).
// `bursts`, when given, gets the burst of each hash, counted from 0.
QList<quint64> burstHashes(qsizetype count, quint32 seed, QList<int> *bursts = nullptr)
{
    QRandomGenerator random(seed);
    QList<quint64> hashes;
    hashes.reserve(count);
    int burst = 0;
    while (hashes.size() < count) {
        quint64 frame = random.generate64();
        const int frames = 1 + int(random.bounded(12));
        for (int f = 0; f < frames && hashes.size() < count; ++f) {
            hashes.append(frame);
            if (hashes.size() < count && random.bounded(20) == 0)
                hashes.append(frame);
            if (bursts) {
                while (bursts->size() < hashes.size())
                    bursts->append(burst);
            }
            for (int flips = int(random.bounded(4)); flips > 0; --flips)
                frame ^= quint64(1) << random.bounded(64);
        }
        ++burst;
    }
    return hashes;
}

// A look (PictureLook) for each burst: the frames of one burst look the same, bursts differ.
QByteArray burstLook(int burst)
{
    QRandomGenerator random(quint32(burst) * 2654435761u + 1);
    QImage picture(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, random.generate() | 0xff000000u);
    }
    return PictureLook::of(picture);
}

// An empty library made by the engine (so that its catalog has the current schema), then filled
// here while no engine has it open.
bool makeLibrary(const QString &library, const std::function<bool(QSqlDatabase &)> &fill)
{
    {
        bench::Engine engine(library);
        if (!engine.start())
            return false;
    }
    bool filled = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        if (db.open()) {
            db.transaction();
            QSqlQuery query(db);
            query.exec(QStringLiteral("INSERT INTO collections (id, parent_id, name, dir_path) VALUES (1, 0, 'Shoots', '/gone')"));
            filled = fill(db) && db.commit();
            if (!filled)
                std::fprintf(stderr, "makeLibrary: %s\n", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return filled;
}

// Photos whose files are gone: the scan keeps their hashes and looks.
bool insertPhotos(QSqlDatabase &db, const QList<quint64> &hashes, const QList<int> &bursts)
{
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO files (path, name, collection_id, size, content_hash, phash, width, height)"
                                  " VALUES (?, ?, 1, ?, ?, ?, 6000, 4000)"));
    QSqlQuery insertLook(db);
    insertLook.prepare(QStringLiteral("INSERT INTO picture_looks (file_id, look) VALUES (last_insert_rowid(), ?)"));
    QByteArray look;
    int lookOf = -1;
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        const bool copy = i > 0 && hashes.at(i) == hashes.at(i - 1);
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 7, 10, QLatin1Char('0'));
        insert.addBindValue(QStringLiteral("/gone/%1/%2").arg(i / 1000).arg(name));
        insert.addBindValue(name);
        insert.addBindValue(2400000 + i);
        insert.addBindValue(QStringLiteral("%1").arg(copy ? i - 1 : i, 64, 16, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("%1").arg(hashes.at(i), 16, 16, QLatin1Char('0')));
        if (bursts.at(i) != lookOf) {
            lookOf = bursts.at(i);
            look = burstLook(lookOf);
        }
        insertLook.addBindValue(look);
        if (!insert.exec() || !insertLook.exec())
            return false;
    }
    return true;
}

void measureGrouping(BenchTargets &targets)
{
    std::printf("\nthe stand-in's grouping of likely copies alone (every two copies of a group within 6 bits):\n");
    for (const qsizetype count : {qsizetype(200000), qsizetype(1000000)}) {
        const QList<quint64> hashes = burstHashes(count, 31);
        QList<LikelyGroups::Picture> pictures;
        pictures.reserve(hashes.size());
        for (qsizetype i = 0; i < hashes.size(); ++i)
            pictures.append({qint64(i + 1), hashes.at(i)});
        QList<QList<qsizetype>> groups;
        const double ms = bestOf(3, [&] { groups = LikelyGroups::find(pictures, 6, {}); });
        qsizetype grouped = 0;
        for (const QList<qsizetype> &group : groups)
            grouped += group.size();
        std::printf("  %9s hashes  %8.1f ms   %lld groups holding %lld pictures\n", qPrintable(BenchSizes::label(count)), ms,
                    qlonglong(groups.size()), qlonglong(grouped));
        if (count == 200000)
            targets.atMost(QStringLiteral("grouping 200,000 hashes (ms)"), ms, 2000);
    }
    // The scan's own grouping: each pair the hashes find compared again by the pictures' looks.
    QList<int> bursts;
    const QList<quint64> hashes = burstHashes(200000, 31, &bursts);
    QList<LikelyGroups::Picture> pictures;
    QList<QByteArray> looks;
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        pictures.append({qint64(i + 1), hashes.at(i)});
        looks.append(i > 0 && bursts.at(i) == bursts.at(i - 1) ? looks.last() : burstLook(bursts.at(i)));
    }
    qint64 compared = 0;
    const auto samePicture = [&](qsizetype a, qsizetype b) {
        ++compared;
        return PictureLook::samePicture(looks.at(a), looks.at(b));
    };
    QList<QList<qsizetype>> groups;
    const double ms = bestOf(3, [&] { groups = LikelyGroups::find(pictures, 6, {}, samePicture); });
    std::printf("    200,000 hashes and looks  %8.1f ms   %lld groups, %lld looks compared\n", ms, qlonglong(groups.size()),
                qlonglong(compared / 3));
}

void measureScan(BenchTargets &targets)
{
    constexpr qsizetype photos = 200000;
    QTemporaryDir scratch;
    const QString library = scratch.filePath(QStringLiteral("Scan.korimbel"));
    QList<int> bursts;
    const QList<quint64> hashes = burstHashes(photos, 17, &bursts);
    if (!makeLibrary(library, [&](QSqlDatabase &db) { return insertPhotos(db, hashes, bursts); }))
        return;
    bench::Engine engine(library);
    if (!engine.start())
        return;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    const QJsonObject body{{"collection", 0}};
    QElapsedTimer timer;
    timer.start();
    const qint64 id = engine.request("POST", "api/dedup/scan", {}, &body).object().value("id").toInteger();
    const QJsonObject job = engine.finishedJob(id);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (job.value("state").toString() != u"done") {
        std::fprintf(stderr, "scan %s: %s\n", qPrintable(job.value("state").toString()), qPrintable(job.value("error").toString()));
        return;
    }
    std::printf("\nthe stand-in's duplicate scan of %s photos in bursts: %.2f s (%s)\n", qPrintable(BenchSizes::label(photos)),
                seconds, qPrintable(job.value("result").toString()));
    targets.atMost(QStringLiteral("scan of 200,000 photos (s)"), seconds, 20);
}

// A print of the length every print has, pointing anywhere.
QByteArray randomPrint(QRandomGenerator &random, const QList<float> *near = nullptr)
{
    QList<float> values(FeaturePrinter::printLength);
    double sum = 0;
    for (float &v : values) {
        v = float(random.generateDouble() - 0.5);
        sum += double(v) * v;
    }
    double scale = FeaturePrinter::length / std::sqrt(sum);
    if (near) {
        // A look-alike: the other print with a little of this one mixed in.
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i] = near->at(i) + values.at(i) * float(0.1 * scale);
        sum = 0;
        for (const float v : values)
            sum += double(v) * v;
        scale = FeaturePrinter::length / std::sqrt(sum);
    }
    QByteArray bytes(values.size() * 4, '\0');
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian(float(values.at(i) * scale), bytes.data() + 4 * i);
    return bytes;
}

void measureConsolidation(BenchTargets &targets)
{
    constexpr int persons = 5000;
    QTemporaryDir scratch;
    const QString library = scratch.filePath(QStringLiteral("People.korimbel"));
    const bool made = makeLibrary(library, [&](QSqlDatabase &db) {
        QRandomGenerator random(23);
        QSqlQuery query(db);
        QSqlQuery file(db);
        file.prepare(QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (?, ?, ?, 1)"));
        QSqlQuery person(db);
        person.prepare(QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (?, ?, 'human')"));
        QSqlQuery face(db);
        face.prepare(QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                    " VALUES (?, ?, 'human', 0.1, 0.1, 0.2, 0.2, 0.8, ?)"));
        QList<QByteArray> firstPrints;
        for (int p = 1; p <= persons; ++p) {
            file.addBindValue(p);
            file.addBindValue(QStringLiteral("/gone/face_%1.jpg").arg(p));
            file.addBindValue(QStringLiteral("face_%1.jpg").arg(p));
            person.addBindValue(p);
            person.addBindValue(p % 10 == 0 ? QStringLiteral("Person %1").arg(p) : QString(""));
            if (!file.exec() || !person.exec())
                return false;
            // One or two faces; every twentieth person looks like the one before.
            const int faces = 1 + int(random.bounded(2));
            for (int f = 0; f < faces; ++f) {
                QByteArray print;
                if (f == 0 && p % 20 == 0 && !firstPrints.isEmpty()) {
                    QList<float> near(FeaturePrinter::printLength);
                    for (qsizetype i = 0; i < near.size(); ++i)
                        near[i] = qFromLittleEndian<float>(firstPrints.last().constData() + 4 * i);
                    print = randomPrint(random, &near);
                } else {
                    print = randomPrint(random);
                }
                if (f == 0)
                    firstPrints.append(print);
                face.addBindValue(p);
                face.addBindValue(p);
                face.addBindValue(print);
                if (!face.exec())
                    return false;
            }
        }
        return true;
    });
    if (!made)
        return;
    bench::Engine engine(library);
    if (!engine.start())
        return;
    QNetworkAccessManager network;
    QNetworkRequest consolidate(engine.url(QStringLiteral("api/persons/consolidate")));
    consolidate.setTransferTimeout(600000);
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> merging(network.post(consolidate, QByteArray()));
    TimingSamples health;
    while (!merging->isFinished()) {
        QElapsedTimer asked;
        asked.start();
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(engine.url(QStringLiteral("healthz")))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        health.ms << asked.nsecsElapsed() / 1e6;
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QJsonObject answer = QJsonDocument::fromJson(merging->readAll()).object();
    const double worst = health.at(1.0);
    std::printf("\nthe stand-in's look-alike consolidation of %d persons: %.2f s, %lld merged;"
                " \"/healthz\" asked %lld times meanwhile, median %.1f ms, longest %.1f ms (target <= 100)\n",
                persons, seconds, answer.value("merged").toInteger(-1), qlonglong(health.ms.size()), health.at(0.5), worst);
    targets.atMost(QStringLiteral("\"/healthz\" during the consolidation of 5,000 persons (ms)"), worst, 100);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;
    sizes.forEach([&](qint64 groups) { measure(int(groups), targets); });
    measureGrouping(targets);
    measureScan(targets);
    measureConsolidation(targets);
    return targets.finish();
}
