#include "analysis/PassPicture.h"

#include "catalog/Catalog.h"
#include "pictures/PreviewCache.h"
#include "protection/CollectionLocks.h"

#include <QDir>

namespace PassPicture {

Read picture(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId)
{
    Read read;
    QString original;
    QString preview;
    qint64 collection = 0;
    {
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path, collection_id FROM files WHERE id = ?"), {fileId});
        if (!row.next()) {
            // Gone since the pass listed it: a closed collection's photos leave the catalog.
            read.error = QStringLiteral("no photo with id %1").arg(fileId);
            read.leftOut = true;
            return read;
        }
        original = row.value(0).toString();
        preview = row.value(1).toString();
        collection = row.value(2).toLongLong();
    }
    const PreviewCache::Seal seal = CollectionLocks::sealOf(catalog, keys, collection);
    read.leftOut = seal.guarded && !seal.key;
    read.bytes = PreviewCache::readPicture(preview.isEmpty() ? QString() : QDir(previewDir).filePath(preview), original, seal,
                                           &read.error);
    return read;
}

QByteArray read(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, QString *error)
{
    Read read = picture(catalog, keys, previewDir, fileId);
    *error = read.error;
    return std::move(read.bytes);
}

Access access(Catalog &catalog, qint64 fileId)
{
    Access access;
    const QVariant collection = catalog.scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = ?"), {fileId});
    if (!collection.isValid()) {
        access.gone = true;
        access.leftOut = true;
        return access;
    }
    const std::optional<CollectionLocks::Protection> lock = CollectionLocks::ofCollection(catalog, collection.toLongLong());
    access.guarded = lock.has_value();
    access.leftOut = lock && !lock->open;
    return access;
}

QString leftOutText(int count)
{
    return QStringLiteral("%1 in a locked collection left out").arg(count);
}

} // namespace PassPicture
