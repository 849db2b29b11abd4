// Culling at key-repeat speed: the main window as the user sees it (sidebar, the reviewer or the
// grid, the inspector beside it) over 1,000, 100,000 and 200,000 loaded photos, the engine a
// scripted one on a thread of its own that answers pages, counts, decisions, the inspector's three
// readings and every thumbnail at the width asked for.
//   - one selection change (a Right key, then everything it starts until the window is quiet):
//     main-thread CPU, median and p99, in the reviewer and in the grid;
//   - a held arrow key: 150 auto-repeated presses 33 ms apart, sent from another thread as a
//     keyboard sends them whether or not the window keeps up: the longest time the main thread
//     stays out of its event loop, and the time from the last key to the first paint that shows
//     the cursor where that key left it;
//   - at the largest size: one decision (Return), one filter change (Show: All, and back) and one
//     page appended, each until the views are quiet again: main-thread CPU;
//   - a collections reply holding a 5 MB name and a caption of 5 MB: the longest busy span.
// References in the same run: a bare repaint of the window, one walk of the Show filter over the
// loaded photos, and a plain append of a page to a list of as many photos.
// The last line says "targets met" or names the targets missed.
// Usage: bench_selection [--changes-only | --lists-only] [--reviewer | --grid] [SIZE...]
// (default 1000 100000 200000; --changes-only measures the selection changes alone, --lists-only the
// decision, filter, page and texts alone, --reviewer and --grid one layout alone: for a profiler)

#include "BenchEngineThread.h"
#include "BenchPhotos.h"
#include "BenchPreviewServer.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "app/AppCommands.h"
#include "app/AppStyle.h"
#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/InspectorPane.h"
#include "app/MainWindow.h"
#include "engine/WireCoding.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/PhotoCollection.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"
#include "views/inspector/InspectorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// ---- Figures ----

using Figures = TimingSamples;

QStringList missed;

void target(const QString &name, double value, double limit)
{
    if (value > limit)
        missed << QStringLiteral("%1 (%2 > %3)").arg(name).arg(value, 0, 'f', 2).arg(limit, 0, 'f', 0);
}

// ---- The event loop ----

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QElapsedTimer &wallClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

double nowMs()
{
    return double(wallClock().nsecsElapsed()) / 1e6;
}

// How long the main thread keeps its event loop waiting: another thread posts a ping whenever the
// last one was answered and checks every millisecond; a ping's wait is the time the loop was busy.
class BusyProbe : public QObject {
public:
    BusyProbe()
    {
        m_thread = QThread::create([this] {
            while (!m_stop.load()) {
                if (m_answered.load()) {
                    m_answered.store(false);
                    const double sent = nowMs();
                    QMetaObject::invokeMethod(this, [this, sent] { answer(sent); }, Qt::QueuedConnection);
                }
                QThread::usleep(500);
            }
        });
    }
    ~BusyProbe() override { stop(); }
    void start()
    {
        m_longest = 0;
        m_thread->start();
    }
    void stop()
    {
        if (!m_thread)
            return;
        m_stop.store(true);
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    // The longest wait so far, in milliseconds.
    double longest() const { return m_longest; }
    void reset() { m_longest = 0; }

private:
    void answer(double sent)
    {
        m_longest = std::max(m_longest, nowMs() - sent);
        m_answered.store(true);
    }
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answered{true};
    double m_longest = 0;
};

// When each paint of a watched widget happened, and the cursor it showed.
class PaintLog : public QObject {
public:
    PaintLog(const ContentView *content) : m_content(content) {}
    // The widget and everything in it: a view's parts (tiles, header texts) paint on their own.
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        for (QWidget *part : widget->findChildren<QWidget *>())
            part->installEventFilter(this);
    }
    void clear() { m_paints.clear(); }
    // The first paint at or after `from` that showed `cursor`; -1 when none did.
    double firstShowing(int cursor, double from) const
    {
        for (const auto &[at, shown] : m_paints) {
            if (at >= from && shown == cursor)
                return at;
        }
        return -1;
    }
    double last() const { return m_paints.isEmpty() ? -1 : m_paints.last().first; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_paints.append({nowMs(), m_content->cursor()});
        return QObject::eventFilter(watched, event);
    }

private:
    const ContentView *m_content;
    QList<std::pair<double, int>> m_paints;
};

// ---- The library and its engine ----

