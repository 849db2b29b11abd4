/*
 * Builds an in-memory picture of the catalog's locks and answers from it which lock covers a path.
 * read() runs up to four queries plus the sealed path digests, and fills hashes keyed by real path
 * and by file identity; after that, covering() asks the disk but not the catalog. hides() reduces
 * its answer to yes or no. The result is a snapshot: a lock changed later shows only after another
 * read(), and comparing locksNow() texts tells when one is due.
 */
#include "protection/ProtectedPaths.h"

#include "catalog/Catalog.h"
#include "disk/RealPath.h"

#include <QFileInfo>

namespace {

// Reads three neighbouring columns starting at `first`, so a query must select collection id, open
// and state in that order.
CollectionLocks::Protection protectionAt(const QSqlQuery &row, int first)
{
    return {row.value(first).toLongLong(), row.value(first + 1).toBool(), row.value(first + 2).toString()};
}

} // namespace

ProtectedPaths ProtectedPaths::read(Catalog &catalog, Links links)
{
    ProtectedPaths paths;
    paths.m_findsUnmet = links == Links::unmetToo;
    // Ends inside the FROM clause on purpose: each query puts its own first column before it and
    // its own JOIN after it.
    const QString lockColumns = QStringLiteral("l.collection_id, l.open, l.state FROM covered g"
                                               " JOIN collection_locks l ON l.collection_id = g.lock_id");
    RealFolders real;
    QSqlQuery folders = catalog.run(CollectionLocks::coveredCollectionsSql() + QStringLiteral(" SELECT c.dir_path, ") + lockColumns
                                    + QStringLiteral(" JOIN collections c ON c.id = g.id WHERE c.dir_path <> ''"));
    while (folders.next()) {
        const QString folder = folders.value(0).toString();
        const CollectionLocks::Protection lock = protectionAt(folders, 1);
        paths.m_folders.insert(real.of(folder), lock);
        // A folder or file that is gone has no identity now: its spelling still counts.
        if (const std::optional<FileIdentity> identity = FileIdentity::of(folder))
            paths.m_folderIdentities.insert(*identity, lock);
    }
    QSqlQuery files = catalog.run(CollectionLocks::coveredCollectionsSql() + QStringLiteral(" SELECT f.path, ") + lockColumns
                                  + QStringLiteral(" JOIN files f ON f.collection_id = g.id"));
    while (files.next()) {
        const QString file = files.value(0).toString();
        const CollectionLocks::Protection lock = protectionAt(files, 1);
        paths.m_files.insert(real.ofFile(file), lock);
        if (const std::optional<FileIdentity> identity = FileIdentity::of(file))
            paths.m_fileIdentities.insert(*identity, lock);
    }
    // A closed collection's paths are sealed: its files and folders are known by the identities
    // recorded as it closed, under whatever name they are met now.
    QSqlQuery sealed = catalog.run(QStringLiteral("SELECT s.device, s.inode, s.folder, l.collection_id, l.open, l.state FROM sealed_identities s"
                                                  " JOIN collection_locks l ON l.collection_id = s.collection_id"));
    while (sealed.next()) {
        // SQLite integers are signed, so device and inode were stored as qint64; the cast back
        // restores large values, e.g. a stored -1 is 18446744073709551615 again.
        const FileIdentity identity{quint64(sealed.value(0).toLongLong()), quint64(sealed.value(1).toLongLong())};
        // Columns 0 to 2 are device, inode and the folder flag, so the lock starts at 3.
        const CollectionLocks::Protection lock = protectionAt(sealed, 3);
        (sealed.value(2).toBool() ? paths.m_folderIdentities : paths.m_fileIdentities).insert(identity, lock);
    }
    sealed.finish();
    // ... and by the paths of their folders, whatever identity is found there now.
    paths.m_sealedPaths = SealedPaths::Digests::read(catalog);
    // covering() looks at m_closedLocks only after a digest matched, so without digests the query
    // is spared.
    if (!paths.m_sealedPaths.isEmpty()) {
        QSqlQuery closed = catalog.run(QStringLiteral("SELECT collection_id, open, state FROM collection_locks WHERE open = 0"));
        while (closed.next())
            paths.m_closedLocks.insert(closed.value(0).toLongLong(), protectionAt(closed, 0));
    }
    return paths;
}

