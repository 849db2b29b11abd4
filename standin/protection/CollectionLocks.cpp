/*
 * Answers which lock covers a collection or photo, and holds back replies that a lock has
 * overtaken. The answers come from recursive queries over the collection tree, walking up to find
 * the covering lock and down to find locks beneath. ofCollection is the base that the photo, tree
 * and sealing questions build on. Nothing is cached here, so each call sees the catalog as it is
 * at that moment; that is why the two reply wrappers ask again when the reply is ready.
 */
#include "protection/CollectionLocks.h"

#include "base/HandOff.h"
#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "http/QueryReader.h"
#include "pictures/PreviewCache.h"

#include <QSet>

namespace CollectionLocks {
namespace {

// The collection and every one above it, nearest first; binds one collection id.
const QString ancestorsSql = QStringLiteral(
    "WITH RECURSIVE up(id, parent, depth) AS (SELECT id, parent_id, 0 FROM collections WHERE id = ?"
    " UNION SELECT c.id, c.parent_id, up.depth + 1 FROM collections c JOIN up ON c.id = up.parent)");

// Steps the query to its first row, so it must be passed unread, with the columns in the order
// collection_id, open, state.
std::optional<Protection> readProtection(QSqlQuery &row)
{
    if (!row.next())
        return std::nullopt;
    return Protection{row.value(0).toLongLong(), row.value(1).toBool(), row.value(2).toString()};
}

} // namespace

// A collection under nested locks appears once per lock: with locks on 3 and its child 5,
// collection 5 yields (5,5) and (5,3). Joining on this can therefore repeat rows.
QString coveredCollectionsSql()
{
    return QStringLiteral("WITH RECURSIVE covered(id, lock_id) AS (SELECT collection_id, collection_id FROM collection_locks"
                          " UNION SELECT c.id, covered.lock_id FROM collections c JOIN covered ON c.parent_id = covered.id)");
}

std::optional<Protection> ofCollection(Catalog &catalog, qint64 collectionId)
{
    // Depth 0 is the collection itself, so the nearest lock wins: in the chain 1 > 4 > 9 with
    // locks on 1 and 4, asking for 9 returns the lock on 4.
    QSqlQuery row = catalog.run(ancestorsSql
                                    + QStringLiteral(" SELECT l.collection_id, l.open, l.state FROM collection_locks l"
                                                     " JOIN up ON up.id = l.collection_id ORDER BY up.depth LIMIT 1"),
                                {collectionId});
    return readProtection(row);
}

std::optional<Protection> ofPhoto(Catalog &catalog, qint64 fileId)
{
    const QVariant collection = catalog.scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = ?"), {fileId});
    // An unknown photo and one in no collection both come back as uncovered; a caller that must
    // tell them apart asks isShown first.
    if (!collection.isValid() || collection.isNull())
        return std::nullopt;
    return ofCollection(catalog, collection.toLongLong());
}

bool touchesLock(Catalog &catalog, qint64 collectionId)
{
    if (ofCollection(catalog, collectionId))
        return true;
    // The walk down starts from the id itself, and UNION drops ids already met.
    return catalog
        .scalar(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT c.id FROM collections c JOIN sub ON"
                               " c.parent_id = sub.id) SELECT 1 FROM collection_locks WHERE collection_id IN (SELECT id FROM sub)"),
                {collectionId})
        .isValid();
}

bool isShown(Catalog &catalog, qint64 fileId)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM files WHERE id = ?"), {fileId}).isValid();
}

QSet<qint64> notShown(Catalog &catalog, const QList<qint64> &fileIds)
{
    QSet<qint64> gone;
    // The list travels as one bound JSON array, so the statement stays the same for any number of
    // ids.
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT value FROM json_each(?) WHERE value NOT IN (SELECT id FROM files)"),
                                 {IdList::json(fileIds)});
    while (rows.next())
        gone.insert(rows.value(0).toLongLong());
    return gone;
}

// Looks only at a lock on this very collection. One that merely lies below a closed lock gives
// false here; ofCollection finds the lock above it.
bool isClosed(Catalog &catalog, qint64 collectionId)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM collection_locks WHERE collection_id = ? AND open = 0"), {collectionId}).isValid();
}

QList<qint64> locksOfTree(Catalog &catalog, qint64 collectionId)
{
    QList<qint64> locks;
    if (const std::optional<Protection> above = ofCollection(catalog, collectionId))
        locks.append(above->collectionId);
    QSqlQuery below = catalog.run(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT c.id FROM collections c"
                                                 " JOIN sub ON c.parent_id = sub.id)"
                                                 " SELECT collection_id FROM collection_locks WHERE collection_id IN"
                                                 " (SELECT id FROM sub) ORDER BY collection_id"),
                                  {collectionId});
    while (below.next()) {
        // A lock on the collection itself is found by both queries. With locks on 5 and on 8 below
        // it, asking for 5 gives 5 first, then 5 and 8, and the result is 5, 8.
        if (!locks.contains(below.value(0).toLongLong()))
            locks.append(below.value(0).toLongLong());
    }
    return locks;
}

PreviewCache::Seal sealOf(Catalog &catalog, const LockKeys &keys, qint64 collectionId)
{
    const std::optional<Protection> lock = ofCollection(catalog, collectionId);
    if (!lock)
        return {};
    // Under a closed lock the first member is still true but the key is empty. A missing key alone
    // must not be read as permission to store in the clear.
    return {true, lock->open ? keys.key(lock->collectionId) : std::nullopt};
}

Reply lockedReply()
{
    return Reply::error(QStringLiteral("This collection is locked."), 403);
}

std::optional<Reply> refusal(Catalog &catalog, const Request &request)
{
    qint64 id = 0;
    // A request without a usable id passes through, and the route answers it itself.
    if (QueryReader::pathId(request, 0, &id) && isClosed(catalog, id))
        return lockedReply();
    return std::nullopt;
}

QFuture<Reply> whileOpen(QFuture<Reply> made, std::shared_ptr<const LockKeys> keys, qint64 lockId, QObject *httpThreadObject)
{
    // Being open is judged by whether the key is still held, not by the catalog. The shared
    // pointer keeps the keys alive until the reply arrives.
    return handOff(std::move(made), httpThreadObject, [keys = std::move(keys), lockId](Reply reply) {
        return keys->key(lockId) ? std::move(reply) : lockedReply();
    });
}

QFuture<Reply> whileClear(QFuture<Reply> made, Catalog &catalog, qint64 fileId, const PreviewCache::Seal &clear,
                          QObject *httpThreadObject)
{
    // The values needed from `clear` are copied, since the reference may be gone when this runs.
    // The catalog is held by plain pointer and must outlive the future.
    return handOff(std::move(made), httpThreadObject, [catalog = &catalog, fileId, epoch = clear.epoch, judgedAt = clear.judgedAt](Reply reply) {
        if (!epoch || epoch->now() == judgedAt)
            return reply;
        // Must come before the lock is looked up: ofPhoto finds no lock for a photo that has left
        // the catalog, and the finished reply would go out.
        if (!isShown(*catalog, fileId))
            return Reply::error(QStringLiteral("no photo with id %1").arg(fileId), 404);
        const std::optional<Protection> lock = ofPhoto(*catalog, fileId);
        // Under an open lock a successful reply still goes out; a failed one becomes the locked
        // answer. Under a closed lock both are refused.
        if (lock && (!lock->open || reply.status != 200))
            return lockedReply();
        return reply;
    });
}

} // namespace CollectionLocks
