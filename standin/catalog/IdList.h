#pragma once

#include <QList>
#include <QString>

#include <optional>

class Catalog;

// A list of ids bound as one value, the JSON text of the list, which SQLite reads with json_each:
// a long list costs one statement rather than one per id.
namespace IdList {

QString json(const QList<qint64> &ids);
// "(SELECT value FROM json_each(?))": the ids of one bound json() text, for "x IN ...".
QString sql();
// " FROM json_each(?) j CROSS JOIN files f ON f.id = j.value": the photos of one bound json() text,
// found by walking the list and looking each id up (the catalog's rows are never all read).
QString listedFiles();
// The first id of the bound list that names no photo of the catalog, if any.
std::optional<qint64> firstMissingPhoto(Catalog &catalog, const QString &idList);

} // namespace IdList
