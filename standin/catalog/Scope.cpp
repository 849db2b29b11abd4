/*
 * Builds the SQL pieces that select a request's photos from files f, and a statement that counts
 * them. ofCollection() and ofAlbum() check the id, then hand it to the builders, which check
 * nothing themselves. One list of values serves both the photo query and the count, so the two
 * need the same placeholders in the same order.
 */
#include "catalog/Scope.h"

#include "catalog/Catalog.h"
#include "catalog/NamedTree.h"

namespace {

// The photos of the collections, from the counts the catalog keeps per collection.
QString countOfCollections()
{
    // WHERE 1 lets collectionTree() append its AND condition; COALESCE gives 0 where SUM over no
    // rows would give NULL.
    return QStringLiteral("SELECT COALESCE(SUM(c.photos), 0) FROM collection_counts c WHERE 1");
}

} // namespace

Scope Scope::all()
{
    return {QString(), QStringLiteral("1"), {}, countOfCollections()};
}

Scope Scope::collectionTree(qint64 collectionId)
{
    const QString subtree = NamedTree::collections().subtreeSql();
    return {QString(), QStringLiteral("f.collection_id IN (") + subtree + u')', {collectionId},
            countOfCollections() + QStringLiteral(" AND c.collection_id IN (") + subtree + u')'};
}

Scope Scope::album(qint64 albumId)
{
    Scope scope{QStringLiteral(" JOIN album_files af ON af.file_id = f.id AND af.album_id = ?"), QStringLiteral("1"), {albumId}, QString()};
    scope.count = QStringLiteral("SELECT COUNT(*) FROM files f") + scope.join + QStringLiteral(" WHERE ") + scope.where;
    return scope;
}

std::optional<Scope> Scope::ofCollection(Catalog &catalog, qint64 collectionId, Reply *bad)
{
    if (collectionId <= 0)
        return all();
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(catalog, collectionId)) {
        *bad = collections.notFound(collectionId);
        return std::nullopt;
    }
    return collectionTree(collectionId);
}

std::optional<Scope> Scope::ofAlbum(Catalog &catalog, qint64 albumId, Reply *bad)
{
    // Unlike in ofCollection(), no id stands for the whole library: 0 is looked up like the rest.
    const NamedTree albums = NamedTree::albums();
    if (!albums.exists(catalog, albumId)) {
        *bad = albums.notFound(albumId);
        return std::nullopt;
    }
    return album(albumId);
}