QList<ImageItem> library(int count, int firstID = 1)
{
    QList<ImageItem> photos = benchLibrary(count);
    QRandomGenerator random(7);
    for (ImageItem &photo : photos) {
        photo.id += firstID - 1;
        // A later page holds bursts of its own, as the engine's do: without this its clusters
        // would take the names of the library's first ones and join them.
        if (firstID > 1 && !photo.clusterId.isEmpty())
            photo.clusterId = QStringLiteral("from%1-").arg(firstID) + photo.clusterId;
        photo.stars = random.bounded(6);
        photo.hardReject = random.bounded(12) == 0;
        const int decision = random.bounded(10);
        photo.userDecision = decision == 0 ? QStringLiteral("keep") : decision == 1 ? QStringLiteral("delete") : QString();
        if (random.bounded(5) == 0)
            photo.vlmFlags = QStringLiteral("noise");
    }
    return photos;
}

struct Script {
    QList<ImageItem> photos;    // what the store holds; the engine answers decisions from it
    QByteArray nextPage;        // the page after them
    QByteArray collections;     // the collections reply
    QByteArray caption;         // the description of every photo
};

// The counts the engine answers.
CollectionStats libraryStats()
{
    CollectionStats stats;
    stats.total = 1000;
    stats.survivors = 900;
    return stats;
}

void scriptEngine(FakeEngine &engine, std::shared_ptr<Script> script)
{
    engine.on("GET", QStringLiteral("api/stats"),
              [](const RecordedRequest &) { return FakeResponse::raw(wire::encode(libraryStats())); });
    engine.on("GET", QStringLiteral("api/images"), [script](const RecordedRequest &) {
        return FakeResponse::raw(script->nextPage);
    });
    engine.on("GET", QStringLiteral("api/collections"), [script](const RecordedRequest &) {
        return FakeResponse::raw(script->collections);
    });
    auto jpegs = std::make_shared<QHash<int, QByteArray>>();
    engine.onPrefix("GET", QStringLiteral("api/images/"), [script, jpegs](const RecordedRequest &request) {
        if (request.path.endsWith(QStringLiteral("/cache"))) {
            int width = 512;
            for (const QString &item : request.rawQuery.split(u'&')) {
                if (item.startsWith(QStringLiteral("w=")))
                    width = std::clamp(item.mid(2).toInt(), 16, 4096);
            }
            auto it = jpegs->find(width);
            if (it == jpegs->end())
                it = jpegs->insert(width, BenchPreviewServer::jpeg(width));
            return FakeResponse::raw(*it, 200, "image/jpeg");
        }
        if (request.path.endsWith(QStringLiteral("/description")))
            return FakeResponse::raw(script->caption);
        if (request.path.endsWith(QStringLiteral("/lightroom")))
            return FakeResponse::raw(QByteArrayLiteral("{\"present\":false}"));
        if (request.path.endsWith(QStringLiteral("/people")))
            return FakeResponse::raw(QByteArrayLiteral("{\"persons\":[]}"));
        return FakeResponse::error(QStringLiteral("no route"), 404);
    });
    engine.onPrefix("PUT", QStringLiteral("api/images/"), [script](const RecordedRequest &request) {
        // api/images/<id>/decision: the photo as the store holds it, with the decision.
        const qint64 id = request.path.section(u'/', 2, 2).toLongLong();
        const qsizetype row = script->photos.isEmpty() ? -1 : id - script->photos.first().id;
        if (row < 0 || row >= script->photos.size())
            return FakeResponse::error(QStringLiteral("no photo"), 404);
        ImageItem photo = script->photos.at(row);
        const QJsonObject body = request.json();
        photo.userDecision = body.value(QStringLiteral("decision")).toString();
        photo.userStars = body.value(QStringLiteral("stars")).toInteger();
        return FakeResponse::raw(wire::encode(photo));
    });
    engine.on("GET", QStringLiteral("appcast.json"), FakeResponse::error(QStringLiteral("none"), 404));
}

QByteArray pageReply(const QList<ImageItem> &photos)
{
    ImagesResponse response;
    response.count = photos.size();
    response.images = photos;
    return wire::encode(response);
}

QByteArray collectionsReply(const QString &longName)
{
    QJsonArray list;
    for (int i = 1; i <= 20; ++i) {
        PhotoCollection collection;
        collection.id = i;
        collection.name = i == 7 && !longName.isEmpty() ? longName : QStringLiteral("Shoot %1").arg(i);
        collection.dirPath = QStringLiteral("/Volumes/Photos/Shoot %1").arg(i);
        collection.fileCount = 500;
        list.append(wire::encodeObject(collection));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("collections"), list}}).toJson(QJsonDocument::Compact);
}

QByteArray captionReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
}

