#pragma once

// Collections and albums for the sidebar's tests, named and nested as each test needs.

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"

#include <QList>
#include <QString>

namespace testing {

inline PhotoCollection namedCollection(qint64 id, const QString &name, qint64 parent = 0, qint64 fileCount = 0)
{
    PhotoCollection c;
    c.id = id;
    c.parentId = parent;
    c.name = name;
    c.fileCount = fileCount;
    return c;
}

inline Album namedAlbum(qint64 id, const QString &name, qint64 parent = 0, qint64 fileCount = 0)
{
    Album a;
    a.id = id;
    a.parentId = parent;
    a.name = name;
    a.fileCount = fileCount;
    return a;
}

inline SmartCollection namedSmart(qint64 id, const QString &name)
{
    SmartCollection s;
    s.id = id;
    s.name = name;
    s.show = QStringLiteral("all");
    return s;
}

} // namespace testing

#include "engine/models/DupGroup.h"

namespace testing {

// A duplicate group whose members lie in the given collections (one member each).
inline DupGroup dupGroup(qint64 id, const QString &kind, const QList<qint64> &collections)
{
    DupGroup g;
    g.id = id;
    g.kind = kind;
    qint64 file = id * 100;
    for (qint64 collection : collections) {
        DupMember m;
        m.fileId = ++file;
        m.path = QStringLiteral("/p/%1.jpg").arg(file);
        m.collectionId = collection;
        g.members.append(m);
    }
    return g;
}

} // namespace testing
