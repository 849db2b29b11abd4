#pragma once

#include <QJsonObject>
#include <QString>

class QSqlQuery;

// The photo record as the application reads it. Queries that feed fromRow() select
// ImageJson::columns() first, in that order.
namespace ImageJson {

QString columns(); // with the table alias "f."
// previewDir turns the stored preview file name into the absolute path the reply carries.
QJsonObject fromRow(const QSqlQuery &query, const QString &previewDir);

} // namespace ImageJson

class Catalog;

namespace ImageJson {

// The photo with that id, or an empty object when there is none.
QJsonObject fetch(Catalog &catalog, qint64 id, const QString &previewDir);

} // namespace ImageJson
