/*
 * Turns the tables' text into a list of cities and finds the one closest to a position. read loads
 * the bytes and parse does the rest through addZoneTable, which skips rows it cannot use.
 * m_entries and m_vectors grow together, so one index fits both, and m_entryByZone holds that
 * index for each zone name. nearest scans the vectors to pick a winner and measures kilometres for
 * that one alone.
 */
#include "platform/ZoneGazetteer.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A file that cannot be opened reads as an empty table, which has no rows.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The tab-separated fields of every line that is not a comment.
QList<QStringList> rows(const QByteArray &table)
{
    QList<QStringList> result;
    const QString text = QString::fromUtf8(table);
    // The views point into text, so the fields are copied into strings before text goes out of
    // scope.
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Empty fields are kept, so the later columns do not shift to the left.
        QStringList fields;
        for (QStringView field : line.split(u'\t'))
            fields.append(field.toString());
        result.append(fields);
    }
    return result;
}

// One ISO 6709 component: sign, then degrees, minutes and optionally seconds, each two digits
// (three for the degrees of a longitude).
std::optional<double> component(QStringView text, int degreeDigits)
{
    // A latitude has 5 or 7 characters ("+4852", "+485200"), a longitude 6 or 8 ("+00220",
    // "+0022000").
    if (text.size() != 1 + degreeDigits + 2 && text.size() != 1 + degreeDigits + 4)
        return std::nullopt;
    const QChar sign = text.at(0);
    if (sign != u'+' && sign != u'-')
        return std::nullopt;
    // toInt alone would not do: it accepts a sign or spaces inside the text and answers 0 for what
    // it cannot read.
    for (QChar c : text.mid(1)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const double degrees = text.mid(1, degreeDigits).toInt();
    const double minutes = text.mid(1 + degreeDigits, 2).toInt();
    const double seconds = text.size() > 1 + degreeDigits + 2 ? text.mid(1 + degreeDigits + 2, 2).toInt() : 0;
    if (minutes >= 60 || seconds >= 60)
        return std::nullopt;
    // "+4852" gives 48 + 52 / 60, about 48.867.
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    // The sign applies to the whole sum: "-3352" is -33.867, not -33 + 0.867. Keeping it apart
    // also lets "-0015" come out as -0.25, where the degrees alone are 0.
    return sign == u'-' ? -value : value;
}

} // namespace

ZoneGazetteer ZoneGazetteer::read(const QString &zoneInfoFolder)
{
    const QDir folder(zoneInfoFolder);
    return parse(readFile(folder.filePath(QStringLiteral("zone1970.tab"))),
                 readFile(folder.filePath(QStringLiteral("zone.tab"))),
                 readFile(folder.filePath(QStringLiteral("iso3166.tab"))));
}

ZoneGazetteer ZoneGazetteer::parse(const QByteArray &zone1970, const QByteArray &zone, const QByteArray &countries)
{
    ZoneGazetteer gazetteer;
    // zone.tab first: it names one country per row and keeps the cities that zone1970.tab folds
    // into a neighbour's zone.
    gazetteer.addZoneTable(zone);
    // Only adds zones that have no entry yet, so the order of these two calls decides which table
    // wins.
    gazetteer.addZoneTable(zone1970);
    // Here the last row for a code wins, while for zones the first one does.
    for (const QStringList &fields : rows(countries)) {
        if (fields.size() >= 2 && !fields.at(0).isEmpty() && !fields.at(1).isEmpty())
            gazetteer.m_countries.insert(fields.at(0), fields.at(1));
    }
    return gazetteer;
}

