#pragma once

// Protected collections, in one word per idea:
//   lock       what protects a collection: its row in collection_locks (the password's verifier, the
//              salt of its file key, the public key its tree is sealed to), begun by a lock job and
//              removed by an unlock job. A lock covers its collection and every one below it.
//   protected  covered by a lock. The protected collection is the one the lock is on; with every
//              collection below it, it is a protected tree.
//   open       a protected collection whose password gave its key this run (LockKeys); its tree is
//              in the catalog and its pictures rest sealed with the key.
//   closed     a protected collection not open: its tree is out of the catalog (SealedCollections),
//              and its files and folders are refused under any name (ProtectedPaths). Every start
//              closes them all; a relock closes one.
//   sealed     encrypted with a lock's keys: a closed tree's record (to the public key), a preview or
//              a web-gallery copy (with the file key). What is not sealed rests in the clear.
// The texts peers and stored catalogs rely on keep their older words: "locked" in an answer or a
// collection's JSON means closed, or protected; the lock's state "locked" means its lock job ended.

#include "crypto/LockKeys.h"
#include "http/Reply.h"
#include "http/Request.h"
#include "pictures/PreviewCache.h"

#include <QFuture>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Catalog;

// The lock rule of the engine, in one place. A protected collection has a row in collection_locks
// (Argon2id verifier, key salt and the public key its closed tree is sealed to; never the password
// or key). While it is closed, its tree is not in the catalog at all (SealedCollections): what it
// held answers as if it had never been there, and what a pass read of it before the close is
// found gone when the pass asks again before it writes (isShown). While it is open, its pictures
// rest sealed with its key. Its own row stays, and is neither renamed, moved nor given children
// while closed; by real path and identity, ProtectedPaths keeps its files out of other
// collections. The requests that lock, open and close a collection are LockWorkflow's; what keeps
// the rule true on disk at a start and a stop is LockUpkeep's.
namespace CollectionLocks {

// "WITH RECURSIVE covered(id, lock_id) AS (...)": every collection of a protected tree with the
// collection whose lock covers it; binds nothing.
QString coveredCollectionsSql();

struct Protection
{
    qint64 collectionId = 0; // the protected collection (the photo's own, or one above it)
    bool open = false;
    QString state;           // "locking", "locked" or "unlocking"
};
// The lock that covers a collection or a photo, if any.
std::optional<Protection> ofCollection(Catalog &catalog, qint64 collectionId);
std::optional<Protection> ofPhoto(Catalog &catalog, qint64 fileId);
// Whether the collection, one above it or one below it is protected.
bool touchesLock(Catalog &catalog, qint64 collectionId);
// Whether the photo is shown: it is in the catalog. A pass asks again before it writes what it
// read of a photo: one whose collection closed meanwhile is gone, as one removed is.
bool isShown(Catalog &catalog, qint64 fileId);
// The ids of the list that name no photo shown now.
QSet<qint64> notShown(Catalog &catalog, const QList<qint64> &fileIds);
// Whether the collection is protected and closed.
bool isClosed(Catalog &catalog, qint64 collectionId);
// The locks that cover a collection with everything below it: the one on it or above it, and every
// one below it. Deleting the tree needs the password of each.
QList<qint64> locksOfTree(Catalog &catalog, qint64 collectionId);
// How pictures of a photo in the collection may be stored: sealed with the key of the lock that
// covers it (none while that lock is closed), in the clear when no lock does.
PreviewCache::Seal sealOf(Catalog &catalog, const LockKeys &keys, qint64 collectionId);

// 403 {"error": "This collection is locked."}
Reply lockedReply();

// The rule's answer for a route whose first path argument names a collection, before the route
// runs: 403 while that collection is closed; nothing when it is open or names none.
std::optional<Reply> refusal(Catalog &catalog, const Request &request);

// A reply made off the HTTP thread with the key of the protected collection `lockId`: given out
// only if that collection is still open once the reply is ready, judged back on the HTTP thread
// (where `httpThreadObject` lives), so that nothing of it leaves after a relock has answered.
QFuture<Reply> whileOpen(QFuture<Reply> made, std::shared_ptr<const LockKeys> keys, qint64 lockId, QObject *httpThreadObject);
// A reply made off the HTTP thread from a photo judged under no lock (`clear`, judged on the HTTP
// thread): given out as it is while no lock has begun since. Otherwise the rule is asked again back
// on the HTTP thread as it leaves: the photo's not-found when it is gone (a lock and a relock came
// while it was made, and took it out of the catalog), and 403 when a lock covers it now and the
// reply failed (its preview was sealed while it was read).
QFuture<Reply> whileClear(QFuture<Reply> made, Catalog &catalog, qint64 fileId, const PreviewCache::Seal &clear,
                          QObject *httpThreadObject);

} // namespace CollectionLocks
