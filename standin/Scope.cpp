/*
 * Builds the SQL pieces that pick a request's photos: a join, a condition, the bound ids and a
 * count query. ofCollection and ofAlbum check the id against the catalog and ask whether a
 * collection is closed, then use the same builders as the plain forms, which have no catalog to
 * ask and so carry the full visibility condition.
 */
#include "Scope.h"

#include "Catalog.h"
#include "CollectionLocks.h"
#include "NamedTree.h"

namespace {

// The photos of the collections shown, from the counts the catalog keeps per collection.
QString countOfShownCollections()
{
    // SUM over no rows is NULL, so COALESCE makes an empty result 0.
    return QStringLiteral("SELECT COALESCE(SUM(c.photos), 0) FROM collection_counts c WHERE c.collection_id NOT IN (")
           + CollectionLocks::closedCollectionsSql() + u')';
}

// The test that withholds the photos of closed collections; none is needed while no collection is
// closed, which spares every photo of a large scope a lookup.
QString shownCondition(Catalog &catalog)
{
    const bool anyClosed = catalog.scalar(QStringLiteral("SELECT 1 FROM collection_locks WHERE open = 0 LIMIT 1")).isValid();
    return anyClosed ? CollectionLocks::visibleFilesCondition() : QStringLiteral("1");
}

Scope allShown(const QString &shown)
{
    return {QString(), shown, {}, countOfShownCollections()};
}

Scope treeShown(const QString &shown, qint64 collectionId)
{
    const QString subtree = NamedTree::collections().subtreeSql();
    // The condition and the count each hold the subtree text once, so the single id in values
    // serves either one.
    return {QString(), shown + QStringLiteral(" AND f.collection_id IN (") + subtree + u')', {collectionId},
            countOfShownCollections() + QStringLiteral(" AND c.collection_id IN (") + subtree + u')'};
}

Scope albumShown(const QString &shown, qint64 albumId)
{
    Scope scope{QStringLiteral(" JOIN album_files af ON af.file_id = f.id AND af.album_id = ?"), shown, {albumId}, QString()};
    // Counted from the files themselves, since the kept counts are per collection, not per album.
    scope.count = QStringLiteral("SELECT COUNT(*) FROM files f") + scope.join + QStringLiteral(" WHERE ") + scope.where;
    return scope;
}

} // namespace

Scope Scope::all()
{
    return allShown(CollectionLocks::visibleFilesCondition());
}

Scope Scope::collectionTree(qint64 collectionId)
{
    return treeShown(CollectionLocks::visibleFilesCondition(), collectionId);
}

Scope Scope::album(qint64 albumId)
{
    return albumShown(CollectionLocks::visibleFilesCondition(), albumId);
}

std::optional<Scope> Scope::ofCollection(Catalog &catalog, qint64 collectionId, Reply *bad)
{
    // Zero or a negative id means the whole library and skips the existence check; ofAlbum has no
    // such case.
    if (collectionId <= 0)
        return allShown(shownCondition(catalog));
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(catalog, collectionId)) {
        *bad = collections.notFound(collectionId);
        // bad is written only on this path, so it means something only when the result is empty.
        return std::nullopt;
    }
    return treeShown(shownCondition(catalog), collectionId);
}

std::optional<Scope> Scope::ofAlbum(Catalog &catalog, qint64 albumId, Reply *bad)
{
    const NamedTree albums = NamedTree::albums();
    if (!albums.exists(catalog, albumId)) {
        *bad = albums.notFound(albumId);
        return std::nullopt;
    }
    return albumShown(shownCondition(catalog), albumId);
}
