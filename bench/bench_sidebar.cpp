// Cost of the sidebar's model on the UI thread for a large library: 20,000 collections nested up
// to 8 deep and 2,000 albums.
//   - the full build of the model's rows (trees, order, subtree counts) from the store's lists,
//   - a count-only update, what each follow cycle of an import causes: new photo counts, same tree,
//   - a new collection below an open one: one list goes and comes again,
//   - the collection tree builder alone,
//   - as reference, a plain sort of the same names.
// Targets: the count-only update within a 16 ms frame, the full build within 100 ms.
// Usage: bench_sidebar [COLLECTIONS] [ALBUMS]   (default 20000 2000)

#include "BenchStore.h"
#include "BenchTiming.h"

#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarTrees.h"
#include "views/sidebar/SidebarTreeView.h"
#include "views/sidebar/SidebarView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QStringList words{"Trip", "trip", "Holiday", "Family", "Shoot", "Raw", "Export", "Ålesund", "Zürich", "img"};

// A folder tree as imports make it: each collection under a random earlier one, no deeper than 8.
QList<PhotoCollection> makeCollections(int count, QRandomGenerator &random)
{
    QList<PhotoCollection> list;
    list.reserve(count);
    QList<int> depth;
    for (int i = 0; i < count; ++i) {
        PhotoCollection c;
        c.id = i + 1;
        int parent = i < 40 ? -1 : int(random.bounded(i));
        while (parent >= 0 && depth[parent] >= 7)
            parent = list[parent].parentId > 0 ? int(list[parent].parentId) - 1 : -1;
        c.parentId = parent >= 0 ? parent + 1 : 0;
        depth.append(parent >= 0 ? depth[parent] + 1 : 0);
        c.name = words[int(random.bounded(words.size()))] + u' ' + QString::number(random.bounded(5000));
        c.fileCount = random.bounded(400);
        list.append(c);
    }
    return list;
}

QList<Album> makeAlbums(int count, QRandomGenerator &random)
{
    QList<Album> list;
    for (int i = 0; i < count; ++i) {
        Album a;
        a.id = i + 1;
        a.parentId = i < 100 ? 0 : random.bounded(i) + 1;
        a.name = words[int(random.bounded(words.size()))] + u' ' + QString::number(i);
        a.fileCount = random.bounded(1000);
        list.append(a);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int collectionCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int albumCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2000;
    QRandomGenerator random(21);
    const QList<PhotoCollection> collections = makeCollections(collectionCount, random);
    const QList<Album> albums = makeAlbums(albumCount, random);
    int maxDepth = 0;
    {
        QHash<qint64, qint64> parentOf;
        for (const PhotoCollection &c : collections)
            parentOf.insert(c.id, c.parentId);
        for (const PhotoCollection &c : collections) {
            int d = 0;
            for (qint64 p = c.parentId; p != 0; p = parentOf.value(p))
                ++d;
            maxDepth = std::max(maxDepth, d + 1);
        }
    }
    std::printf("%d collections (depth up to %d), %d albums\n", collectionCount, maxDepth, albumCount);

    BenchStoreServices services;
    LibraryStore store(services.services());

    // ---- Full build: the lists arrive in a fresh model ----
    const double build = bestOf(5, [&] {
        store.setCollections({});
        store.setAlbums({});
        SidebarModel model(&store);
        store.setCollections(collections);
        store.setAlbums(albums);
    });
    std::printf("\nfull build of the model:           %8.2f ms   (target 100 ms)\n", build);

    // ---- In a sidebar on screen (offscreen), with every parent open ----
    SidebarView sidebar(&store, {}, {});
    sidebar.resize(300, 900);
    sidebar.show();
    QSet<qint64> open;
    for (const PhotoCollection &c : collections)
        open.insert(c.parentId);
    sidebar.setExpandedCollections(open);
    QCoreApplication::processEvents();

    QList<PhotoCollection> counted = collections;
    int cycle = 0;
    const double countOnly = bestOf(7, [&] {
        ++cycle;
        for (qsizetype i = 0; i < counted.size(); i += 7)
            counted[i].fileCount += cycle; // an import cycle: new counts, same tree
        store.setCollections(counted);
    });
    std::printf("count-only update (import cycle):  %8.2f ms   (target 16 ms)\n", countOnly);

    QList<PhotoCollection> grown = counted;
    const double oneList = bestOf(5, [&] {
        PhotoCollection added;
        added.id = 1000000 + grown.size();
        added.parentId = 1;
        added.name = QStringLiteral("New %1").arg(grown.size());
        grown.append(added);
        store.setCollections(grown);
    });
    std::printf("new collection below an open one:  %8.2f ms\n", oneList);

    // ---- The pure tree builder alone ----
    const double trees = bestOf(5, [&] { SidebarTrees::collectionRoots(grown); });
    std::printf("collection tree alone:             %8.2f ms\n", trees);

    // ---- Reference: the names alone, sorted ----
    QStringList names;
    for (const PhotoCollection &c : collections)
        names.append(c.name);
    const double sort = bestOf(5, [&] {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
    });
    std::printf("plain sort of the names:           %8.2f ms\n", sort);
    return 0;
}
