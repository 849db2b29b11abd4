// Places and the location filter: photo positions pooled into cells, named by the geocoder.
#include "store/LibraryStore.h"

#include "platform/OfflineGeocoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// The nearest multiple of the cell size; halves round away from zero, so -0.01 snaps to -0.
double snapToCell(double degrees)
{
    return std::round(degrees / LibraryStore::placeCellDegrees) * LibraryStore::placeCellDegrees;
}

// The snapped value's bits: -0 and 0 stay apart as their texts do, and every NaN of one sign is one
// value as its text is.
quint64 cellBits(double snapped)
{
    if (std::isnan(snapped))
        snapped = std::copysign(std::numeric_limits<double>::quiet_NaN(), snapped);
    return std::bit_cast<quint64>(snapped);
}

// Fixed-point with a point whatever the locale, signed as C's "%.Nf" is: a negative zero reads
// "-0.00", so the cells on both sides of the equator and the meridian stay apart.
QString fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (std::signbit(value) && !text.startsWith(u'-'))
        text.prepend(u'-');
    return text;
}

// "%.2f,%.2f" of the snapped position.
QString cellKey(double snappedLatitude, double snappedLongitude)
{
    return fixed(snappedLatitude, 2) + u',' + fixed(snappedLongitude, 2);
}

// "%.3f, %.3f" of the position.
QString coordinateName(double latitude, double longitude)
{
    return fixed(latitude, 3) + QStringLiteral(", ") + fixed(longitude, 3);
}

} // namespace

std::shared_ptr<ReverseGeocoder> LibraryStore::geocoder()
{
    if (!m_geocoder)
        m_geocoder = m_services.geocoder ? m_services.geocoder : std::make_shared<OfflineGeocoder>();
    return m_geocoder;
}

QCoro::Task<> LibraryStore::rebuildPlaces()
{
    struct Cell {
        QString key;
        double latitude = 0;
        double longitude = 0;
        QSet<qint64> fileIDs;
    };
    QList<Cell> cells; // in the order of their first photo
    // Cells found by the bits of the snapped position; the text key is made once per cell.
    QHash<std::pair<quint64, quint64>, qsizetype> cellByPosition;

    for (const ImageItem &image : images()) {
        const double latitude = image.latitude.value_or(0);
        const double longitude = image.longitude.value_or(0);
        if (latitude == 0 && longitude == 0) // no position (a NaN is kept: it is not 0)
            continue;
        const double snappedLatitude = snapToCell(latitude);
        const double snappedLongitude = snapToCell(longitude);
        const std::pair position{cellBits(snappedLatitude), cellBits(snappedLongitude)};
        auto it = cellByPosition.constFind(position);
        if (it == cellByPosition.cend()) {
            it = cellByPosition.insert(position, cells.size());
            cells.append(Cell{cellKey(snappedLatitude, snappedLongitude), latitude, longitude, {}});
        }
        cells[*it].fileIDs.insert(image.id);
    }

    QList<Place> places;
    places.reserve(cells.size());
    for (const Cell &cell : cells) {
        const auto known = m_placeNames.constFind(cell.key);
        places.append(Place{cell.key,
                            known != m_placeNames.cend() ? *known : coordinateName(cell.latitude, cell.longitude),
                            qint64(cell.fileIDs.size()), cell.latitude, cell.longitude, cell.fileIDs});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.count > b.count; });
    setPlaces(places);

    co_await resolvePlaceNames();
}

QCoro::Task<> LibraryStore::resolvePlaceNames()
{
    // The places of another library name their own cells, in a rebuild of their own.
    const LibraryTicket ticket = libraryTicket();
    const QList<Place> work = m_places;
    for (qsizetype i = 0; i < work.size(); ++i) {
        const Place &place = work.at(i);
        // Another loop may have named it while this one waited.
        if (m_placeNames.contains(place.id))
            continue;
        const std::optional<QString> name = co_await reverseGeocodeName(place.latitude, place.longitude);
        if (ticket.superseded())
            co_return;
        if (!name)
            continue; // keeps its coordinates; asked again at the next rebuild
        editPlaceNames([&](QHash<QString, QString> &names) { names.insert(place.id, *name); });
        // The list may have been rebuilt meanwhile: name the place where it is now (ids are unique,
        // and usually still where they were).
        qsizetype index = i < m_places.size() && m_places.at(i).id == place.id ? i : -1;
        for (qsizetype j = 0; index < 0 && j < m_places.size(); ++j) {
            if (m_places.at(j).id == place.id)
                index = j;
        }
        if (index >= 0)
            editPlaces([&](QList<Place> &places) { places[index].name = *name; });
    }
}

QCoro::Task<std::optional<QString>> LibraryStore::reverseGeocodeName(double latitude, double longitude)
{
    std::optional<ReverseGeocoder::Placemark> place;
    try {
        const std::shared_ptr<ReverseGeocoder> names = geocoder(); // held across the wait
        place = co_await names->reverseGeocode(latitude, longitude);
    } catch (...) {
        co_return std::nullopt; // a failed lookup leaves the coordinates
    }
    if (!place)
        co_return std::nullopt;
    for (const std::optional<QString> *part :
         {&place->locality, &place->subAdministrativeArea, &place->administrativeArea, &place->country}) {
        if (*part)
            co_return **part; // an empty name is taken as it is
    }
    co_return std::nullopt;
}

void LibraryStore::togglePlace(const QString &placeID)
{
    editSelectedPlaces([&](QSet<QString> &selected) {
        if (!selected.remove(placeID))
            selected.insert(placeID);
    });
    updateLocationFilter();
}

void LibraryStore::updateLocationFilter()
{
    if (m_selectedPlaces.isEmpty()) {
        if (m_locationFilterFileIDs)
            setLocationFilterFileIDs(std::nullopt);
        return;
    }
    QSet<qint64> fileIDs;
    for (const Place &place : std::as_const(m_places)) {
        if (m_selectedPlaces.contains(place.id))
            fileIDs.unite(place.fileIDs);
    }
    setLocationFilterFileIDs(fileIDs);
}
