/*
 * Builds the SQL subquery that numbers a new row.
 */
#include "catalog/IdMarks.h"

QString IdMarks::next(const QString &table)
{
    return QStringLiteral("(SELECT last + 1 FROM id_marks WHERE name = '%1')").arg(table);
}
