#pragma once

#include "base/Touches.h"
#include "http/Reply.h"
#include "http/Request.h"

#include <QString>

class Catalog;

// Rows of one catalog table that the user names and reaches by id: collections, albums and
// smart collections. The table name and the noun in messages are fixed text of this engine;
// ids and names are always bound values.
class NamedRows
{
public:
    NamedRows(QString table, QString noun);

    static NamedRows smartCollections();

    bool exists(Catalog &catalog, qint64 id) const;
    // 404 "no <noun> with id <id>".
    Reply notFound(qint64 id) const;
    // Path argument 0 names the row; the body {"name"} its new name, trimmed and not empty.
    Reply rename(const Request &request, Catalog &catalog) const;

    static Reply emptyName();

protected:
    const QString &table() const { return m_table; }
    // What a write of the row touches (TouchedRows): a collection or an album; nothing else.
    Touches touches(qint64 id) const;

private:
    QString m_table;
    QString m_noun;
};
