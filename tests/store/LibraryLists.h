/*
 * Makes small library entries with just the fields a test cares about and wraps lists of them in
 * the JSON objects the engine would send. The makers and the replies are independent: a reply
 * takes whatever list it is given, in that order, and an empty list becomes an empty array under
 * its key.
 */
#pragma once

// Collections, albums and smart collections for store tests, and the engine's replies that list them.

#include "engine/WireCoding.h"
#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"

#include <QJsonArray>
#include <QJsonObject>

namespace testing {

inline Album album(qint64 id, const QString &name, qint64 parent = 0)
{
    Album a;
    a.id = id;
    a.name = name;
    a.parentId = parent;
    return a;
}

inline PhotoCollection collection(qint64 id, qint64 parent = 0, qint64 fileCount = 0)
{
    PhotoCollection c;
    c.id = id;
    c.parentId = parent;
    // The name follows from the id, so collection 12 is called "C12".
    c.name = QStringLiteral("C%1").arg(id);
    c.fileCount = fileCount;
    return c;
}

inline SmartCollection smart(qint64 id, const QString &name)
{
    SmartCollection s;
    s.id = id;
    s.name = name;
    s.show = QStringLiteral("all");
    return s;
}

// Works for a type that wire::encodeObject accepts; the three replies differ only in the type and
// the key.
template <class T>
QJsonArray encodeAll(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(wire::encodeObject(item));
    return array;
}

inline QJsonObject albumsReply(const QList<Album> &albums)
{
    return QJsonObject{{QStringLiteral("albums"), encodeAll(albums)}};
}

inline QJsonObject collectionsReply(const QList<PhotoCollection> &collections)
{
    return QJsonObject{{QStringLiteral("collections"), encodeAll(collections)}};
}

inline QJsonObject smartCollectionsReply(const QList<SmartCollection> &lists)
{
    return QJsonObject{{QStringLiteral("smart_collections"), encodeAll(lists)}};
}

} // namespace testing
