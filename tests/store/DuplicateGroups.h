/*
 * Builds groups of duplicate photos in memory and lets a fake engine hand them out as the real
 * routes would be read. Members go into a group, groups into a JSON reply, and one call registers
 * the replies for the list and for the report. The served list is copied when it is registered, so
 * changing the test's own list afterwards leaves the answers as they were.
 */
#pragma once

// Duplicate groups for store tests and benchmarks, and the engine's replies that carry them.

#include "engine/WireCoding.h"
#include "engine/models/DupGroup.h"
#include "engine/models/DupReport.h"
#include "engine/models/PhotoCollection.h"
#include "support/FakeEngine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace testing {

// A copy in a collection (none: 0 leaves it out), marked with an action.
inline DupMember dupMember(qint64 fileID, qint64 collection, const QString &action = QStringLiteral("keep"),
                           const QString &path = {})
{
    DupMember m;
    m.fileId = fileID;
    m.path = path.isEmpty() ? QStringLiteral("/photos/%1.jpg").arg(fileID) : path;
    if (collection != 0)
        m.collectionId = collection;
    // Derived from the id, so members with different ids differ in size: file 7 gets 1007 and,
    // unless a path is given, "/photos/7.jpg".
    m.size = 1000 + fileID;
    m.suggested = action;
    m.action = action;
    m.reason = QStringLiteral("test");
    return m;
}

inline DupGroup dupGroup(qint64 id, const QList<DupMember> &members, const QString &kind = QStringLiteral("exact"))
{
    DupGroup g;
    g.id = id;
    g.kind = kind;
    g.members = members;
    return g;
}

inline PhotoCollection namedCollection(qint64 id, const QString &name, qint64 parent = 0)
{
    PhotoCollection c;
    c.id = id;
    c.name = name;
    c.parentId = parent;
    return c;
}

inline QJsonObject dupGroupsReply(const QList<DupGroup> &groups)
{
    QJsonArray list;
    for (const DupGroup &g : groups)
        list.append(wire::encodeObject(g));
    return QJsonObject{{QStringLiteral("groups"), list}};
}

inline DupReport dupReport(qint64 exactGroups)
{
    DupReport r;
    r.exactGroups = exactGroups;
    return r;
}

// Serves "api/dedup/groups" page by page out of the list, and "api/dedup/report".
inline void serveDuplicates(FakeEngine &engine, const QList<DupGroup> &groups, const DupReport &report = dupReport(1))
{
    // A missing offset or limit reads as 0, and a limit of 0 gives no groups. Of 5 groups, offset
    // 4 with limit 3 returns the last one, and offset 5 returns an empty list, still with status
    // and key as usual.
    engine.on("GET", QStringLiteral("api/dedup/groups"), [groups](const RecordedRequest &request) {
        const QUrlQuery query(request.rawQuery);
        const qsizetype offset = query.queryItemValue(QStringLiteral("offset")).toLongLong();
        const qsizetype limit = query.queryItemValue(QStringLiteral("limit")).toLongLong();
        return FakeResponse::json(dupGroupsReply(groups.mid(offset, limit)));
    });
    engine.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::json(wire::encodeObject(report)));
}

} // namespace testing
