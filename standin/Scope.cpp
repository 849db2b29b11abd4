#include "Scope.h"

QString Scope::subtreeSql()
{
    return QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT c.id FROM collections c JOIN sub ON c.parent_id = sub.id)"
                          " SELECT id FROM sub");
}

Scope Scope::all()
{
    return {QString(), QStringLiteral("1"), {}};
}

Scope Scope::collectionTree(qint64 collectionId)
{
    return {QString(), QStringLiteral("f.collection_id IN (") + subtreeSql() + u')', {collectionId}};
}

Scope Scope::album(qint64 albumId)
{
    return {QStringLiteral(" JOIN album_files af ON af.file_id = f.id AND af.album_id = ?"), QStringLiteral("1"), {albumId}};
}
