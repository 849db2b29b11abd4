// Cost of the places feature on the UI thread:
//   - rebuilding the places of a large loaded photo list (pooling into cells, sorting),
//   - the offline geocoder's one read of the tzdata tables and a lookup after it.
// Usage: bench_places [PHOTOS]   (default 100000)

#include "BenchStore.h"

#include "platform/OfflineGeocoder.h"
#include "platform/ZoneGazetteer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QCoroFuture>

#include <cstdio>

namespace {

// Answers nothing, at once: the rebuild is timed without the geocoder.
class SilentGeocoder : public ReverseGeocoder {
public:
    QCoro::Task<std::optional<Placemark>> reverseGeocode(double, double) override { co_return std::nullopt; }
};

QList<ImageItem> photos(int count)
{
    QRandomGenerator random(42);
    QList<ImageItem> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        ImageItem item;
        item.id = i + 1;
        // A few hundred trips' worth of places, with some photos lacking a position.
        const int trip = int(random.bounded(400));
        if (random.bounded(10) != 0) {
            item.latitude = -60 + trip * 0.3 + random.generateDouble() * 0.2;
            item.longitude = -170 + trip * 0.8 + random.generateDouble() * 0.2;
        }
        list.append(item);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    BenchStoreServices surroundings;
    LibraryStore::Services services = surroundings.services();
    services.geocoder = std::make_shared<SilentGeocoder>();
    LibraryStore store(services);
    store.setImages(photos(count));

    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(store.rebuildPlaces());
    std::printf("rebuild places of %d photos: %lld ms, %lld places\n", count, qint64(timer.elapsed()),
                qint64(store.places().size()));

    timer.restart();
    const ZoneGazetteer gazetteer = ZoneGazetteer::read(OfflineGeocoder::systemZoneInfoFolder());
    std::printf("read the tzdata gazetteer (off the UI thread in use): %lld ms, %lld entries\n",
                qint64(timer.elapsed()), qint64(gazetteer.entries().size()));

    constexpr int lookups = 10000;
    QRandomGenerator random(7);
    timer.restart();
    int named = 0;
    for (int i = 0; i < lookups; ++i) {
        if (OfflineGeocoder::placemark(gazetteer, random.generateDouble() * 140 - 60, random.generateDouble() * 360 - 180))
            ++named;
    }
    std::printf("%d lookups: %.3f ms each, %d named\n", lookups, double(timer.nsecsElapsed()) / 1e6 / lookups, named);
    return 0;
}