// Uses three columns: country codes, coordinates and zone name. Further columns are ignored.
void ZoneGazetteer::addZoneTable(const QByteArray &table)
{
    for (const QStringList &fields : rows(table)) {
        if (fields.size() < 3)
            continue;
        const QString &zoneName = fields.at(2);
        if (m_entryByZone.contains(zoneName))
            continue;
        const auto position = parseCoordinates(fields.at(1));
        const QString city = cityOfZone(zoneName);
        const QString code = fields.at(0).section(u',', 0, 0); // the zone's main country comes first
        // Tested before anything is stored, so the three containers stay in step. A zone with a
        // bad row is not marked as known, and a later table can still supply it.
        if (!position || city.isEmpty() || code.isEmpty())
            continue;
        // The size before the append is the index of the new entry.
        m_entryByZone.insert(zoneName, m_entries.size());
        m_entries.append(Entry{city, code, position->first, position->second});
        m_vectors.append(unitVector(position->first, position->second));
    }
}

std::optional<std::pair<double, double>> ZoneGazetteer::parseCoordinates(const QString &text)
{
    // The longitude starts at the second sign.
    qsizetype split = -1;
    // Starts at 1 to pass over the latitude's own sign. "+4852+00220" splits at 5 into "+4852" and
    // "+00220".
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == u'+' || text.at(i) == u'-') {
            split = i;
            break;
        }
    }
    if (split < 0)
        return std::nullopt;
    const auto latitude = component(QStringView(text).left(split), 2);
    const auto longitude = component(QStringView(text).mid(split), 3);
    // component limits the minutes and seconds but not the degrees: "+9030" reads as 90.5 and is
    // refused here.
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return std::pair{*latitude, *longitude};
}

QString ZoneGazetteer::cityOfZone(const QString &zone)
{
    // A name without a slash is its own last part.
    QString city = zone.section(u'/', -1);
    city.replace(u'_', u' ');
    return city.trimmed();
}

// The haversine formula, which keeps its precision for short distances. Longitudes on both sides
// of the date line need no special case: 179 and -179 differ by 358 degrees, and the squared sine
// of half that equals the one for 2 degrees.
double ZoneGazetteer::distanceKm(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double earthRadiusKm = 6371.0088;
    constexpr double radians = std::numbers::pi / 180.0;
    const double phi1 = latitude1 * radians;
    const double phi2 = latitude2 * radians;
    const double dPhi = (latitude2 - latitude1) * radians;
    const double dLambda = (longitude2 - longitude1) * radians;
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can lift the root just above 1 for opposite points, and asin would then give NaN.
    return 2 * earthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// The equator at longitude 0 is (1, 0, 0) and the north pole (0, 0, 1).
std::array<double, 3> ZoneGazetteer::unitVector(double latitude, double longitude)
{
    constexpr double radians = std::numbers::pi / 180.0;
    const double phi = latitude * radians;
    const double lambda = longitude * radians;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

std::optional<ZoneGazetteer::Match> ZoneGazetteer::nearest(double latitude, double longitude) const
{
    // With NaN no comparison in the scan would succeed, best would stay -1 and the lookup after
    // the loop would be out of range.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || m_entries.isEmpty())
        return std::nullopt;
    // The nearest point on the sphere is the one with the largest dot product: no trigonometry
    // per entry.
    const std::array<double, 3> point = unitVector(latitude, longitude);
    qsizetype best = -1;
    // Dot products of unit vectors lie between -1 and 1, so the first entry beats this start
    // value.
    double bestDot = -2;
    for (qsizetype i = 0; i < m_vectors.size(); ++i) {
        const std::array<double, 3> &v = m_vectors.at(i);
        const double dot = point[0] * v[0] + point[1] * v[1] + point[2] * v[2];
        // Strictly greater, so of equally near entries the earlier one wins.
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    const Entry &entry = m_entries.at(best);
    return Match{entry, distanceKm(latitude, longitude, entry.latitude, entry.longitude)};
}

std::optional<QString> ZoneGazetteer::countryName(const QString &code) const
{
    // The match is exact: "fr" does not find "FR".
    const auto it = m_countries.constFind(code);
    if (it == m_countries.cend())
        return std::nullopt;
    return *it;
}
