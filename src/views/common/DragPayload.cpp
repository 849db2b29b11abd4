/*
 * Names the MIME type of each drag kind and turns JSON records into bytes and back; the header's
 * templates call these to fill and read the drag data.
 */
#include "views/common/DragPayload.h"

#include <QJsonDocument>

QString DraggedPhotos::mimeType()
{
    static const QString type = QStringLiteral("application/x-app.korimbel.photos-ref");
    return type;
}

QString DraggedAlbum::mimeType()
{
    static const QString type = QStringLiteral("application/x-app.korimbel.album-ref");
    return type;
}

QString DraggedCollection::mimeType()
{
    static const QString type = QStringLiteral("application/x-app.korimbel.collection-ref");
    return type;
}

QString DraggedSection::mimeType()
{
    static const QString type = QStringLiteral("application/x-app.korimbel.section-ref");
    return type;
}

namespace DragPayload {

QByteArray encodeRecords(const QList<QJsonObject> &records)
{
    // One record travels as a bare object, several as an array: albums 7 and 9 give
    // [{"id":7},{"id":9}].
    if (records.size() == 1)
        return QJsonDocument(records.first()).toJson(QJsonDocument::Compact);
    QJsonArray array;
    for (const QJsonObject &record : records)
        array.append(record);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<QJsonValue> payloadValues(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Bytes that don't parse give an empty list, which records() passes on as nothing offered.
    if (error.error != QJsonParseError::NoError)
        return {};
    if (document.isObject())
        return {document.object()};
    // Elements pass unchecked, whatever their type; decoding judges them.
    QList<QJsonValue> values;
    for (const QJsonValue &value : document.array())
        values.append(value);
    return values;
}

} // namespace DragPayload
