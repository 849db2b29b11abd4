// Cost of photo groups in the store on the UI thread, for a large loaded photo list:
//   - building the groups (bucketing, member order, group order, burst and identical tests) at
//     several list sizes, to show how it grows, and for the list in each of the user's orders,
//   - one cluster holding every photo, with identical hashes (a pairwise test would be quadratic),
//   - the store's cached views cold and warm, siblings, a replaced photo, the album counts,
//   - the heap the store holds for the list and its caches,
//   - one decision at a time, also when the photo changes group (target: at most 2 ms of CPU time,
//     median),
//     at each library size; every figure at 10,000, 200,000 and 1,000,000 photos as the run allows.
// Usage: bench_store_groups [PHOTOS...]   (default 10000 200000 1000000)

#include "BenchMemory.h"
#include "BenchPhotos.h"
#include "BenchSizes.h"
#include "BenchTiming.h"
#include "BenchStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// The median and the worst of a few timed runs, in milliseconds of the thread's CPU time (on a
// busy machine the wall time also counts waiting for a core), and the median wall time.
struct Spread {
    double median = 0;
    double worst = 0;
    double wall = 0;
};

Spread spreadOf(int runs, const std::function<void(int)> &work)
{
    QList<double> times;
    QList<double> walls;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        work(i);
        times.append(threadCpuMs() - cpu);
        walls.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::sort(walls.begin(), walls.end());
    return {times.at(times.size() / 2), times.constLast(), walls.at(walls.size() / 2)};
}

// Every photo of the list that is in no cluster.
QList<qsizetype> unclusteredRows(const PhotoList &photos)
{
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (photos.at(i).clusterId.isEmpty())
            rows.append(i);
    }
    return rows;
}