// ---- One window over one library ----

struct Window {
    BenchStoreServices services;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<EngineThread> engine;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<MainWindow> window;
    ContentView *content = nullptr;
    DetailColumn *detail = nullptr;

    explicit Window(int count)
    {
        script->photos = library(count);
        script->nextPage = pageReply(library(LibraryStore::pageSize, count + 1));
        script->collections = collectionsReply(QString());
        script->caption = captionReply(QStringLiteral("A quiet street at dusk, two cyclists passing a lit shop window."));
        const std::shared_ptr<Script> shared = script;
        engine = std::make_unique<EngineThread>([shared](FakeEngine &e) { scriptEngine(e, shared); });
        services.defaults.setValue(QStringLiteral("engineHost"), engine->base.host());
        services.defaults.setValue(QStringLiteral("enginePort"), engine->base.port());
        services.defaults.setValue(QStringLiteral("featureTourSeen"), true);
        services.defaults.setValue(QStringLiteral("whatsNewSuppressed"), true);
        services.defaults.setValue(QStringLiteral("onboarded"), true);
        // The real clock: the inspector's rest before its readings is part of what is measured.
        LibraryStore::Services realTime{services.defaults, Clock::system(), services.diagnostics, {}, [] { return false; },
                                        QStringLiteral("bench")};
        realTime.monitorHealth = false;
        store = std::make_unique<LibraryStore>(realTime);
        LibraryConnection connection;
        connection.bootstrap = []() -> QCoro::Task<> { co_return; };
        connection.openLibrary = [](QUrl) -> QCoro::Task<> { co_return; };
        connection.retryConnection = []() -> QCoro::Task<> { co_return; };
        connection.saveLibraryAs = [](QUrl) -> QCoro::Task<bool> { co_return false; };
        connection.renameLibrary = [](QString) -> QCoro::Task<> { co_return; };
        window = std::make_unique<MainWindow>(store.get(), connection, AppCommands::AppActions{},
                                              [](MainWindow *) { return true; });
        content = window->findChild<ContentView *>();
        store->setImages(script->photos);
        // The counts a loaded library shows, as the engine answers them: a decision's figure is then
        // a decision's, not the first counts the window ever lays out.
        store->setStats(libraryStats());
        store->setHasMoreImages(true);
        store->setStatus(LibraryStore::Status::connected());
        window->resize(1600, 1000);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle(300);
        detail = window->findChild<DetailColumn *>();
        content->setFilter(ContentView::Filter::all);
        settle(300);
    }
    ~Window()
    {
        window.reset();
        settle(50);
        store.reset();
    }

    QWidget *view() const
    {
        return content->layout() == ContentView::Layout::grid ? static_cast<QWidget *>(detail->grid())
                                                              : static_cast<QWidget *>(detail->reviewer());
    }
    QWidget *paintedView() const
    {
        return content->layout() == ContentView::Layout::grid ? detail->grid()->viewport()
                                                              : static_cast<QWidget *>(detail->reviewer());
    }
    void useLayout(ContentView::Layout layout)
    {
        content->setLayout(layout);
        settle(300);
        view()->setFocus();
        content->setCursor(0);
        settle(400);
    }
};

void press(QWidget *to, int key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(to, &event);
}

// Main-thread CPU spent painting the window (its update requests), counted while it is installed.
class PaintMeter : public QObject {
public:
    explicit PaintMeter(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    ~PaintMeter() override { m_window->removeEventFilter(this); }
    double cpu = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || watched != m_window)
            return false;
        // The request is handed on here, between two readings of the clock.
        const double before = threadCpuMs();
        m_window->removeEventFilter(this);
        QCoreApplication::sendEvent(m_window, event);
        m_window->installEventFilter(this);
        cpu += threadCpuMs() - before;
        return true;
    }

private:
    QWidget *m_window;
};

// Main-thread CPU of `action` and of everything it starts, until the window has been quiet; and
// of that, the part spent painting.
struct Cost {
    double all = 0;
    double painting = 0;
    double withoutPainting() const { return all - painting; }
};

Cost costUntilQuiet(QWidget *window, const std::function<void()> &action, int quietMs = 400)
{
    PaintMeter meter(window);
    const double before = threadCpuMs();
    action();
    settle(quietMs);
    return {threadCpuMs() - before, meter.cpu};
}

double cpuUntilQuiet(const std::function<void()> &action, int quietMs = 400)
{
    const double before = threadCpuMs();
    action();
    settle(quietMs);
    return threadCpuMs() - before;
}

struct Changes {
    Figures all;
    Figures painting;
};

