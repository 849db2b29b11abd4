// Places: photo positions pooled into cells, their names and the location filter.
#include "FakeGeocoder.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

#include <limits>

using testing::await;
using testing::FakeGeocoder;
using testing::StoreFixture;

namespace {

// Checks how the store groups photo positions into places, names them through a geocoder and turns
// selected places into a set of photo ids for filtering. A test sets a photo list, awaits
// rebuildPlaces and then reads the places; toggling a place updates the filter from the places
// known at that time. Cell ids in the expected values are the coordinates rounded to the nearest
// 0.05 and printed with two decimals, while fallback names print a photo's own position with
// three. Resolved names outlive a rebuild, and so does the selection.
ImageItem photo(qint64 id, std::optional<double> latitude, std::optional<double> longitude)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/p/%1.jpg").arg(id);
    item.latitude = latitude;
    item.longitude = longitude;
    return item;
}

struct PlacesFixture {
    // Declared before the store, which is built from its services. Members are destroyed in
    // reverse order, so the store goes first.
    StoreFixture fixture;
    std::shared_ptr<FakeGeocoder> geocoder = std::make_shared<FakeGeocoder>();
    std::unique_ptr<LibraryStore> store;

    PlacesFixture()
    {
        LibraryStore::Services services = fixture.services();
        // The geocoder is shared with the store, so a test can script answers, change the delay or
        // clear the recorded calls after the store is built.
        services.geocoder = geocoder;
        store = std::make_unique<LibraryStore>(services);
    }

    // Keeps the store's order, so comparing this list also checks how places are sorted.
    QStringList placeIDs() const
    {
        QStringList ids;
        for (const auto &place : store->places())
            ids.append(place.id);
        return ids;
    }

    // Gives null when no place has this id. The tests dereference the result directly, so they
    // must ask only for cells that the rebuild has just produced.
    const LibraryStore::Place *place(const QString &id) const
    {
        for (const auto &place : store->places()) {
            if (place.id == id)
                return &place;
        }
        return nullptr;
    }
};

using OptionalDouble = std::optional<double>;

} // namespace

class PlacesTest : public QObject {
    Q_OBJECT
private slots:
    void cellOfOnePhoto_data()
    {
        QTest::addColumn<OptionalDouble>("latitude");
        QTest::addColumn<OptionalDouble>("longitude");
        QTest::addColumn<QString>("cell"); // empty: the photo is not placed
        QTest::addColumn<QString>("name");
        // 48.8566 / 0.05 is about 977.1, which rounds to 977 and gives 48.85; 2.3522 / 0.05 is
        // about 47.04, which gives 2.35.
        QTest::newRow("Paris") << OptionalDouble(48.8566) << OptionalDouble(2.3522) << "48.85,2.35" << "48.857, 2.352";
        // 48.876 / 0.05 is 977.52, so it rounds up to 978 and the cell is 48.90. At 48.87 the
        // quotient is 977.4 and the cell stays 48.85.
        QTest::newRow("rounds up past the half") << OptionalDouble(48.876) << OptionalDouble(2.34) << "48.90,2.35"
                                                 << "48.876, 2.340";
        // Negative values round to the nearest step as well: -33.87 / 0.05 is -677.4, which gives
        // -677 and so -33.85. Cutting down to the lower step would give -33.90.
        QTest::newRow("southern and western") << OptionalDouble(-33.87) << OptionalDouble(-70.66) << "-33.85,-70.65"
                                              << "-33.870, -70.660";
        // The sign survives rounding to zero, so -0.00 and 0.00 are different ids, and photos just
        // either side of the equator fall into separate cells.
        QTest::newRow("just south of the equator is -0") << OptionalDouble(-0.01) << OptionalDouble(5.0)
                                                         << "-0.00,5.00" << "-0.010, 5.000";
        QTest::newRow("just north of the equator is 0") << OptionalDouble(0.01) << OptionalDouble(5.0) << "0.00,5.00"
                                                        << "0.010, 5.000";
        QTest::newRow("negative zero itself") << OptionalDouble(-0.0) << OptionalDouble(5.0) << "-0.00,5.00"
                                              << "-0.000, 5.000";
        // Only the latitude is set here. It is not equal to zero, so the photo is placed, and the
        // missing longitude counts as 0.
        QTest::newRow("not a number is a position") << OptionalDouble(std::numeric_limits<double>::quiet_NaN())
                                                    << OptionalDouble() << "nan,0.00" << "nan, 0.000";
        QTest::newRow("only a latitude") << OptionalDouble(10.0) << OptionalDouble() << "10.00,0.00" << "10.000, 0.000";
        QTest::newRow("only a longitude") << OptionalDouble() << OptionalDouble(-3.3) << "0.00,-3.30" << "0.000, -3.300";
        // A position of 0, 0 is treated like no position at all, whereas a single zero or missing
        // coordinate next to a real one still makes a place.
        QTest::newRow("exactly 0, 0") << OptionalDouble(0.0) << OptionalDouble(0.0) << "" << "";
        QTest::newRow("no position") << OptionalDouble() << OptionalDouble() << "" << "";
    }

