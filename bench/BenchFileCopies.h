#pragma once

// Copies of catalog photos for the benchmarks that grow a stand-in catalog: the columns of the
// files table to copy, and for each the SQL of its value in a copy of row f (number k.n).

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

struct FileCopyColumns {
    QStringList columns;
    QStringList values;
};

// Every column but the id; `valueOf` gives a column's SQL, or an empty string to copy f's value.
inline FileCopyColumns fileCopyColumns(QSqlQuery &query, const std::function<QString(const QString &)> &valueOf)
{
    FileCopyColumns copy;
    query.exec(QStringLiteral("PRAGMA table_info(files)"));
    while (query.next()) {
        const QString column = query.value(1).toString();
        if (column == u"id")
            continue;
        const QString value = valueOf(column);
        copy.columns << column;
        copy.values << (value.isEmpty() ? QStringLiteral("f.") + column : value);
    }
    return copy;
}