Changes selectionChanges(Window &w, int steps)
{
    Changes changes;
    for (int i = 0; i < steps; ++i) {
        const Cost cost = costUntilQuiet(w.window.get(), [&] { press(w.view(), Qt::Key_Right); });
        changes.all.ms << cost.all;
        changes.painting.ms << cost.painting;
    }
    return changes;
}

struct HeldKey {
    double longestBusy = 0;
    double lastKeyToPaint = 0;
    int stoppedAt = 0;
};

HeldKey holdKey(Window &w, int presses, int intervalMs)
{
    PaintLog paints(w.content);
    paints.watch(w.paintedView());
    BusyProbe probe;
    probe.start();
    settle(100);
    probe.reset();
    QWidget *target = w.view();
    const int start = w.content->cursor();
    std::atomic<double> lastKey{0};
    // A keyboard repeats at its own pace, whatever the window is doing.
    QThread *keyboard = QThread::create([&] {
        const double first = nowMs();
        for (int i = 0; i < presses; ++i) {
            const double due = first + double(i) * intervalMs;
            while (nowMs() < due)
                QThread::usleep(200);
            auto *event = new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0);
            lastKey.store(nowMs());
            QCoreApplication::postEvent(target, event);
        }
        QThread::usleep(intervalMs * 1000 / 2);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    });
    {
        // The window's own event loop runs while the keys come, as it would in the application.
        QEventLoop loop;
        QObject::connect(keyboard, &QThread::finished, &loop, &QEventLoop::quit);
        keyboard->start();
        loop.exec();
    }
    settle(1500);
    keyboard->wait();
    delete keyboard;
    HeldKey held;
    held.longestBusy = probe.longest();
    probe.stop();
    held.stoppedAt = w.content->cursor();
    const double shown = paints.firstShowing(held.stoppedAt, lastKey.load());
    // A view that showed the final place before the last key (the list's end) counts as at once.
    held.lastKeyToPaint = shown < 0 ? 0 : shown - lastKey.load();
    if (held.stoppedAt - start < presses - 1 && held.stoppedAt < int(w.content->visibleImages().size()) - 1)
        std::printf("    (the cursor moved %d of %d steps)\n", held.stoppedAt - start, presses);
    return held;
}