void measure(qint64 size, BenchTargets &targets)
{
    const int count = int(size);
    const QString at = BenchSizes::label(size);
    std::printf("\n==== %s photos ====\n", qPrintable(at));

    // ---- Growth and the user's orders: only where the run allows several whole builds ----
    const QList<ImageItem> base = benchLibrary(count);
    if (count <= 200000) {
        std::printf("building groups (best of 3):\n");
        double firstPerPhoto = 0;
        for (int part = count / 8; part <= count; part *= 2) {
            const QList<ImageItem> photos = base.mid(0, part);
            qsizetype groups = 0;
            const double ms = bestOf(3, [&] { groups = LibraryStore::buildPhotoGroups(photos).size(); });
            const double perPhoto = ms * 1e6 / part;
            if (firstPerPhoto == 0)
                firstPerPhoto = perPhoto;
            std::printf("  %7d photos: %8.1f ms  %6.0f ns/photo  (x%.2f of the smallest)  %lld groups\n", part, ms,
                        perPhoto, perPhoto / firstPerPhoto, qint64(groups));
        }
        std::printf("building groups per sort order (best of 3):\n");
        const std::pair<const char *, std::function<bool(const ImageItem &, const ImageItem &)>> orders[] = {
            {"name", [](const ImageItem &a, const ImageItem &b) { return a.path < b.path; }},
            {"date", [](const ImageItem &a, const ImageItem &b) { return a.datetimeOriginal > b.datetimeOriginal; }},
            {"stars", [](const ImageItem &a, const ImageItem &b) { return a.vlmRating > b.vlmRating; }},
            {"sharpness", [](const ImageItem &a, const ImageItem &b) { return a.sharpness > b.sharpness; }},
        };
        for (const auto &[name, less] : orders) {
            QList<ImageItem> sorted = base;
            std::stable_sort(sorted.begin(), sorted.end(), less);
            const double ms = bestOf(3, [&] { LibraryStore::buildPhotoGroups(sorted); });
            std::printf("  %-10s %8.1f ms\n", name, ms);
        }
        QList<ImageItem> one = base;
        for (ImageItem &item : one) {
            item.clusterId = QStringLiteral("all");
            item.clusterSize = count;
            item.phash = QStringLiteral("8000000000000001");
        }
        bool identical = false;
        const double test = bestOf(3, [&] { identical = LibraryStore::isPHashIdentical(one); });
        const double build = bestOf(1, [&] { LibraryStore::buildPhotoGroups(one); });
        std::printf("one cluster of every photo: identical test %.1f ms (%s), whole build %.1f ms\n", test,
                    identical ? "identical" : "not identical", build);
    }

    // ---- In the store ----
    BenchStoreServices surroundings;
    LibraryStore store(surroundings.services());

    const qint64 empty = heapInUse();
    store.setImages(base);
    const qint64 withList = heapInUse();

    std::printf("the store:\n");
    double ms = bestOf(1, [&] { store.groups(); });
    const qint64 withGroups = heapInUse();
    std::printf("  groups, first read:            %8.1f ms  (%lld groups)\n", ms, qint64(store.groups().size()));
    ms = bestOf(1, [&] { store.flattenedGroups(); });
    const qint64 withFlat = heapInUse();
    std::printf("  flattened groups, first read:  %8.1f ms  (%lld photos)\n", ms, qint64(store.flattenedGroups().size()));
    ms = bestOf(1, [&] { store.groupIndex(); });
    const qint64 withIndex = heapInUse();
    std::printf("  group index, first read:       %8.1f ms\n", ms);

    constexpr int reads = 100000;
    ms = bestOf(3, [&] {
        for (int i = 0; i < reads; ++i)
            store.groupIndex();
    });
    std::printf("  cached read of all three:      %8.1f ns each\n", ms * 1e6 / reads);
    const QString lastGroup = store.groups().constLast().id;
    ms = bestOf(3, [&] { store.group(lastGroup); });
    std::printf("  the last group by id:          %8.3f ms\n", ms);

    const ImageItem focused = store.groups().constLast().members.constFirst();
    ms = bestOf(1, [&] { store.siblings(focused); });
    std::printf("  siblings, first read:          %8.3f ms\n", ms);
    ms = bestOf(3, [&] {
        for (int i = 0; i < reads; ++i)
            store.siblings(focused);
    });
    std::printf("  siblings, cached read:         %8.1f ns each\n", ms * 1e6 / reads);

    // A decision: the engine's record replaces the store's, and the groups are read again (what the
    // groups layout redraws from). Each case runs both ways, there and back.
    constexpr int runs = 21;
    const auto decide = [&](const ImageItem &record) {
        store.applyUpdatedItem(record);
        store.groups();
    };
    const auto report = [&](const char *what, const Spread &spread, bool targeted) {
        std::printf("  %-46s CPU median %7.3f ms, worst %7.3f ms; wall median %7.3f ms%s\n", what, spread.median,
                    spread.worst, spread.wall, targeted ? "  (target <= 2)" : "");
        if (targeted)
            targets.atMost(QStringLiteral("%1: %2").arg(at, QString::fromLatin1(what)), spread.median, 2.0);
    };
    std::printf("one decision at a time (%d runs):\n", runs);
    report("a replaced photo (same group):", spreadOf(runs, [&](int i) {
               ImageItem decided = focused;
               decided.userDecision = i % 2 ? QStringLiteral("keep") : QStringLiteral("delete");
               decide(decided);
           }), true);

    // Photos that change group, as a record from an engine that clustered anew would.
    const PhotoGroup middleGroup = store.groups().at(store.groups().size() / 2);
    const ImageItem middle = middleGroup.members.constFirst();
    const ImageItem lastFirst = store.groups().constLast().members.constFirst();
    const QList<qsizetype> lone = unclusteredRows(store.images());
    const ImageItem single = store.images().at(lone.at(lone.size() / 2));
    const ImageItem otherSingle = store.images().at(lone.at(lone.size() / 2 + 1));
    struct Move {
        const char *what;
        ImageItem there;
        ImageItem back;
    };
    ImageItem intoLast = middle;
    intoLast.clusterId = lastGroup;
    intoLast.clusterSize = lastFirst.clusterSize + 1;
    intoLast.representative = false;
    ImageItem outOfAny = middle;
    outOfAny.clusterId.clear();
    outOfAny.clusterSize = 0;
    ImageItem joinsMiddle = single;
    joinsMiddle.clusterId = middle.clusterId;
    joinsMiddle.clusterSize = middle.clusterSize + 1;
    const Move moves[] = {
        {"into a group far along the list:", intoLast, middle},
        {"out of its group into none:", outOfAny, middle},
        {"into a group from none:", joinsMiddle, single},
    };
    for (const Move &move : moves) {
        report(move.what, spreadOf(runs, [&](int i) { decide(i % 2 ? move.back : move.there); }), true);
        decide(move.back);
    }
    // Two photos of no cluster make a new group, and part again.
    {
        ImageItem a = single;
        ImageItem b = otherSingle;
        a.clusterId = b.clusterId = QStringLiteral("bench-new");
        a.clusterSize = b.clusterSize = 2;
        report("two photos making a new group (both records):", spreadOf(runs, [&](int i) {
                   store.applyUpdatedItems(i % 2 ? QList<ImageItem>{single, otherSingle} : QList<ImageItem>{a, b});
                   store.groups();
               }), true);
        store.applyUpdatedItems({single, otherSingle});
    }
    // What the groups layout then reads besides the groups, built anew after a group changed.
    report("a move, then flattened groups and index read:", spreadOf(5, [&](int i) {
               decide(i % 2 ? middle : intoLast);
               store.flattenedGroups();
               store.groupIndex();
           }), false);
    decide(middle);

    QList<ImageItem> batch;
    for (qsizetype i = 0; i < 1000; ++i) {
        ImageItem item = store.images().at(i * (count / 1000));
        item.userDecision = QStringLiteral("delete");
        batch.append(item);
    }
    ms = bestOf(3, [&] {
        store.applyUpdatedItems(batch);
        store.groups();
    });
    std::printf("  a batch of 1000 decisions:     %8.1f ms\n", ms);
    ms = bestOf(1, [&] {
        store.setImagesLoadToken(store.imagesLoadToken() + 1);
        store.groups();
        store.flattenedGroups();
        store.groupIndex();
    });
    std::printf("  every group rebuilt (reload):  %8.1f ms\n", ms);
    ms = bestOf(3, [&] { LibraryStore::localCollectionStats(store.images()); });
    std::printf("  album counts of the list:      %8.1f ms\n", ms);

    std::printf("heap the store holds:\n");
    std::printf("  the photo list:     %7.1f MB  (%4.0f bytes/photo)\n", megabytes(withList - empty),
                double(withList - empty) / count);
    std::printf("  + groups:           %7.1f MB\n", megabytes(withGroups - withList));
    std::printf("  + flattened groups: %7.1f MB\n", megabytes(withFlat - withGroups));
    std::printf("  + group index:      %7.1f MB\n", megabytes(withIndex - withFlat));
    std::printf("  total:              %7.1f MB  (%4.0f bytes/photo)\n", megabytes(withIndex - empty),
                double(withIndex - empty) / count);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;
    std::printf("photo record: %zu bytes, group record: %zu bytes\n", sizeof(ImageItem), sizeof(PhotoGroup));
    sizes.forEach([&](qint64 size) { measure(size, targets); });
    return targets.finish();
}
