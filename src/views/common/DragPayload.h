#pragma once

#include "engine/WireCoding.h"

#include <QList>
#include <QMimeData>
#include <QString>

#include <optional>

// The references that travel in drags inside the application: never the item, only its id. Each
// kind is compact JSON under a MIME type of its own, and a drag offers nothing else, so a target
// sees only the kind it understands and nothing leaves for another application.
//
// Decoding is strict: the listed member must be present with its type (64-bit ids exact); other
// members are ignored. A drag may carry several records of one kind (a JSON array); drop targets
// use the first.

// Photos by their engine ids: {"ids":[12,40]}.
struct DraggedPhotos {
    QList<qint64> ids;
    static QString mimeType();
    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(DraggedPhotos, ids)}; }
    WIRE_EQUALITY(DraggedPhotos)
};

// An album: {"id":7}.
struct DraggedAlbum {
    qint64 id = 0;
    static QString mimeType();
    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(DraggedAlbum, id)}; }
    WIRE_EQUALITY(DraggedAlbum)
};

// A collection: {"id":7}.
struct DraggedCollection {
    qint64 id = 0;
    static QString mimeType();
    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(DraggedCollection, id)}; }
    WIRE_EQUALITY(DraggedCollection)
};

// A sidebar section by its id ("collections", "albums", "smart", "dupes", "clouds"): {"id":"albums"}.
struct DraggedSection {
    QString id;
    static QString mimeType();
    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(DraggedSection, id)}; }
    WIRE_EQUALITY(DraggedSection)
};

namespace DragPayload {

// The JSON of one record, or of several as an array.
QByteArray encodeRecords(const QList<QJsonObject> &records);
// The objects of a payload: one for an object, each element for an array; none for anything else.
QList<QJsonValue> payloadValues(const QByteArray &payload);

template <class T>
QByteArray encode(const QList<T> &records)
{
    QList<QJsonObject> objects;
    objects.reserve(records.size());
    for (const T &record : records)
        objects.append(wire::encodeObject(record));
    return encodeRecords(objects);
}

// Drag data holding the records under their type and nothing else; the caller owns it (a QDrag
// takes it over).
template <class T>
QMimeData *mimeData(const QList<T> &records)
{
    auto *data = new QMimeData;
    data->setData(T::mimeType(), encode(records));
    return data;
}

template <class T>
QMimeData *mimeData(const T &record)
{
    return mimeData(QList<T>{record});
}

// The records of one kind that the drag data offers, in order; empty when it offers none or the
// first does not decode (a target treats that as not offered). A later record that does not decode
// ends the list.
template <class T>
QList<T> records(const QMimeData *data)
{
    QList<T> out;
    if (!data || !data->hasFormat(T::mimeType()))
        return out;
    for (const QJsonValue &value : payloadValues(data->data(T::mimeType()))) {
        try {
            out.append(wire::decode<T>(value));
        } catch (const DescribedError &) {
            break;
        }
    }
    return out;
}

// The record a drop acts on: the first one.
template <class T>
std::optional<T> first(const QMimeData *data)
{
    const QList<T> all = records<T>(data);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

} // namespace DragPayload
