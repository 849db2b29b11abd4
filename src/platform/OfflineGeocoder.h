#pragma once

#include "platform/ReverseGeocoder.h"
#include "platform/ZoneGazetteer.h"

#include <QFuture>

#include <memory>

// Names a position after the nearest city of the tzdata gazetteer when one lies close by. The
// tables are read once, on a worker thread, the first time a name is asked for; each lookup after
// that is a short scan of a few hundred entries.
class OfflineGeocoder : public ReverseGeocoder {
public:
    // A city farther away than this does not name the place.
    static constexpr double localityRadiusKm = 75.0;

    explicit OfflineGeocoder(QString zoneInfoFolder = systemZoneInfoFolder());

    QCoro::Task<std::optional<Placemark>> reverseGeocode(double latitude, double longitude) override;

    // $TZDIR when set, else /usr/share/zoneinfo.
    static QString systemZoneInfoFolder();
    // The placemark the gazetteer gives for a position.
    static std::optional<Placemark> placemark(const ZoneGazetteer &gazetteer, double latitude, double longitude);

private:
    QFuture<std::shared_ptr<const ZoneGazetteer>> gazetteer();

    QString m_folder;
    std::optional<QFuture<std::shared_ptr<const ZoneGazetteer>>> m_gazetteer; // started on first use
};
