#include "protection/LockUpkeep.h"

#include "catalog/Catalog.h"
#include "catalog/NamedTree.h"
#include "crypto/LockCrypto.h"
#include "pictures/Galleries.h"
#include "pictures/PreviewCache.h"
#include "protection/LinkedPhotos.h"

#include <QFile>
#include <QSet>

namespace LockUpkeep {

void sealPicturesLeftClear(qint64 lockId, const QList<SealedCollections::Photo> &photos, const std::optional<SecretKey> &key,
                           const PreviewCache &cache, const Galleries &galleries)
{
    QSet<qint64> ids;
    for (const SealedCollections::Photo &photo : photos)
        ids.insert(photo.id);
    QStringList failures;
    if (key && !ids.isEmpty())
        galleries.sealCopies(ids, lockId, *key, &failures);
    if ((!key || !failures.isEmpty()) && !ids.isEmpty())
        galleries.withdrawCopies(ids, lockId);
    for (const SealedCollections::Photo &photo : photos) {
        cache.removeThumbnails(photo.id);
        if (photo.preview.isEmpty())
            continue;
        const QString path = cache.previewPath(photo.preview);
        QFile preview(path);
        if (!preview.open(QIODevice::ReadOnly))
            continue;
        const bool sealed = LockCrypto::isSealed(preview.read(64));
        preview.close();
        QString error;
        if (!sealed && !(key && LockCrypto::sealFile(path, *key, &error)))
            QFile::remove(path);
    }
}

void seeToFoldedPictures(qint64 lockId, const SealedCollections::Opening &opening, const std::optional<SecretKey> &key,
                         const PreviewCache &cache, const Galleries &galleries)
{
    QList<qint64> goneIds;
    QStringList gonePreviews;
    QList<SealedCollections::Photo> clear = opening.joined;
    for (const SealedCollections::Photo &photo : opening.gone) {
        goneIds.append(photo.id);
        gonePreviews.append(photo.preview);
        clear.append({photo.id, QString()});
    }
    if (key)
        sealPicturesLeftClear(lockId, clear, key, cache, galleries);
    cache.removePhotos(goneIds, gonePreviews);
}

QString forgetLinkedPhotos(Catalog &catalog, qint64 lockId, const PreviewCache &cache, const Galleries &galleries,
                           const std::optional<SecretKey> &key)
{
    const QList<LinkedPhotos::Photo> linked = LinkedPhotos::of(catalog, lockId);
    if (!LinkedPhotos::forget(catalog, cache, linked))
        return QStringLiteral("The links to the collection's photos could not be removed: %1").arg(catalog.lastError());
    QSet<qint64> ids;
    for (const LinkedPhotos::Photo &photo : linked)
        ids.insert(photo.id);
    if (ids.isEmpty())
        return {};
    QStringList failures;
    if (key)
        galleries.sealCopies(ids, lockId, *key, &failures);
    else
        galleries.withdrawCopies(ids, lockId);
    return failures.isEmpty() ? QString() : failures.first();
}

namespace {

QString nameOf(Catalog &catalog, qint64 collectionId)
{
    return catalog.scalar(QStringLiteral("SELECT name FROM collections WHERE id = ?"), {collectionId}).toString();
}

QString closeFailure(Catalog &catalog, qint64 lock, const QString &reason)
{
    return QStringLiteral("the protected collection \u201C%1\u201D (%2) could not be closed: %3")
        .arg(nameOf(catalog, lock), QString::number(lock), reason);
}

} // namespace

QString startUp(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries)
{
    // A lock job cut short may not have met the links to its files outside the tree yet.
    QList<qint64> locking;
    QSqlQuery begun = catalog.run(QStringLiteral("SELECT collection_id FROM collection_locks WHERE state = 'locking'"));
    while (begun.next())
        locking.append(begun.value(0).toLongLong());
    begun.finish();
    for (const qint64 lock : std::as_const(locking))
        forgetLinkedPhotos(catalog, lock, cache, galleries, std::nullopt);
    // Every lock closes: a tree the engine left open when it stopped is sealed now.
    QList<qint64> locks;
    QSqlQuery all = catalog.run(QStringLiteral("SELECT collection_id FROM collection_locks ORDER BY collection_id"));
    while (all.next())
        locks.append(all.value(0).toLongLong());
    all.finish();
    QString failure;
    for (const qint64 lock : std::as_const(locks)) {
        QList<SealedCollections::Photo> taken;
        if (!catalog.write([&] { return SealedCollections::close(catalog, lock, &taken); })) {
            // A tree left in the catalog must not be served as if it were closed, unless no start
            // could ever seal it (its key is damaged): the rest of the library is served then.
            const QString reason = catalog.lastError();
            if (failure.isEmpty() && !SealedCollections::isSealed(catalog, lock) && SealedCollections::canSeal(catalog, lock))
                failure = closeFailure(catalog, lock, reason);
            continue;
        }
        // Without the password a plaintext preview can't be sealed now: it goes, and the photo is
        // shown from its original once the collection is opened again.
        sealPicturesLeftClear(lock, taken, std::nullopt, cache, galleries);
        forgetLinkedPhotos(catalog, lock, cache, galleries, std::nullopt);
    }
    // An unlocking job cut short leaves some previews open and some sealed: it stays protected
    // (the plaintext ones just went) and can be removed again with its password.
    catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE collection_locks SET state = 'locked'"));
        return catalog.ok();
    });
    // A stop that could not empty the log after its close left older pages of a tree in it, and a
    // close leaves copies of what it took in the pages it rebalanced: the file is written anew.
    const bool emptied = locks.isEmpty() ? catalog.truncateLog() : catalog.rewriteFile();
    if (!emptied && failure.isEmpty() && !locks.isEmpty())
        failure = QStringLiteral("the catalog's log could not be emptied: %1").arg(catalog.lastError());
    return failure;
}

QStringList closeAtStop(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries, const LockKeys &keys)
{
    QList<std::pair<qint64, QString>> open;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT collection_id, state FROM collection_locks WHERE open <> 0 ORDER BY collection_id"));
    while (rows.next())
        open.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    rows.finish();
    QStringList failures;
    for (const auto &[lock, state] : std::as_const(open)) {
        // A lock whose job ended has every picture sealed already.
        if (state != u"locked") {
            QList<SealedCollections::Photo> photos;
            QSqlQuery tree = catalog.run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN (")
                                             + NamedTree::collections().subtreeSql() + u')',
                                         {lock});
            while (tree.next())
                photos.append({tree.value(0).toLongLong(), tree.value(1).toString()});
            tree.finish();
            sealPicturesLeftClear(lock, photos, keys.key(lock), cache, galleries);
        }
        QList<SealedCollections::Photo> joined;
        if (!catalog.write([&] { return SealedCollections::close(catalog, lock, nullptr, &joined); })) {
            failures << closeFailure(catalog, lock, catalog.lastError());
            continue;
        }
        sealPicturesLeftClear(lock, joined, keys.key(lock), cache, galleries);
        if (const QString linksFailed = forgetLinkedPhotos(catalog, lock, cache, galleries, keys.key(lock)); !linksFailed.isEmpty())
            failures << QStringLiteral("the protected collection \u201C%1\u201D (%2) is closed, but %3")
                            .arg(nameOf(catalog, lock), QString::number(lock), linksFailed);
    }
    if (!open.isEmpty() && !catalog.rewriteFile())
        failures << QStringLiteral("the catalog's log could not be emptied after the protected collections closed: %1").arg(catalog.lastError());
    return failures;
}

} // namespace LockUpkeep
