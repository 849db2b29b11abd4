// Cost of the main window's visible photo list on the UI thread: the window's state and the store,
// no window on screen. For 10,000 and 100,000 loaded photos side by side, with their ratio, the
// milliseconds of one recompute (the change and the first read after it) after each of:
//   - the Show filter and each star threshold,
//   - match any with people and places sets, hiding duplicates, edited only,
//   - one decision, one page appended, the list replaced in another sort order,
//   - the groups layout (cold and warm) and an opened group, 10,000 search results,
// and the reading of the counts row after each change; the change itself (the store's work) and
// the list handed to the grid are shown apart.
// Usage: bench_visible_photos

#include "BenchPhotos.h"
#include "BenchStore.h"

#include "app/ContentView.h"
#include "app/LibraryConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The synthetic shoot with what the filters read: AI and personal stars, decisions, quality flags,
// duplicate reasons, edits and positions.
QList<ImageItem> filterableLibrary(int count)
{
    QList<ImageItem> photos = benchLibrary(count);
    QRandomGenerator random(7);
    for (ImageItem &photo : photos) {
        photo.stars = random.bounded(6);
        photo.userStars = random.bounded(4) == 0 ? random.bounded(6) : 0;
        photo.hardReject = random.bounded(12) == 0;
        const int decision = random.bounded(10);
        photo.userDecision = decision == 0 ? QStringLiteral("keep") : decision == 1 ? QStringLiteral("delete") : QString();
        if (random.bounded(5) == 0)
            photo.vlmFlags = random.bounded(2) ? QStringLiteral("noise, motion_blur") : QStringLiteral("tilted");
        if (!photo.clusterId.isEmpty() && !photo.representative)
            photo.reasons = random.bounded(2) ? QStringLiteral("sharp,duplicate") : QStringLiteral("similar");
        photo.editsApplied = random.bounded(8) == 0;
    }
    return photos;
}

QSet<qint64> everyNth(const QList<ImageItem> &photos, int n, int offset)
{
    QSet<qint64> ids;
    for (qsizetype i = offset; i < photos.size(); i += n)
        ids.insert(photos.at(i).id);
    return ids;
}

struct Rig {
    BenchStoreServices services;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<ContentView> view;
    QList<ImageItem> photos;
    QList<ImageItem> reordered; // the same photos in another order

    explicit Rig(int count) : photos(filterableLibrary(count))
    {
        reordered = photos;
        std::reverse(reordered.begin(), reordered.end());
        store = std::make_unique<LibraryStore>(services.services());
        view = std::make_unique<ContentView>(store.get(), LibraryConnection());
        store->setImages(photos);
        view->visibleImages();
    }
};

struct Figure {
    double changeMs = 0;    // the change itself: the store's or the window's work
    double recomputeMs = 0; // the first read of the visible list after it
    double countsMs = 0;    // the counts row's read of the cached list
    double gridListMs = 0;  // the list handed to the grid
    qsizetype shown = 0;
};

