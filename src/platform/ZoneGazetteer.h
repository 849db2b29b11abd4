#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class QByteArray;

// The principal places of the time-zone tables that tzdata ships (zone1970.tab, zone.tab and
// iso3166.tab): a small offline gazetteer of a few hundred cities with their coordinates and
// countries. A plain value; reading the files is the caller's choice of thread.
class ZoneGazetteer {
public:
    struct Entry {
        QString city;        // "Paris" for "Europe/Paris"
        QString countryCode; // "FR"
        double latitude = 0;
        double longitude = 0;
    };

    struct Match {
        Entry entry;
        double distanceKm = 0;
    };

    ZoneGazetteer() = default;

    // Reads the tables of a zoneinfo folder; missing or unreadable files add nothing.
    static ZoneGazetteer read(const QString &zoneInfoFolder);
    // The same from the tables' text: zone1970.tab and zone.tab (either may be empty) and iso3166.tab.
    static ZoneGazetteer parse(const QByteArray &zone1970, const QByteArray &zone, const QByteArray &countries);

    // "+4852+00220" or "+485200+0022000" (ISO 6709 degrees and minutes, seconds optional) as
    // latitude and longitude in degrees; none for anything else.
    static std::optional<std::pair<double, double>> parseCoordinates(const QString &text);
    // The last part of a zone name, with underscores as spaces: "America/Argentina/Buenos_Aires"
    // gives "Buenos Aires".
    static QString cityOfZone(const QString &zone);
    // Great-circle distance in kilometres.
    static double distanceKm(double latitude1, double longitude1, double latitude2, double longitude2);

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The entry closest to the position; none when there are no entries or the position is not finite.
    std::optional<Match> nearest(double latitude, double longitude) const;
    // The usual English name of a country code; none when the tables do not know it.
    std::optional<QString> countryName(const QString &code) const;

private:
    void addZoneTable(const QByteArray &table);
    static std::array<double, 3> unitVector(double latitude, double longitude);

    QList<Entry> m_entries;
    QList<std::array<double, 3>> m_vectors; // each entry's point on the unit sphere, for a cheap scan
    QHash<QString, qsizetype> m_entryByZone; // zone name -> index, so a zone listed twice is one entry
    QHash<QString, QString> m_countries;
};
