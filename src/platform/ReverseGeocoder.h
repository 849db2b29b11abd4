#pragma once

#include <QMetaType>
#include <QString>
#include <QCoroTask>

#include <optional>

// Turns a position into the names of the place there. Implementations may read files or ask a
// service; callers on the UI thread only await the answer.
class ReverseGeocoder {
public:
    // What is known of the place at a position; any part may be missing.
    struct Placemark {
        std::optional<QString> locality;              // town or city
        std::optional<QString> subAdministrativeArea; // county, district
        std::optional<QString> administrativeArea;    // state, region
        std::optional<QString> country;
        friend bool operator==(const Placemark &, const Placemark &) = default;
    };

    virtual ~ReverseGeocoder();

    // The best placemark for the position, or none when nothing is known there. May throw a
    // std::exception when the lookup itself fails.
    virtual QCoro::Task<std::optional<Placemark>> reverseGeocode(double latitude, double longitude) = 0;
};

Q_DECLARE_METATYPE(ReverseGeocoder::Placemark)
