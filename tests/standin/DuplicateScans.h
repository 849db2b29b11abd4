#pragma once

// A duplicate scan of a running stand-in and what the tests read of its groups and photos.

#include "CatalogRows.h"
#include "StandinProcess.h"

#include "engine/WireCoding.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/Job.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace standin {

// The groups the engine holds now.
inline QList<DupGroup> duplicateGroups(const StandinProcess &engine)
{
    return wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", query({{"offset", "0"}, {"limit", "500"}})).body).groups;
}

// Scans the whole library; its groups, none when the scan did not end well.
inline QList<DupGroup> scanDuplicates(const StandinProcess &engine)
{
    const Job scan = wire::decode<Job>(engine.send("POST", "api/dedup/scan", {{"collection", 0}}).body);
    if (waitForJob(engine, scan.id).value("state").toString() != u"done")
        return {};
    return duplicateGroups(engine);
}

inline QStringList memberNames(const DupGroup &group)
{
    QStringList names;
    for (const DupMember &member : group.members)
        names.append(QFileInfo(member.path).fileName());
    std::sort(names.begin(), names.end());
    return names;
}

// A photo's row as the catalog holds it.
struct PhotoRow
{
    qint64 id = 0;
    QString path;
    QString decision;
    int stars = 0;
    bool missing = false;
    QString clusterId;
    QString phash;
    int albums = 0;
};

// The library's photos by id.
inline QHash<qint64, PhotoRow> photoRows(const QString &library)
{
    QHash<qint64, PhotoRow> photos;
    const QList<QVariantList> rows = catalogRows(
        library, QStringLiteral("SELECT id, path, user_decision, user_stars, missing, cluster_id, phash,"
                                " (SELECT COUNT(*) FROM album_files a WHERE a.file_id = files.id) FROM files"));
    for (const QVariantList &row : rows) {
        photos.insert(row.value(0).toLongLong(), {row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(),
                                                  row.value(3).toInt(), row.value(4).toBool(), row.value(5).toString(),
                                                  row.value(6).toString(), row.value(7).toInt()});
    }
    return photos;
}

// The photo at a path; an empty row when none is there.
inline PhotoRow photoAt(const QString &library, const QString &path)
{
    for (const PhotoRow &row : photoRows(library)) {
        if (row.path == path)
            return row;
    }
    return {};
}

inline int markPhoto(const StandinProcess &engine, qint64 id, const QString &decision, int stars)
{
    return engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", decision}, {"stars", stars}}).status;
}

} // namespace standin
