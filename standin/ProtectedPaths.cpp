/*
 * Builds a snapshot of the folders and files under a lock, then answers by path which lock
 * applies. read resolves the stored paths to real ones once; covering and hides expect a real path
 * and don't touch the catalog. The snapshot doesn't follow later changes, so a holder can compare
 * locksNow with the text it kept.
 */
#include "ProtectedPaths.h"

#include "Catalog.h"
#include "RealPath.h"

#include <algorithm>

namespace {

CollectionLocks::Protection protectionAt(const QSqlQuery &row, int first)
{
    // Expects collection id, open and state side by side from column first, the order of
    // lockColumns.
    return {row.value(first).toLongLong(), row.value(first + 1).toBool(), row.value(first + 2).toString()};
}

} // namespace

ProtectedPaths ProtectedPaths::read(Catalog &catalog)
{
    ProtectedPaths paths;
    const QString lockColumns = QStringLiteral("l.collection_id, l.open, l.state FROM guarded g"
                                               " JOIN collection_locks l ON l.collection_id = g.lock_id");
    RealFolders real;
    QSqlQuery folders = catalog.run(CollectionLocks::guardedCollectionsSql() + QStringLiteral(" SELECT c.dir_path, ") + lockColumns
                                    + QStringLiteral(" JOIN collections c ON c.id = g.id WHERE c.dir_path <> ''"));
    while (folders.next())
        paths.m_folders.append({real.of(folders.value(0).toString()), protectionAt(folders, 1)});
    // Of two folders that both contain a path, the longer one is deeper. With "/a" and "/a/b"
    // locked, "/a/b/x" must meet "/a/b" first.
    std::sort(paths.m_folders.begin(), paths.m_folders.end(),
              [](const Folder &a, const Folder &b) { return a.path.size() > b.path.size(); });
    QSqlQuery files = catalog.run(CollectionLocks::guardedCollectionsSql() + QStringLiteral(" SELECT f.path, ") + lockColumns
                                  + QStringLiteral(" JOIN files f ON f.collection_id = g.id"));
    while (files.next())
        paths.m_files.insert(real.ofFile(files.value(0).toString()), protectionAt(files, 1));
    return paths;
}

QString ProtectedPaths::locksNow(Catalog &catalog)
{
    // Sorted by id so that equal states give equal text, such as "3:0,7:1".
    return catalog
        .scalar(QStringLiteral("SELECT group_concat(collection_id || ':' || open, ',') FROM"
                               " (SELECT collection_id, open FROM collection_locks ORDER BY collection_id)"))
        .toString();
}

std::optional<CollectionLocks::Protection> ProtectedPaths::covering(const QString &realPath) const
{
    // A photo's own entry goes before any folder, so its collection's lock decides even inside
    // another locked folder.
    if (const auto file = m_files.constFind(realPath); file != m_files.cend())
        return *file;
    for (const Folder &folder : m_folders) {
        if (RealPath::isWithin(realPath, folder.path))
            return folder.lock;
    }
    return std::nullopt;
}

bool ProtectedPaths::hides(const QString &realPath) const
{
    const std::optional<CollectionLocks::Protection> lock = covering(realPath);
    return lock && !lock->open;
}
