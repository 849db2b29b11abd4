/*
 * Finds where a photo's picture lies and whether its collection's lock lets it be read. placeOf
 * looks up the paths and the seal afresh on each call, and read and seen hand them to PreviewCache
 * for the bytes or the decoded picture. access answers the lock question from the catalog alone,
 * without opening a picture.
 */
#include "analysis/PassPicture.h"

#include "catalog/Catalog.h"
#include "pictures/PreviewCache.h"
#include "protection/CollectionLocks.h"

#include <QDir>

namespace PassPicture {

namespace {

// Where the photo's picture is, and how it may be read now.
struct Place
{
    QString original;
    QString preview; // the preview's path; empty when it has none
    PreviewCache::Seal seal;
    // When true, the other fields keep their defaults.
    bool gone = false;
};

Place placeOf(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId)
{
    Place place;
    qint64 collection = 0;
    {
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path, collection_id FROM files WHERE id = ?"), {fileId});
        if (!row.next()) {
            place.gone = true;
            return place;
        }
        place.original = row.value(0).toString();
        const QString preview = row.value(1).toString();
        // An empty name has to stay empty: filePath would turn it into the path of the preview
        // directory itself.
        place.preview = preview.isEmpty() ? QString() : QDir(previewDir).filePath(preview);
        collection = row.value(2).toLongLong();
    }
    place.seal = CollectionLocks::sealOf(catalog, keys, collection);
    return place;
}

QString goneText(qint64 fileId)
{
    // Gone since the pass listed it: a closed collection's photos leave the catalog.
    return QStringLiteral("no photo with id %1").arg(fileId);
}

} // namespace

QByteArray read(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, QString *error)
{
    const Place place = placeOf(catalog, keys, previewDir, fileId);
    if (place.gone) {
        *error = goneText(fileId);
        return {};
    }
    return PreviewCache::readPicture(place.preview, place.original, place.seal, error);
}

Seen seen(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, const DecodeGate::Wanted &wanted)
{
    Seen seen;
    const Place place = placeOf(catalog, keys, previewDir, fileId);
    if (place.gone) {
        seen.decoded.refusal = DecodeGate::Refusal::unreadable;
        seen.decoded.reason = goneText(fileId);
        seen.leftOut = true;
        return seen;
    }
    seen.original = place.original;
    // Guarded without a key means the collection is closed. A decoding failure alone leaves this
    // false, so callers can tell an unreadable photo from a locked one.
    seen.leftOut = place.seal.guarded && !place.seal.key;
    seen.decoded = PreviewCache::decodePicture(place.preview, place.original, place.seal, wanted);
    return seen;
}

Access access(Catalog &catalog, qint64 fileId)
{
    Access access;
    const QVariant collection = catalog.scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = ?"), {fileId});
    // Sets leftOut along with gone, so a caller that tests only leftOut skips the photo too.
    if (!collection.isValid()) {
        access.gone = true;
        access.leftOut = true;
        return access;
    }
    const std::optional<CollectionLocks::Protection> lock = CollectionLocks::ofCollection(catalog, collection.toLongLong());
    // An open lock gives guarded true and leftOut false; a closed one sets both.
    access.guarded = lock.has_value();
    access.leftOut = lock && !lock->open;
    return access;
}

QString leftOutText(int count)
{
    return QStringLiteral("%1 in a locked collection left out").arg(count);
}

} // namespace PassPicture