// Gives text such as "3:1,7:0" (3 open, 7 closed), empty without locks; the inner ORDER BY keeps
// equal locks giving equal text.
QString ProtectedPaths::locksNow(Catalog &catalog)
{
    return catalog
        .scalar(QStringLiteral("SELECT group_concat(collection_id || ':' || open, ',') FROM"
                               " (SELECT collection_id, open FROM collection_locks ORDER BY collection_id)"))
        .toString();
}

// Since open is false, hides() answers true for it.
CollectionLocks::Protection ProtectedPaths::unreadable()
{
    return {0, false, QStringLiteral("unreadable")};
}

// Goes from cheapest to costliest: the exact path, then identities, then the climb through the
// parent folders.
std::optional<CollectionLocks::Protection> ProtectedPaths::covering(const QString &realPath) const
{
    // With nothing protected, no path may end up as unreadable(), so this comes before any disk
    // access.
    if (isEmpty())
        return std::nullopt;
    if (const auto file = m_files.constFind(realPath); file != m_files.cend())
        return *file;
    const std::optional<QList<FileIdentity::Step>> steps = FileIdentity::upwards(realPath);
    if (!steps)
        return unreadable();
    // The file itself first, then the nearest protected folder above it, by spelling or identity.
    if (!steps->isEmpty() && steps->first().path == realPath) {
        if (const auto file = m_fileIdentities.constFind(steps->first().identity); file != m_fileIdentities.cend())
            return *file;
        // The walk behind unmetFile() is costly, so only a file with more than one name gets
        // there.
        if (m_findsUnmet && FileIdentity::hasOtherNames(realPath)) {
            if (const std::optional<CollectionLocks::Protection> unmet = unmetFile(steps->first().identity))
                return unmet;
        }
    }
    QString current = realPath;
    qsizetype step = 0;
    // `steps` may begin above realPath. If it begins at /a for /a/b/c.jpg, `step` stays 0 while
    // the first two levels are tried by path alone, and identity joins in at /a.
    for (;;) {
        if (const auto folder = m_folders.constFind(current); folder != m_folders.cend())
            return *folder;
        if (const qint64 sealed = m_sealedPaths.lockOf(current); sealed > 0)
            return m_closedLocks.value(sealed, CollectionLocks::Protection{sealed, false, QStringLiteral("locked")});
        if (step < steps->size() && steps->at(step).path == current) {
            const auto folder = m_folderIdentities.constFind(steps->at(step).identity);
            if (folder != m_folderIdentities.cend())
                return *folder;
            ++step;
        }
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, which ends the climb.
        if (parent == current || current.isEmpty())
            return std::nullopt;
        current = parent;
    }
}

std::optional<CollectionLocks::Protection> ProtectedPaths::unmetFile(const FileIdentity &identity) const
{
    // Filled once per object, from a const method: later calls reuse it, and links made after the
    // walk are not in it.
    if (!m_unmetFiles) {
        m_unmetFiles.emplace();
        for (auto folder = m_folders.cbegin(); folder != m_folders.cend(); ++folder) {
            for (const FileIdentity &file : FileIdentity::ofFilesBelow(folder.key(), FileIdentity::Files::withOtherNames))
                m_unmetFiles->insert(file, folder.value());
        }
    }
    if (const auto file = m_unmetFiles->constFind(identity); file != m_unmetFiles->cend())
        return *file;
    return std::nullopt;
}

// A path under an open lock is not hidden, nor is one without a lock.
bool ProtectedPaths::hides(const QString &realPath) const
{
    const std::optional<CollectionLocks::Protection> lock = covering(realPath);
    return lock && !lock->open;
}
