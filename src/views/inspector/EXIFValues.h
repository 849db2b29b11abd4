#pragma once

#include "engine/models/ImageItem.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

// The nine values the EXIF editor saves, in the engine's wire form (all nine keys always sent).
struct EXIFValues {
    QString make;
    QString model;
    qint64 iso = 0;
    double fnumber = 0;
    double exposureTime = 0;
    double focalLength = 0;
    QString datetimeOriginal; // RFC 3339 with its own offset, or "" for none
    double latitude = 0;
    double longitude = 0;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(EXIFValues, make),         WIRE_FIELD(EXIFValues, model),
                          WIRE_FIELD(EXIFValues, iso),          WIRE_FIELD(EXIFValues, fnumber),
                          WIRE_FIELD(EXIFValues, exposureTime), WIRE_FIELD(EXIFValues, focalLength),
                          WIRE_FIELD(EXIFValues, datetimeOriginal), WIRE_FIELD(EXIFValues, latitude),
                          WIRE_FIELD(EXIFValues, longitude)};
    }
};

// What the editor's fields hold: free text for the numbers, a check box and a date for the capture
// time. The date is a wall-clock time in `offsetSeconds` east of UTC.
struct EXIFFields {
    QString make;
    QString model;
    QString iso;
    QString aperture;
    QString shutter;
    QString focal;
    bool hasDate = false;
    QDateTime date; // the wall-clock time, held as UTC so that no daylight-saving rule moves it
    int offsetSeconds = 0;
    QString latitude;
    QString longitude;

    friend bool operator==(const EXIFFields &, const EXIFFields &) = default;
};

namespace EXIFEditing {

// The fields for a photo. Numbers are written in their shortest form that reads back exactly; a
// capture time shows in its own offset. Without one the date is `now` in the local offset.
EXIFFields prefill(const ImageItem &item, const QDateTime &now);

// Numbers as typed, in the C locale, nothing around them: none when the text is not one (or is not
// finite). An integer is an optional sign and digits within 64 bits.
std::optional<double> parseNumber(const QString &text);
std::optional<qint64> parseInteger(const QString &text);
// "1/250", "1/250s", "0.004", "2.0s": seconds; 0 for an empty text; none when it does not read
// (including a zero denominator).
std::optional<double> parseShutter(const QString &text);

// The values to save. A field the user left as it was prefilled sends the photo's own value
// exactly; an emptied field clears. A non-empty number that does not read gives the text naming
// the field instead, and nothing is sent.
std::variant<EXIFValues, QString> valuesToSave(const ImageItem &item, const EXIFFields &prefilled,
                                               const EXIFFields &current);

// The date field's time written as RFC 3339 with seconds in the given offset ("Z" for UTC).
QString internetDateTime(const QDateTime &wallClock, int offsetSeconds);

// Whether a photo as the engine has it holds the values saved: a save whose answer was lost is read
// back with it. A capture time holds as the same moment; no position is a position of 0, 0.
bool holds(const EXIFValues &values, const ImageItem &record);

} // namespace EXIFEditing
