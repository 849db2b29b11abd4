#include "Scope.h"

#include "CollectionLocks.h"
#include "NamedTree.h"

Scope Scope::all()
{
    return {QString(), CollectionLocks::visibleFilesCondition(), {}};
}

Scope Scope::collectionTree(qint64 collectionId)
{
    return {QString(),
            CollectionLocks::visibleFilesCondition() + QStringLiteral(" AND f.collection_id IN (")
                + NamedTree::collections().subtreeSql() + u')',
            {collectionId}};
}

Scope Scope::album(qint64 albumId)
{
    return {QStringLiteral(" JOIN album_files af ON af.file_id = f.id AND af.album_id = ?"),
            CollectionLocks::visibleFilesCondition(), {albumId}};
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
    const NamedTree albums = NamedTree::albums();
    if (!albums.exists(catalog, albumId)) {
        *bad = albums.notFound(albumId);
        return std::nullopt;
    }
    return album(albumId);
}