double longestBusyDuring(const std::function<void()> &action, int quietMs)
{
    BusyProbe probe;
    probe.start();
    settle(100);
    probe.reset();
    action();
    settle(quietMs);
    const double longest = probe.longest();
    probe.stop();
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application's own style, as the window has it.
    BenchStoreServices styleServices;
    QApplication::setStyle(new AppStyle(styleServices.defaults));
    wallClock();
    QList<int> sizes;
    bool changesOnly = false;
    bool listsOnly = false;
    QList<ContentView::Layout> layouts = {ContentView::Layout::cull, ContentView::Layout::grid};
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--changes-only")
            changesOnly = true;
        else if (QByteArray(argv[i]) == "--lists-only")
            listsOnly = true;
        else if (QByteArray(argv[i]) == "--reviewer")
            layouts = {ContentView::Layout::cull};
        else if (QByteArray(argv[i]) == "--grid")
            layouts = {ContentView::Layout::grid};
        else
            sizes << std::max(10, QString::fromLocal8Bit(argv[i]).toInt());
    }
    if (sizes.isEmpty())
        sizes = {1000, 100000, 200000};
    const int steps = 60;
    std::printf("selection changes in the main window (1600 x 1000, offscreen), engine on a thread of its own\n");
    std::printf("targets: change median <= 4 ms, p99 <= 8 ms; held key busy <= 50 ms, last key to paint <= 16 ms;\n"
                "         decision <= 2 ms, filter change <= 16 ms, page <= 2 ms; 5 MB texts busy <= 50 ms\n");

    for (const int count : sizes) {
        Window w(count);
        const QString size = QString::number(count);
        std::printf("\n%d photos\n", count);
        std::printf("  reference: bare repaint of the window      %7.2f ms CPU\n",
                    cpuUntilQuiet([&] { w.window->repaint(); }, 50));

        for (const ContentView::Layout layout : layouts) {
            if (listsOnly)
                break;
            const QString name = layout == ContentView::Layout::cull ? QStringLiteral("reviewer") : QStringLiteral("grid");
            w.useLayout(layout);
            const Changes changes = selectionChanges(w, steps);
            const Figures &change = changes.all;
            std::printf("  %-8s one selection change CPU:   median %6.2f ms   p99 %6.2f ms   (%lld; painting median %.2f ms)\n",
                        qPrintable(name), change.at(0.5), change.at(0.99), qint64(change.ms.size()),
                        changes.painting.at(0.5));
            target(name + QStringLiteral(" change median at ") + size, change.at(0.5), 4);
            target(name + QStringLiteral(" change p99 at ") + size, change.at(0.99), 8);
            if (changesOnly)
                continue;

            w.content->setCursor(0);
            settle(400);
            const HeldKey held = holdKey(w, 150, 33);
            std::printf("  %-8s held key (150 x 33 ms):     longest busy %6.1f ms   last key to paint %6.1f ms\n",
                        qPrintable(name), held.longestBusy, held.lastKeyToPaint);
            target(name + QStringLiteral(" held key busy at ") + size, held.longestBusy, 50);
            target(name + QStringLiteral(" held key last paint at ") + size, held.lastKeyToPaint, 16);
        }

        if (count != sizes.last() || changesOnly)
            continue;

        // ---- Decisions, filters and pages at the largest size ----
        w.useLayout(ContentView::Layout::cull);
        w.content->setCursor(10);
        settle(400);
        // The list changes are measured from the change to the views handed the new list (the engine's
        // round trip included), without the painting that follows: that is a selection change's.
        const Cost decision = costUntilQuiet(w.window.get(), [&] { press(w.view(), Qt::Key_Return); });
        std::printf("  decision (Return) CPU:                     %7.2f ms   (with painting %.2f ms)\n",
                    decision.withoutPainting(), decision.all);
        target(QStringLiteral("decision at ") + size, decision.withoutPainting(), 2);

        const Cost toSuggested = costUntilQuiet(w.window.get(), [&] { w.content->setFilter(ContentView::Filter::survivors); });
        const Cost toAll = costUntilQuiet(w.window.get(), [&] { w.content->setFilter(ContentView::Filter::all); });
        std::printf("  filter change CPU (Suggested, All):        %7.2f ms  %7.2f ms   (with painting %.2f, %.2f ms)\n",
                    toSuggested.withoutPainting(), toAll.withoutPainting(), toSuggested.all, toAll.all);
        target(QStringLiteral("filter change at ") + size, std::max(toSuggested.withoutPainting(), toAll.withoutPainting()), 16);
        {
            const QList<ImageItem> &photos = w.script->photos; // the same photos as plain records
            qsizetype passed = 0;
            const double walk = bestOf(3, [&] {
                passed = 0;
                for (const ImageItem &photo : photos)
                    passed += photo.matchesStatusFilter(QStringLiteral("survivors")) ? 1 : 0;
            });
            std::printf("  reference: Show filter walk (%lld pass)     %7.2f ms\n", qint64(passed), walk);
        }

        w.store->setHasMoreImages(true);
        const qsizetype before = w.store->images().size();
        const Cost page = costUntilQuiet(w.window.get(), [&] { w.store->loadMoreImages(); });
        std::printf("  page appended CPU (%lld -> %lld):      %7.2f ms   (with painting %.2f ms)\n", qint64(before),
                    qint64(w.store->images().size()), page.withoutPainting(), page.all);
        target(QStringLiteral("page appended at ") + size, page.withoutPainting(), 2);
        {
            const QList<ImageItem> pagePhotos = library(LibraryStore::pageSize, count + 1);
            // What a page cost when the views held plain lists: the list copied, then the page added.
            const double plain = bestOf(3, [&] {
                QList<ImageItem> list = w.script->photos;
                list.detach();
                list.append(pagePhotos);
            });
            std::printf("  reference: copy of the list and a plain append %7.2f ms\n", plain);
        }

        // ---- A damaged reply: 5 MB of name and of caption ----
        const QString huge = QString(5 * 1024 * 1024, u'x');
        w.script->collections = collectionsReply(QStringLiteral("Long ") + huge);
        w.script->caption = captionReply(huge + QStringLiteral(" end"));
        const double busy = longestBusyDuring(
            [&] {
                w.store->reloadCollections();
                press(w.view(), Qt::Key_Right);
            },
            3000);
        std::printf("  5 MB collection name and caption: longest busy %7.1f ms\n", busy);
        target(QStringLiteral("5 MB texts at ") + size, busy, 50);
        const double closing = bestOf(1, [&] { w.window.reset(); });
        std::printf("  closing the window afterwards:             %7.1f ms\n", closing);
    }

    std::printf("\n%s\n", missed.isEmpty() ? "targets met" : qPrintable(QStringLiteral("missed: ") + missed.join(QStringLiteral("; "))));
    return 0;
}
