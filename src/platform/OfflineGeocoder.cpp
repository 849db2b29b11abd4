#include "platform/OfflineGeocoder.h"

#include <QCoroFuture>
#include <QtConcurrent>

OfflineGeocoder::OfflineGeocoder(QString zoneInfoFolder) : m_folder(std::move(zoneInfoFolder)) {}

QString OfflineGeocoder::systemZoneInfoFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TZDIR");
    return fromEnvironment.isEmpty() ? QStringLiteral("/usr/share/zoneinfo") : fromEnvironment;
}

QFuture<std::shared_ptr<const ZoneGazetteer>> OfflineGeocoder::gazetteer()
{
    if (!m_gazetteer) {
        m_gazetteer = QtConcurrent::run([folder = m_folder] {
            return std::make_shared<const ZoneGazetteer>(ZoneGazetteer::read(folder));
        });
    }
    return *m_gazetteer;
}

QCoro::Task<std::optional<ReverseGeocoder::Placemark>> OfflineGeocoder::reverseGeocode(double latitude,
                                                                                     double longitude)
{
    // Only the future is used after the wait, so a geocoder gone by then is no harm.
    QFuture<std::shared_ptr<const ZoneGazetteer>> loading = gazetteer();
    const std::shared_ptr<const ZoneGazetteer> table = co_await loading;
    co_return placemark(*table, latitude, longitude);
}

std::optional<ReverseGeocoder::Placemark> OfflineGeocoder::placemark(const ZoneGazetteer &gazetteer, double latitude,
                                                                     double longitude)
{
    const std::optional<ZoneGazetteer::Match> match = gazetteer.nearest(latitude, longitude);
    // Far from every listed city the tables cannot tell where a photo was, not even the country
    // (the nearest city across a border is often closer than the country's own).
    if (!match || match->distanceKm > localityRadiusKm)
        return std::nullopt;
    Placemark place;
    place.locality = match->entry.city;
    place.country = gazetteer.countryName(match->entry.countryCode);
    return place;
}
