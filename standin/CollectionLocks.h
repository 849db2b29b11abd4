#pragma once

#include "LockKeys.h"
#include "PreviewCache.h"
#include "Reply.h"
#include "Request.h"
#include "SealedCollections.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Catalog;
class Galleries;

// The lock rule of the engine, in one place. A protected collection has a row in collection_locks
// (Argon2id verifier, key salt and the public key its closed tree is sealed to; never the password
// or key). While it is closed, its tree is not in the catalog at all (SealedCollections): what it
// held answers as if it had never been there, and what a pass read of it before the close is
// found gone when the pass asks again before it writes (isShown). While it is open, its pictures
// rest sealed with its key. Its own row stays, and is neither renamed, moved nor given children
// while closed; by real path and identity, ProtectedPaths keeps its files out of other
// collections.
namespace CollectionLocks {

// "WITH RECURSIVE guarded(id, lock_id) AS (...)": every collection of a protected tree with the
// collection whose lock covers it; binds nothing.
QString guardedCollectionsSql();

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
// The locks that guard a collection with everything below it: the one on it or above it, and every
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

// The pictures of a protected tree's photos that may rest in the clear on disk (a lock or removal
// job under way or cut short): previews and web-gallery copies not sealed yet are sealed with the
// lock's key, or go without it; renderings always go.
void sealPicturesLeftClear(qint64 lockId, const QList<SealedCollections::Photo> &photos, const std::optional<SecretKey> &key,
                           const PreviewCache &cache, const Galleries &galleries);

// After an opening that folded photos catalogued meanwhile into the tree (SealedCollections::Opening):
// the folded photos' renderings and previews of their own go, and with the key, the pictures of the
// tree's photos that rest in the clear are sealed, also their copies in the web galleries.
void seeToFoldedPictures(qint64 lockId, const SealedCollections::Opening &opening, const std::optional<SecretKey> &key,
                         const PreviewCache &cache, const Galleries &galleries);

// The photos outside the lock's tree that are its files under another name (LinkedPhotos) leave
// the catalog, and their copies in the web galleries are sealed with the key, or go without it.
// At a lock's start, and at every close: a file put in the folder while it was closed, then linked
// and catalogued elsewhere, is the tree's own once it has been opened. Empty, or what failed.
QString forgetLinkedPhotos(Catalog &catalog, qint64 lockId, const PreviewCache &cache, const Galleries &galleries,
                           const std::optional<SecretKey> &key);

// At engine start: every lock closes, and a lock or unlock job that a stop cut short is brought to
// its end as far as it can be without the password: no plaintext preview or rendering of a
// protected collection stays on disk (a preview not yet sealed is removed; renderings always are).
// The same holds for their copies in the web galleries. Empty, or what kept a tree in the catalog
// in the clear or its older pages in the catalog's log: then nothing may be served.
QString startUp(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries);

// At a clean stop, once no job or request runs: every protected collection still open closes, so
// that the catalog left on disk holds none of it in the clear until the next start. The pictures
// of a lock or unlock job the stop cut short are sealed with the key first: once the tree is
// sealed, the next start no longer knows its photos. What could not be done, each naming the
// collection and the reason (a full disk): the next start closes it, before it serves.
QStringList closeAtStop(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries, const LockKeys &keys);

} // namespace CollectionLocks
