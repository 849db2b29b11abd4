/*
 * Checks how a position is turned into a city and country name without a network. Small
 * tab-separated tables held as constants go through ZoneGazetteer::parse, and
 * OfflineGeocoder::placemark then looks for a nearby entry in the result. The last tests go
 * through the geocoder object instead, which reads its tables from a folder and answers through an
 * awaited task. The tests share nothing but the constant tables, so they can run in any order.
 */
#include "platform/OfflineGeocoder.h"
#include "platform/ZoneGazetteer.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Each row tries one rule: comment lines, several country codes in one column, a row with and
// without the optional comment, coordinates that don't parse (XX), and a row that ends before its
// zone column (YY).
const QByteArray zone1970 = "# comment line\n"
                            "#codes\tcoordinates\tTZ\tcomments\n"
                            "FR,MC\t+4852+00220\tEurope/Paris\n"
                            "AR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\tBuenos Aires (BA, CF)\n"
                            "DE,DK,NO,SE,SJ\t+5230+01322\tEurope/Berlin\tmost of Germany\n"
                            "XX\tnot-a-place\tBroken/Row\n"
                            "YY\t+0000+00000\n";
// Berlin repeats a row of the table above, while Oslo is found here alone, so a correct merge must
// drop one row and keep the other.
const QByteArray zone = "NO\t+5955+01045\tEurope/Oslo\n"
                        "DE\t+5230+01322\tEurope/Berlin\tmost of Germany\n";
const QByteArray countries = "#code\tname\n"
                             "FR\tFrance\n"
                             "AR\tArgentina\n"
                             "DE\tGermany\n"
                             "NO\tNorway\n";

