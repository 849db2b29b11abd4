/*
 * Looks up a photo's preview name, original path and collection in the catalog, gets the seal for
 * that collection, and lets PreviewCache read the picture with it.
 */
#include "PassPicture.h"

#include "Catalog.h"
#include "CollectionLocks.h"
#include "PreviewCache.h"

#include <QDir>

namespace PassPicture {

QByteArray read(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, QString *error)
{
    QString original;
    QString preview;
    qint64 collection = 0;
    {
        // The block ends the query before sealOf uses the catalog again.
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path, collection_id FROM files WHERE id = ?"), {fileId});
        if (!row.next()) {
            *error = QStringLiteral("no photo with id %1").arg(fileId);
            return {};
        }
        original = row.value(0).toString();
        preview = row.value(1).toString();
        collection = row.value(2).toLongLong();
    }
    const PreviewCache::Seal seal = CollectionLocks::sealOf(catalog, keys, collection);
    // An empty cache_path is passed on as an empty path; joined to previewDir it would name the
    // folder itself.
    return PreviewCache::readPicture(preview.isEmpty() ? QString() : QDir(previewDir).filePath(preview), original, seal, error);
}

} // namespace PassPicture
