/*
 * Turns a list of ids into one bound JSON value and supplies the SQL that reads it back with
 * json_each.
 */
#include "catalog/IdList.h"

#include "catalog/Catalog.h"

#include <QByteArray>

#include <charconv>
#include <iterator>

namespace IdList {

// An empty list gives "[]", which matches no rows.
QString json(const QList<qint64> &ids)
{
    // Digits written in place: a list of a million ids is made in milliseconds.
    QByteArray text;
    text.reserve(ids.size() * 8 + 2);
    text += '[';
    char digits[24];
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ',';
        const char *end = std::to_chars(std::begin(digits), std::end(digits), ids.at(i)).ptr;
        // to_chars writes no terminating zero, so the length comes from its end pointer.
        text.append(digits, end - digits);
    }
    text += ']';
    return QString::fromLatin1(text);
}

QString sql()
{
    return QStringLiteral("(SELECT value FROM json_each(?))");
}

// SQLite keeps the order of a CROSS JOIN: the list drives, and an id listed twice yields its photo
// twice.
QString listedFiles()
{
    return QStringLiteral(" FROM json_each(?) j CROSS JOIN files f ON f.id = j.value");
}

std::optional<qint64> firstMissingPhoto(Catalog &catalog, const QString &idList)
{
    const QVariant missing = catalog.scalar(
        QStringLiteral("SELECT value FROM json_each(?) WHERE value NOT IN (SELECT id FROM files) ORDER BY key LIMIT 1"), {idList});
    if (!missing.isValid())
        return std::nullopt;
    return missing.toLongLong();
}

} // namespace IdList
