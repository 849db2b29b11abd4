/*
 * Hands a list of ids to SQLite as one bound JSON array, so the statement text is the same for any
 * number of ids. The fragments from sql() and listedFiles() each hold one placeholder, to be bound
 * to the text from json().
 */
#include "IdList.h"

#include "Catalog.h"

namespace IdList {

// Ids 3 and 7 give [3,7]; an empty list gives [], which json_each() turns into no rows.
QString json(const QList<qint64> &ids)
{
    QString text;
    text.reserve(ids.size() * 8 + 2);
    text += u'[';
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += u',';
        text += QString::number(ids.at(i));
    }
    text += u']';
    return text;
}

QString sql()
{
    return QStringLiteral("(SELECT value FROM json_each(?))");
}

// SQLite keeps the written order of a CROSS JOIN, so the list is read first and each id is looked
// up in files. Ids without a photo drop out.
QString listedFiles()
{
    return QStringLiteral(" FROM json_each(?) j CROSS JOIN files f ON f.id = j.value");
}

std::optional<qint64> firstMissingPhoto(Catalog &catalog, const QString &idList)
{
    // The key is the position in the array, so the first missing id in the caller's order is
    // returned, not the smallest.
    const QVariant missing = catalog.scalar(
        QStringLiteral("SELECT value FROM json_each(?) WHERE value NOT IN (SELECT id FROM files) ORDER BY key LIMIT 1"), {idList});
    if (!missing.isValid())
        return std::nullopt;
    return missing.toLongLong();
}

} // namespace IdList