// A short write counts as failure. The file is closed on return, so its bytes are there when the
// caller hands the folder on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table of rows for the
// slot of the same name.
class GeocoderTest : public QObject {
    Q_OBJECT
private slots:
    void coordinates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // Dividing by 60.0 keeps the fraction; 52 / 60 in integers would be 0. The text means
        // 48.8667 and 2.3333.
        QTest::newRow("degrees and minutes") << "+4852+00220" << true << 48 + 52 / 60.0 << 2 + 20 / 60.0;
        // The sign covers the minutes too: -3436 is -(34 + 0.6) = -34.6, not -34 + 0.6 = -33.4.
        QTest::newRow("south and west") << "-3436-05827" << true << -(34 + 36 / 60.0) << -(58 + 27 / 60.0);
        // The longer form has two more digits in each half: 40 + 42/60 + 51/3600 is about 40.7142.
        QTest::newRow("with seconds") << "+404251-0740023" << true << 40 + 42 / 60.0 + 51 / 3600.0
                                      << -(74 + 0 / 60.0 + 23 / 3600.0);
        // The second sign is what separates latitude from longitude, so without it the text is
        // refused rather than split by length.
        QTest::newRow("one sign only") << "+485200220" << false << 0.0 << 0.0;
        QTest::newRow("letters") << "+48ab+00220" << false << 0.0 << 0.0;
        // 75 minutes are refused, not carried over into 49 degrees 15 minutes.
        QTest::newRow("minutes out of range") << "+4875+00220" << false << 0.0 << 0.0;
        // The minutes are valid here, but 91.5 degrees lies beyond 90.
        QTest::newRow("latitude past the pole") << "+9130+00220" << false << 0.0 << 0.0;
        QTest::newRow("empty") << "" << false << 0.0 << 0.0;
    }

    void coordinates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const auto parsed = ZoneGazetteer::parseCoordinates(text);
        QCOMPARE(parsed.has_value(), valid);
        // An empty optional must not be dereferenced, so the zeros in the invalid rows are fillers
        // that nothing compares.
        if (valid) {
            QCOMPARE(parsed->first, latitude);
            QCOMPARE(parsed->second, longitude);
        }
    }

    void cityNamesReadAsAUserWouldWriteThem_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("city");
        QTest::newRow("two parts") << "Europe/Paris" << "Paris";
        // The city is the part after the last slash, not the second part, and its underscores
        // become spaces.
        QTest::newRow("three parts, underscores") << "America/Argentina/Buenos_Aires" << "Buenos Aires";
        QTest::newRow("hyphen kept") << "America/Port-au-Prince" << "Port-au-Prince";
    }

    void cityNamesReadAsAUserWouldWriteThem()
    {
        QFETCH(QString, zone);
        QFETCH(QString, city);
        QCOMPARE(ZoneGazetteer::cityOfZone(zone), city);
    }

    void tablesAreMergedOncePerZoneAndBadRowsSkipped()
    {
        const ZoneGazetteer gazetteer = ZoneGazetteer::parse(zone1970, zone, countries);
        QStringList cities;
        for (const auto &entry : gazetteer.entries())
            cities.append(entry.city);
        // Sorted so that the check doesn't depend on the order in which the tables were merged.
        cities.sort();
        QCOMPARE(cities, (QStringList{QStringLiteral("Berlin"), QStringLiteral("Buenos Aires"), QStringLiteral("Oslo"),
                                      QStringLiteral("Paris")}));
        // An unknown code gives an empty optional, not an empty name.
        QCOMPARE(gazetteer.countryName(QStringLiteral("NO")), std::optional<QString>(QStringLiteral("Norway")));
        QCOMPARE(gazetteer.countryName(QStringLiteral("ZZ")), std::nullopt);
    }

    void distanceIsGreatCircle()
    {
        // Paris to Berlin is about 878 km.
        const double km = ZoneGazetteer::distanceKm(48.8566, 2.3522, 52.52, 13.405);
        // A range, because the exact figure depends on the Earth radius used; a failure prints the
        // distance.
        QVERIFY2(km > 870 && km < 885, qPrintable(QString::number(km)));
        // QCOMPARE's tolerance for doubles is relative, so against 0.0 nothing but zero passes:
        // rounding must not leave a tiny distance or a NaN.
        QCOMPARE(ZoneGazetteer::distanceKm(10, 20, 10, 20), 0.0);
    }

    void placemarks_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("locality"); // empty: no placemark
        QTest::addColumn<QString>("country");
        QTest::newRow("in the city") << 48.8566 << 2.3522 << "Paris" << "France";
        // About 17 km from the table's point for Paris, still near enough to take its name.
        QTest::newRow("suburb") << 48.80 << 2.13 << "Paris" << "France";
        // Depends on the merge: without the second table the nearest entry would be Berlin,
        // hundreds of kilometres away.
        QTest::newRow("zone.tab city") << 59.91 << 10.75 << "Oslo" << "Norway";
        QTest::newRow("southern hemisphere") << -34.60 << -58.38 << "Buenos Aires" << "Argentina";
        // Paris is the nearest entry at roughly 390 km. Being nearest is not enough; past some
        // distance the answer is no place at all.
        QTest::newRow("far from every city") << 45.76 << 4.83 << "" << "";
        QTest::newRow("open ocean") << 0.5 << -30.0 << "" << "";
    }

    void placemarks()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, locality);
        QFETCH(QString, country);
        const ZoneGazetteer gazetteer = ZoneGazetteer::parse(zone1970, zone, countries);
        const auto place = OfflineGeocoder::placemark(gazetteer, latitude, longitude);
        if (locality.isEmpty()) {
            QCOMPARE(place, std::nullopt);
            return;
        }
        QVERIFY(place);
        QCOMPARE(place->locality, std::optional<QString>(locality));
        QCOMPARE(place->country, std::optional<QString>(country));
    }

    // Comparisons with NaN are false, so a plain "too far" test would let such a position through.
    // An empty gazetteer has no nearest entry and must answer the same way.
    void positionsThatAreNotNumbersHaveNoPlace()
    {
        const ZoneGazetteer gazetteer = ZoneGazetteer::parse(zone1970, zone, countries);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(OfflineGeocoder::placemark(gazetteer, nan, 2.35), std::nullopt);
        QCOMPARE(OfflineGeocoder::placemark(gazetteer, 48.85, std::numeric_limits<double>::infinity()), std::nullopt);
        QCOMPARE(OfflineGeocoder::placemark(ZoneGazetteer(), 48.85, 2.35), std::nullopt);
    }

    void geocoderReadsTheFolderOnceAndAnswersAsynchronously()
    {
        // The folder holds no zone.tab, so this also shows that the geocoder works without it.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("zone1970.tab")), zone1970));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("iso3166.tab")), countries));
        OfflineGeocoder geocoder(dir.path());

        auto first = testing::await(geocoder.reverseGeocode(48.86, 2.35));
        QVERIFY(first);
        QCOMPARE(first->locality, std::optional<QString>(QStringLiteral("Paris")));

        // The tables are not read again: a changed folder makes no difference.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("zone1970.tab"))));
        // Another city than before, so the answer must come from the tables kept in memory and not
        // from a remembered result.
        auto second = testing::await(geocoder.reverseGeocode(-34.6, -58.4));
        QVERIFY(second);
        QCOMPARE(second->locality, std::optional<QString>(QStringLiteral("Buenos Aires")));
    }

    void missingTablesGiveNoNames()
    {
        QTemporaryDir dir;
        // A path inside a fresh temporary folder is sure not to exist. The missing tables end in
        // an empty answer, not in an exception.
        OfflineGeocoder geocoder(dir.filePath(QStringLiteral("absent")));
        QCOMPARE(testing::await(geocoder.reverseGeocode(48.86, 2.35)), std::nullopt);
    }

    void systemTablesNameACapital()
    {
        const QString folder = OfflineGeocoder::systemZoneInfoFolder();
        // Real tables differ between systems and may be absent, so the test is skipped rather than
        // failed without them.
        if (!QFile::exists(folder + QStringLiteral("/zone1970.tab")))
            QSKIP("tzdata is not installed");
        OfflineGeocoder geocoder(folder);
        const auto place = testing::await(geocoder.reverseGeocode(48.8566, 2.3522));
        QVERIFY(place);
        QCOMPARE(place->locality, std::optional<QString>(QStringLiteral("Paris")));
        QCOMPARE(place->country, std::optional<QString>(QStringLiteral("France")));
    }
};

// The moc file has to be included after the class because Q_OBJECT is used in a .cpp file; without
// it the meta-object code would be missing at link time.
KORIMBEL_TEST_GUILESS_MAIN(GeocoderTest)
#include "tst_geocoder.moc"
