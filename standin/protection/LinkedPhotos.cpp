#include "protection/LinkedPhotos.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/LeavingPhotos.h"
#include "catalog/NamedTree.h"
#include "disk/FileIdentity.h"
#include "disk/RealPath.h"
#include "pictures/PreviewCache.h"
#include "protection/CollectionLocks.h"
#include "protection/SealedCollections.h"

#include <QDir>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace LinkedPhotos {
namespace {

// The identities of the tree's files: its photos, and every file below its folders, catalogued or
// not (a link may have been made to one that no import has met yet).
QSet<FileIdentity> identitiesOfTree(Catalog &catalog, qint64 lockId)
{
    QSet<FileIdentity> identities;
    // A closed tree is known by the identities recorded as it closed.
    if (SealedCollections::isSealed(catalog, lockId)) {
        QSqlQuery sealed = catalog.run(QStringLiteral("SELECT device, inode FROM sealed_identities WHERE collection_id = ? AND folder = 0"),
                                       {lockId});
        while (sealed.next())
            identities.insert({quint64(sealed.value(0).toLongLong()), quint64(sealed.value(1).toLongLong())});
        return identities;
    }
    const QString tree = NamedTree::collections().subtreeSql();
    QSqlQuery files = catalog.run(QStringLiteral("SELECT path FROM files WHERE collection_id IN (") + tree + u')', {lockId});
    while (files.next()) {
        if (const std::optional<FileIdentity> identity = FileIdentity::of(files.value(0).toString()))
            identities.insert(*identity);
    }
    QSet<QString> folders;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT dir_path FROM collections WHERE dir_path <> '' AND id IN (") + tree + u')',
                                 {lockId});
    while (rows.next())
        folders.insert(QDir::cleanPath(rows.value(0).toString()));
    for (const QString &folder : std::as_const(folders)) {
        for (const FileIdentity &file : FileIdentity::ofFilesBelow(folder, FileIdentity::Files::all))
            identities.insert(file);
    }
    return identities;
}

// The open tree's own paths: a photo kept under one of them is one of its files, never a link to
// one. By the path as kept: a link is a photo of it under another spelling. (A close takes such
// photos into the tree before it is sealed: none is left outside a sealed one.)
class OwnPaths
{
public:
    OwnPaths(Catalog &catalog, qint64 lockId)
    {
        if (SealedCollections::isSealed(catalog, lockId))
            return;
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT dir_path FROM collections WHERE dir_path <> '' AND id IN (")
                                         + NamedTree::collections().subtreeSql() + u')',
                                     {lockId});
        while (rows.next())
            m_folders << QDir::cleanPath(rows.value(0).toString());
    }

    bool holds(const QString &path) const
    {
        return std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const QString &folder) { return RealPath::isWithin(path, folder); });
    }

private:
    QStringList m_folders;
};

} // namespace

QList<Photo> of(Catalog &catalog, qint64 lockId)
{
    QList<Photo> linked;
    const QSet<FileIdentity> tree = identitiesOfTree(catalog, lockId);
    if (tree.isEmpty())
        return linked;
    const OwnPaths own(catalog, lockId);
    // Photos of another protected tree are that lock's own: nothing of them changes here.
    QSqlQuery outside = catalog.run(CollectionLocks::coveredCollectionsSql()
                                    + QStringLiteral(" SELECT id, path, cache_path FROM files WHERE collection_id IS NULL"
                                                     " OR collection_id NOT IN (SELECT id FROM covered) ORDER BY id"));
    while (outside.next()) {
        const QString path = outside.value(1).toString();
        const std::optional<FileIdentity> identity = FileIdentity::of(path);
        if (identity && tree.contains(*identity) && !own.holds(path))
            linked.append({outside.value(0).toLongLong(), outside.value(2).toString()});
    }
    return linked;
}

bool forget(Catalog &catalog, const PreviewCache &cache, const QList<Photo> &photos)
{
    if (photos.isEmpty())
        return true;
    QList<qint64> ids;
    for (const Photo &photo : photos)
        ids.append(photo.id);
    const QString idList = IdList::json(ids);
    if (!catalog.write([&] { return LeavingPhotos::forget(catalog, idList); }))
        return false;
    QStringList previews;
    for (const Photo &photo : photos)
        previews.append(photo.preview);
    cache.removePhotos(ids, previews);
    return true;
}

} // namespace LinkedPhotos
