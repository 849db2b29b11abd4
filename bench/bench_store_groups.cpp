// Cost of photo groups in the store on the UI thread, for a large loaded photo list:
//   - building the groups (bucketing, member order, group order, burst and identical tests) at
//     several list sizes, to show how it grows, and for the list in each of the user's orders,
//   - one cluster holding every photo, with identical hashes (a pairwise test would be quadratic),
//   - the store's cached views cold and warm, siblings, a replaced photo, the album counts,
//   - the heap the store holds for the list and its caches.
// Usage: bench_store_groups [PHOTOS]   (default 100000)

#include "BenchMemory.h"
#include "BenchPhotos.h"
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    std::printf("photo record: %zu bytes, group record: %zu bytes\n", sizeof(ImageItem), sizeof(PhotoGroup));

    // ---- Growth ----
    std::printf("\nbuilding groups (best of 3):\n");
    double firstPerPhoto = 0;
    for (int size = count / 8; size <= count; size *= 2) {
        const QList<ImageItem> photos = benchLibrary(size);
        qsizetype groups = 0;
        const double ms = bestOf(3, [&] { groups = LibraryStore::buildPhotoGroups(photos).size(); });
        const double perPhoto = ms * 1e6 / size;
        if (firstPerPhoto == 0)
            firstPerPhoto = perPhoto;
        std::printf("  %7d photos: %8.1f ms  %6.0f ns/photo  (x%.2f of the smallest)  %lld groups\n", size, ms,
                    perPhoto, perPhoto / firstPerPhoto, qint64(groups));
    }

    // ---- The list in each of the user's orders: the groups follow it ----
    std::printf("\nbuilding groups of %d photos per sort order (best of 3):\n", count);
    const QList<ImageItem> base = benchLibrary(count);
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

    // ---- One cluster of everything ----
    {
        QList<ImageItem> one = base;
        for (ImageItem &item : one) {
            item.clusterId = QStringLiteral("all");
            item.clusterSize = count;
            item.phash = QStringLiteral("8000000000000001");
        }
        bool identical = false;
        const double ms = bestOf(3, [&] { identical = LibraryStore::isPHashIdentical(one); });
        const double build = bestOf(1, [&] { LibraryStore::buildPhotoGroups(one); });
        std::printf("\none cluster of %d photos: identical test %.1f ms (%s), whole build %.1f ms\n", count, ms,
                    identical ? "identical" : "not identical", build);
    }

    // ---- In the store ----
    BenchStoreServices surroundings;
    LibraryStore store(surroundings.services());

    const qint64 empty = heapInUse();
    {
        QList<ImageItem> photos = benchLibrary(count);
        store.setImages(photos);
    }
    const qint64 withList = heapInUse();

    std::printf("\nthe store with %d photos loaded:\n", count);
    double ms = bestOf(1, [&] { store.groups(); });
    const qint64 withGroups = heapInUse();
    std::printf("  groups, first read:          %8.1f ms  (%lld groups)\n", ms, qint64(store.groups().size()));
    ms = bestOf(1, [&] { store.flattenedGroups(); });
    const qint64 withFlat = heapInUse();
    std::printf("  flattened groups, first read:%8.1f ms  (%lld photos)\n", ms, qint64(store.flattenedGroups().size()));
    ms = bestOf(1, [&] { store.groupIndex(); });
    const qint64 withIndex = heapInUse();
    std::printf("  group index, first read:     %8.1f ms\n", ms);

    constexpr int reads = 100000;
    ms = bestOf(3, [&] {
        for (int i = 0; i < reads; ++i)
            store.groupIndex();
    });
    std::printf("  cached read of all three:    %8.1f ns each\n", ms * 1e6 / reads);
    const QString lastGroup = store.groups().constLast().id;
    ms = bestOf(3, [&] { store.group(lastGroup); });
    std::printf("  the last group by id:        %8.3f ms\n", ms);

    const ImageItem focused = store.groups().constLast().members.constFirst();
    ms = bestOf(1, [&] { store.siblings(focused); });
    std::printf("  siblings, first read:        %8.3f ms\n", ms);
    ms = bestOf(3, [&] {
        for (int i = 0; i < reads; ++i)
            store.siblings(focused);
    });
    std::printf("  siblings, cached read:       %8.1f ns each\n", ms * 1e6 / reads);

    // What a decision costs the window: the photo replaced and every group view read again.
    const auto readAll = [&] {
        store.groups();
        store.flattenedGroups();
        store.groupIndex();
    };
    ImageItem decided = focused;
    decided.userDecision = QStringLiteral("keep");
    ms = bestOf(3, [&] {
        store.applyUpdatedItem(decided);
        readAll();
    });
    std::printf("  a replaced photo, regrouped: %8.1f ms\n", ms);
    // A record from an engine that clustered anew: the photo leaves its group for another.
    const ImageItem middle = store.groups().at(store.groups().size() / 2).members.constFirst();
    ms = bestOf(3, [&] {
        ImageItem moved = middle;
        moved.clusterId = moved.clusterId == lastGroup ? middle.clusterId : lastGroup;
        store.applyUpdatedItem(moved);
        readAll();
        store.applyUpdatedItem(middle);
        readAll();
    }) / 2;
    std::printf("  a photo moved to another group:%6.1f ms\n", ms);
    QList<ImageItem> batch;
    for (qsizetype i = 0; i < 1000; ++i) {
        ImageItem item = store.images().at(i * (count / 1000));
        item.userDecision = QStringLiteral("delete");
        batch.append(item);
    }
    ms = bestOf(3, [&] {
        store.applyUpdatedItems(batch);
        readAll();
    });
    std::printf("  a batch of 1000 decisions:   %8.1f ms\n", ms);
    ms = bestOf(3, [&] {
        store.setImagesLoadToken(store.imagesLoadToken() + 1);
        readAll();
    });
    std::printf("  every group rebuilt (reload):%8.1f ms\n", ms);
    ms = bestOf(3, [&] { LibraryStore::localCollectionStats(store.images()); });
    std::printf("  album counts of the list:    %8.1f ms\n", ms);

    std::printf("\nheap the store holds (%d photos):\n", count);
    std::printf("  the photo list:     %7.1f MB  (%4.0f bytes/photo)\n", megabytes(withList - empty),
                double(withList - empty) / count);
    std::printf("  + groups:           %7.1f MB\n", megabytes(withGroups - withList));
    std::printf("  + flattened groups: %7.1f MB\n", megabytes(withFlat - withGroups));
    std::printf("  + group index:      %7.1f MB\n", megabytes(withIndex - withFlat));
    std::printf("  total:              %7.1f MB  (%4.0f bytes/photo)\n", megabytes(withIndex - empty),
                double(withIndex - empty) / count);
    return 0;
}