    void cellOfOnePhoto()
    {
        QFETCH(OptionalDouble, latitude);
        QFETCH(OptionalDouble, longitude);
        QFETCH(QString, cell);
        QFETCH(QString, name);
        PlacesFixture f;
        f.store->setImages({photo(1, latitude, longitude)});
        await(f.store->rebuildPlaces());
        // An empty cell in the row means that no place may appear at all.
        if (cell.isEmpty()) {
            QVERIFY(f.store->places().isEmpty());
            QVERIFY(f.geocoder->calls.isEmpty()); // nothing to ask about
            return;
        }
        QCOMPARE(f.placeIDs(), QStringList{cell});
        const auto &place = f.store->places().first();
        QCOMPARE(place.name, name);
        QCOMPARE(place.count, 1);
        QCOMPARE(place.fileIDs, QSet<qint64>{1});
        // A missing coordinate is stored as 0. QCOMPARE takes two NaN values as equal, so the row
        // with NaN passes here too.
        QCOMPARE(place.latitude, latitude.value_or(0));
        QCOMPARE(place.longitude, longitude.value_or(0));
    }

    void photosShareACellAndTheBiggestComesFirst()
    {
        PlacesFixture f;
        // Photo 1 falls into 48.90,2.35 and photos 2 and 3 into 48.85,2.35. Photo 1 is listed
        // first, so finding the other cell in front shows that places are sorted by count and not
        // by first appearance.
        f.store->setImages({photo(1, 48.876, 2.34), photo(2, 48.8566, 2.3522), photo(3, 48.87, 2.34),
                            photo(4, std::nullopt, std::nullopt), photo(2, 48.8566, 2.3522)});
        await(f.store->rebuildPlaces());
        QCOMPARE(f.placeIDs(), (QStringList{QStringLiteral("48.85,2.35"), QStringLiteral("48.90,2.35")}));
        const auto &paris = f.store->places().first();
        QCOMPARE(paris.count, 2); // photo 2 is listed twice but counted once
        QCOMPARE(paris.fileIDs, (QSet<qint64>{2, 3}));
        // Photo 2 comes before photo 3 in the list; naming the cell after photo 3 would give
        // 48.870, 2.340.
        QCOMPARE(paris.name, QStringLiteral("48.857, 2.352")); // the first photo of the cell
    }

    // The order is locality, district, region, country, and the first one present wins. Without
    // any of them the name falls back to the coordinates.
    void namesFollowTheMostPreciseKnownPart_data()
    {
        using Placemark = ReverseGeocoder::Placemark;
        QTest::addColumn<int>("answer"); // 0: placemark, 1: none, 2: failure
        QTest::addColumn<Placemark>("placemark");
        QTest::addColumn<QString>("name");
        // Takes optionals so that a row can tell an unknown part, written {}, from one that is
        // known but empty.
        const auto mark = [](std::optional<QString> locality, std::optional<QString> district,
                             std::optional<QString> region, std::optional<QString> country) {
            return Placemark{locality, district, region, country};
        };
        QTest::newRow("town") << 0 << mark("Paris", "Paris", "Île-de-France", "France") << "Paris";
        QTest::newRow("district") << 0 << mark({}, "Cotswold", "England", "United Kingdom") << "Cotswold";
        QTest::newRow("region") << 0 << mark({}, {}, "Tyrol", "Austria") << "Tyrol";
        QTest::newRow("country") << 0 << mark({}, {}, {}, "Iceland") << "Iceland";
        // An empty locality is still present, so the search stops there and the name stays empty
        // instead of moving on to Cotswold.
        QTest::newRow("empty town taken as it is") << 0 << mark(QString(""), "Cotswold", {}, {}) << "";
        QTest::newRow("nothing known") << 0 << mark({}, {}, {}, {}) << "10.000, 20.000";
        QTest::newRow("no placemark") << 1 << Placemark{} << "10.000, 20.000";
        QTest::newRow("geocoder fails") << 2 << Placemark{} << "10.000, 20.000";
    }