double since(QElapsedTimer &timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

// Best of three: prepare (untimed), the change, the first read, the counts read, the grid's list.
Figure measure(Rig &rig, const std::function<void(Rig &)> &prepare, const std::function<void(Rig &)> &change)
{
    Figure best{1e300, 1e300, 1e300, 1e300, 0};
    for (int run = 0; run < 3; ++run) {
        if (prepare)
            prepare(rig);
        rig.view->visibleImages();
        QElapsedTimer timer;
        timer.start();
        change(rig);
        const double changeMs = since(timer);
        const qsizetype shown = rig.view->visibleImages().size();
        const double recomputeMs = since(timer);
        const qsizetype counted = rig.view->visibleImages().size(); // what the counts row reads
        const double countsMs = since(timer);
        const PhotoRowList gridList = rig.view->visibleImages();
        const double gridListMs = since(timer);
        best.changeMs = std::min(best.changeMs, changeMs);
        best.recomputeMs = std::min(best.recomputeMs, recomputeMs);
        best.countsMs = std::min(best.countsMs, countsMs);
        best.gridListMs = std::min(best.gridListMs, gridListMs);
        best.shown = std::max({shown, counted, gridList.size()});
    }
    return best;
}

using Step = std::pair<std::function<void(Rig &)>, std::function<void(Rig &)>>;

void reset(Rig &rig)
{
    ContentView &v = *rig.view;
    v.setSearching(false);
    v.setLayout(ContentView::Layout::grid);
    v.setOpenGroupID(std::nullopt);
    v.setFilter(ContentView::Filter::all);
    v.setMinAIRating(0);
    v.setMinUserStars(0);
    v.setMatchMode(ContentView::FilterMatch::all);
    v.setHideDuplicates(false);
    v.setOnlyEdited(false);
    rig.store->setPeopleFilterFileIDs(std::nullopt);
    rig.store->setLocationFilterFileIDs(std::nullopt);
    if (rig.store->images().size() != rig.photos.size())
        rig.store->setImages(rig.photos);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = 10000;
    const int large = 100000;
    Rig smallRig(small);
    Rig largeRig(large);

    const std::pair<const char *, Step> steps[] = {
        {"Show: Suggested", {reset, [](Rig &r) { r.view->setFilter(ContentView::Filter::survivors); }}},
        {"Show: Kept", {reset, [](Rig &r) { r.view->setFilter(ContentView::Filter::kept); }}},
        {"Show: Rejects", {reset, [](Rig &r) { r.view->setFilter(ContentView::Filter::rejects); }}},
        {"Show: AI Rejects", {reset, [](Rig &r) { r.view->setFilter(ContentView::Filter::aiRejects); }}},
        {"Show: All", {[](Rig &r) { reset(r); r.view->setFilter(ContentView::Filter::kept); },
                       [](Rig &r) { r.view->setFilter(ContentView::Filter::all); }}},
        {"AI stars 3 and up", {reset, [](Rig &r) { r.view->setMinAIRating(3); }}},
        {"your stars 2 and up", {reset, [](Rig &r) { r.view->setMinUserStars(2); }}},
        {"match any: people + places", {[](Rig &r) {
                                            reset(r);
                                            r.view->setMatchMode(ContentView::FilterMatch::any);
                                            r.store->setPeopleFilterFileIDs(everyNth(r.photos, 7, 0));
                                        },
                                        [](Rig &r) { r.store->setLocationFilterFileIDs(everyNth(r.photos, 5, 2)); }}},
        {"hide duplicates", {reset, [](Rig &r) { r.view->setHideDuplicates(true); }}},
        {"edited only", {reset, [](Rig &r) { r.view->setOnlyEdited(true); }}},
        {"one decision", {[](Rig &r) { reset(r); r.view->setFilter(ContentView::Filter::survivors); },
                          [](Rig &r) {
                              ImageItem decided = r.store->images().at(r.store->images().size() / 2);
                              decided.userDecision = decided.userDecision == u"keep" ? QString() : QStringLiteral("keep");
                              r.store->applyUpdatedItem(decided);
                          }}},
        {"one page appended", {[](Rig &r) {
                                   reset(r);
                                   r.store->setImages(r.photos.mid(0, r.photos.size() - LibraryStore::pageSize));
                                   r.view->setFilter(ContentView::Filter::survivors);
                               },
                               [](Rig &r) {
                                   const QList<ImageItem> page = r.photos.mid(r.photos.size() - LibraryStore::pageSize);
                                   r.store->editImages([&](QList<ImageItem> &images) { images.append(page); });
                               }}},
        {"replaced in another order", {[](Rig &r) {
                                           reset(r);
                                           r.store->setImages(r.photos);
                                           r.view->setFilter(ContentView::Filter::survivors);
                                       },
                                       [](Rig &r) { r.store->setImages(r.reordered); }}},
        {"Groups, cold", {[](Rig &r) {
                              reset(r);
                              r.store->setImages(QList<ImageItem>(r.photos)); // a new list: groups not cached
                              r.store->setImagesLoadToken(r.store->imagesLoadToken() + 1);
                          },
                          [](Rig &r) { r.view->setLayout(ContentView::Layout::groups); }}},
        {"Groups, warm", {[](Rig &r) { reset(r); r.store->flattenedGroups(); },
                          [](Rig &r) { r.view->setLayout(ContentView::Layout::groups); }}},
        {"opened group", {[](Rig &r) { reset(r); r.view->setLayout(ContentView::Layout::groups); },
                          [](Rig &r) { r.view->setOpenGroupID(r.store->groups().at(r.store->groups().size() / 2).id); }}},
        {"10,000 search results", {[](Rig &r) { reset(r); r.store->setSearchResults(r.photos.mid(0, 10000)); },
                                   [](Rig &r) { r.view->setSearching(true); }}},
    };

    std::printf("visible list, best of 3 (ms): the change itself (store or window), the recompute at the first\n"
                "read after it, the counts row's read, and the list handed to the grid; 10k and 100k photos\n");
    std::printf("%-28s %16s %24s %8s %10s %8s\n", "", "change", "recompute", "counts", "grid list", "shown");
    std::printf("%-28s %7s %8s %7s %8s %7s %8s %10s %8s\n", "step", "10k", "100k", "10k", "100k", "ratio", "100k",
                "100k", "100k");
    for (const auto &[name, step] : steps) {
        const Figure a = measure(smallRig, step.first, step.second);
        const Figure b = measure(largeRig, step.first, step.second);
        std::printf("%-28s %7.2f %8.2f %7.2f %8.2f %7.1f %8.4f %10.2f %8lld\n", name, a.changeMs, b.changeMs,
                    a.recomputeMs, b.recomputeMs, b.recomputeMs / std::max(a.recomputeMs, 1e-3), b.countsMs,
                    b.gridListMs, qint64(b.shown));
    }
    return 0;
}
