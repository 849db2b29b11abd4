#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class Catalog;
class ImageJsonCache;
class QSqlQuery;

// The photo record as the application reads it. Queries that feed these select
// ImageJson::columns() first, in that order. A record is written straight as JSON text: a page of
// a thousand photos is one pass over the rows, without a JSON document in between.
namespace ImageJson {

QString columns(); // with the table alias "f."

// Appends the photo of the query's current row as a JSON object. previewDir (UTF-8) turns the
// stored preview file name into the absolute path the reply carries.
void appendRow(QByteArray &json, const QSqlQuery &query, const QByteArray &previewDir);
// The same record as an object.
QJsonObject fromRow(const QSqlQuery &query, const QString &previewDir);
// {"count": total, "images": [every remaining row]}; without a total, the number of rows.
QByteArray list(QSqlQuery &query, const QString &previewDir, std::optional<qint64> total = std::nullopt);
// {"count": total, "images": [the photos with these ids, in this order]}: the records the cache
// holds, the others read from the catalog and kept there. Empty when the catalog could not be read.
QByteArray list(Catalog &catalog, const QList<qint64> &ids, qint64 total, const QString &previewDir, ImageJsonCache &cache);

// The photo with that id as JSON text, or empty when there is none.
QByteArray record(Catalog &catalog, qint64 id, const QString &previewDir);
// The photo with that id, or an empty object when there is none.
QJsonObject fetch(Catalog &catalog, qint64 id, const QString &previewDir);

} // namespace ImageJson