    void namesFollowTheMostPreciseKnownPart()
    {
        QFETCH(int, answer);
        QFETCH(ReverseGeocoder::Placemark, placemark);
        QFETCH(QString, name);
        PlacesFixture f;
        // For answer 1 the fake is left unscripted, which stands for a geocoder that finds no
        // placemark.
        if (answer == 0)
            f.geocoder->answer(10, 20, placemark);
        else if (answer == 2)
            f.geocoder->fail(10, 20);
        f.store->setImages({photo(1, 10, 20)});
        await(f.store->rebuildPlaces());
        QCOMPARE(f.store->places().first().name, name);
        // Only a name that came from a placemark is remembered under its cell; the coordinate
        // fallback is not. The row with the empty town counts as named, since its name differs
        // from the coordinates.
        const bool named = answer == 0 && name != QStringLiteral("10.000, 20.000");
        QCOMPARE(f.store->placeNames().contains(QStringLiteral("10.00,20.00")), named);
    }

    // Paris is remembered after the first rebuild, while the failure for Berlin leaves its cell
    // open, so the next rebuild asks again for that one alone.
    void aNamedCellIsNotAskedAgainAndAFailedOneIs()
    {
        PlacesFixture f;
        f.geocoder->answerLocality(48.8566, 2.3522, QStringLiteral("Paris"));
        f.geocoder->fail(52.52, 13.405);
        f.store->setImages({photo(1, 48.8566, 2.3522), photo(2, 52.52, 13.405)});
        await(f.store->rebuildPlaces());
        QCOMPARE(f.geocoder->calls.size(), 2);
        QCOMPARE(f.place(QStringLiteral("48.85,2.35"))->name, QStringLiteral("Paris"));
        QCOMPARE(f.place(QStringLiteral("52.50,13.40"))->name, QStringLiteral("52.520, 13.405"));

        f.geocoder->calls.clear();
        f.geocoder->answerLocality(52.52, 13.405, QStringLiteral("Berlin"));
        await(f.store->rebuildPlaces());
        // The request carries the photo's own position, 52.52 and 13.405, and not the rounded
        // 52.50 and 13.40 of the cell.
        QCOMPARE(f.geocoder->calls, (QList<QPair<double, double>>{{52.52, 13.405}}));
        QCOMPARE(f.place(QStringLiteral("52.50,13.40"))->name, QStringLiteral("Berlin"));

        // Names stay for the process: a cell named once is named at once, with no request.
        f.geocoder->calls.clear();
        // Another photo at another position, yet 48.86 and 2.36 still round to 48.85,2.35. No
        // answer is scripted for this position, so the name Paris can only come from the
        // remembered cell.
        f.store->setImages({photo(9, 48.86, 2.36)});
        await(f.store->rebuildPlaces());
        QVERIFY(f.geocoder->calls.isEmpty());
        QCOMPARE(f.store->places().first().name, QStringLiteral("Paris"));
    }

    void anUnchangedRebuildDoesNotNotify()
    {
        PlacesFixture f;
        f.geocoder->answerLocality(48.8566, 2.3522, QStringLiteral("Paris"));
        f.store->setImages({photo(1, 48.8566, 2.3522)});
        await(f.store->rebuildPlaces());
        // Attached after the first rebuild, whose own notification must not be counted.
        QSignalSpy changed(f.store.get(), &LibraryStore::placesChanged);
        await(f.store->rebuildPlaces());
        QCOMPARE(changed.count(), 0);
    }

