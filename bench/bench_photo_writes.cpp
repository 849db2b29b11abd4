// Many writes of one photo: N decisions of the same photo made at once (a culling key held on one
// photo), from the first until the last is answered and the counts are read after it, against a
// fake engine on a thread of its own and the store's own clock. Figures at each N: the time, the
// time per write, and the reads of the counts. Writes of one photo go to the engine one after the
// other, so the time per write stays flat as N grows when settling each costs the same.
// Targets: 400 writes within 2 s (the figure is for a Debug build; a sanitizer build takes longer),
// at most 1.5 times the time per write of the first N at the largest, and one read of the counts
// per run.
// Usage: bench_photo_writes [WRITES...]   (default 100 200 400)

#include "BenchEngineThread.h"
#include "BenchSizes.h"
#include "BenchStore.h"

#include "engine/WireCoding.h"
#include "engine/models/ImageItem.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ImageItem benchPhoto(qint64 id)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/Volumes/Photos/2023/IMG_%1.JPG").arg(id, 6, 10, QLatin1Char('0'));
    item.width = 6000;
    item.height = 4000;
    item.stars = 3;
    return item;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {100, 200, 400});
    BenchTargets targets;

    std::atomic<int> countsReads = 0;
    std::atomic<int> writes = 0;
    EngineThread engine([&](FakeEngine &fake) {
        fake.setFallback(FakeResponse::empty(204));
        QJsonArray photos;
        for (qint64 id = 1; id <= 3; ++id)
            photos.append(wire::encodeObject(benchPhoto(id)));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::raw(compact(QJsonObject{{"count", 3}, {"images", photos}})));
        fake.on("GET", QStringLiteral("api/stats"), [&](const RecordedRequest &) {
            ++countsReads;
            return FakeResponse::raw(compact(QJsonObject{{"total", 3}, {"survivors", 3}, {"kept", 0}, {"rejects", 0}, {"ai_rejects", 0}}));
        });
        fake.onPrefix("PUT", QStringLiteral("api/images/"), [&](const RecordedRequest &request) {
            ++writes;
            ImageItem saved = benchPhoto(request.path.section(u'/', 2, 2).toLongLong());
            saved.userDecision = request.json().value(QStringLiteral("decision")).toString();
            return FakeResponse::raw(compact(wire::encodeObject(saved)));
        });
    });
    BenchStoreServices services;
    services.engineAt(engine.port);
    LibraryStore store(services.services(true));
    QCoro::waitFor(store.reloadImages());

    double firstPerWrite = 0;
    qint64 largest = 0;
    double largestPerWrite = 0;
    sizes.forEach([&](qint64 size) {
        const int count = int(size);
        countsReads = 0;
        writes = 0;
        QElapsedTimer timer;
        timer.start();
        std::vector<QCoro::Task<>> decisions;
        decisions.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            decisions.push_back(store.setDecision(2, i % 2 == 0 ? QStringLiteral("keep") : QStringLiteral("delete"), 0));
        for (QCoro::Task<> &decision : decisions)
            QCoro::waitFor(std::move(decision));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double perWrite = ms / count;
        std::printf("%s writes of one photo: %.0f ms, %.2f ms per write, %d sent, %d reads of the counts\n",
                    qPrintable(BenchSizes::label(size)), ms, perWrite, writes.load(), countsReads.load());
        if (firstPerWrite == 0)
            firstPerWrite = perWrite;
        largest = size;
        largestPerWrite = perWrite;
        if (size == 400)
            targets.atMost(QStringLiteral("400 writes of one photo, ms"), ms, 2000);
        targets.atMost(QStringLiteral("reads of the counts after %1 writes").arg(size), countsReads.load(), 1);
    });
    targets.atMost(QStringLiteral("time per write at %1 over the first").arg(largest), largestPerWrite / firstPerWrite, 1.5);
    return targets.finish();
}