    void aNameArrivingAfterARebuildNamesThePlaceWhereItIsNow()
    {
        PlacesFixture f;
        f.geocoder->delay = std::chrono::milliseconds(100);
        f.geocoder->answerLocality(48.8566, 2.3522, QStringLiteral("Paris"));
        f.store->setImages({photo(1, 48.8566, 2.3522)});
        // A QCoro task starts running when called, so this rebuild has already taken in the list
        // with only Paris before the list is replaced below.
        QCoro::Task<> first = f.store->rebuildPlaces(); // waits for the geocoder

        // Meanwhile the list changes and Berlin, with more photos, moves ahead of Paris.
        f.geocoder->delay = std::chrono::milliseconds(0);
        // 13.405 and 13.406 both round to 13.40, so Berlin holds two photos and sorts ahead of
        // Paris with one.
        f.store->setImages({photo(2, 52.52, 13.405), photo(3, 52.52, 13.405 + 0.001), photo(1, 48.8566, 2.3522)});
        await(f.store->rebuildPlaces());
        // Finished after the second rebuild, so the late answer meets the changed list. The task
        // has to be moved because it cannot be copied.
        await(std::move(first));
        QCOMPARE(f.placeIDs(), (QStringList{QStringLiteral("52.50,13.40"), QStringLiteral("48.85,2.35")}));
        // Paris was at index 0 when its name was requested and is at index 1 now. Applying the
        // answer by the old index would label Berlin as Paris, which the next check rules out.
        QCOMPARE(f.store->places().at(1).name, QStringLiteral("Paris"));
        QCOMPARE(f.store->places().at(0).name, QStringLiteral("52.520, 13.405"));
    }

    void togglingTwiceTurnsTheFilterOff()
    {
        PlacesFixture f;
        f.store->setImages({photo(1, 48.8566, 2.3522), photo(2, 48.87, 2.34), photo(3, 52.52, 13.405)});
        await(f.store->rebuildPlaces());
        QSignalSpy selection(f.store.get(), &LibraryStore::selectedPlacesChanged);

        f.store->togglePlace(QStringLiteral("48.85,2.35"));
        // Photos 1 and 2 share the cell 48.85,2.35, since 48.87 and 2.34 round to it as well.
        QCOMPARE(f.store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{1, 2}));
        f.store->togglePlace(QStringLiteral("52.50,13.40"));
        // Several selected places add up: the filter is the union of their photos, not the
        // overlap.
        QCOMPARE(f.store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{1, 2, 3}));
        f.store->togglePlace(QStringLiteral("52.50,13.40"));
        f.store->togglePlace(QStringLiteral("48.85,2.35"));
        QVERIFY(f.store->selectedPlaces().isEmpty());
        // No value means that no filter is active. An empty set would instead be a filter that
        // lets no photo through.
        QCOMPARE(f.store->locationFilterFileIDs(), std::nullopt);
        // Four toggles, four notifications, including the two that deselect.
        QCOMPARE(selection.count(), 4);
    }

    // A rebuild leaves both the selection and the filter set as they were. The set is worked out
    // again on the next toggle, and a selected id without a current place then adds no photos.
    void aSelectionOfNoCurrentPlaceFiltersOutEverything()
    {
        PlacesFixture f;
        f.store->setImages({photo(1, 48.8566, 2.3522), photo(3, 52.52, 13.405)});
        await(f.store->rebuildPlaces());
        f.store->togglePlace(QStringLiteral("48.85,2.35"));

        // The selected place is gone after a rebuild; the filter keeps its set until the next toggle.
        f.store->setImages({photo(3, 52.52, 13.405)});
        await(f.store->rebuildPlaces());
        QCOMPARE(f.store->selectedPlaces(), QSet<QString>{QStringLiteral("48.85,2.35")});
        QCOMPARE(f.store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{1}));

        f.store->togglePlace(QStringLiteral("52.50,13.40"));
        // The filter is now computed from the current places: the vanished Paris cell adds
        // nothing, and photo 1 drops out.
        QCOMPARE(f.store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{3}));
        f.store->togglePlace(QStringLiteral("52.50,13.40"));
        // Berlin is deselected but the id of the vanished cell is still selected, so the filter
        // stays on with an empty set instead of switching off.
        QCOMPARE(f.store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{}));
    }

    void anUnchangedFilterSetDoesNotNotify()
    {
        PlacesFixture f;
        f.store->setImages({photo(1, 48.8566, 2.3522)});
        await(f.store->rebuildPlaces());
        f.store->togglePlace(QStringLiteral("48.85,2.35"));
        QSignalSpy filter(f.store.get(), &LibraryStore::locationFilterFileIDsChanged);
        // Recomputes the set from an unchanged selection and unchanged places. The result is {1}
        // again, and the signal is sent only when the set differs.
        f.store->updateLocationFilter();
        QCOMPARE(filter.count(), 0);
    }
};

KORIMBEL_TEST_MAIN(PlacesTest)
#include "tst_places.moc"
