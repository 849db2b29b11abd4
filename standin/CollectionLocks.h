#pragma once

#include "LockKeys.h"
#include "PreviewCache.h"
#include "Reply.h"
#include "Request.h"

#include <QFuture>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Catalog;
class Galleries;

// The lock rule of the engine, in one place. A protected collection has a row in collection_locks
// (Argon2id verifier and key salt, never the password or key) and hides its photos, and those of
// every collection below it, while it is closed: what they hold (photos, their faces, album places,
// bookmarks, duplicate choices, gallery copies) is neither shown nor changed. Every route that reads
// or writes such things asks this rule first: by id here, by real path through ProtectedPaths.
namespace CollectionLocks {

// SQL naming the ids of every collection whose photos are hidden now; binds nothing.
QString closedCollectionsSql();
// A condition on "files f" that holds for the photos not hidden by a closed lock; binds nothing.
QString visibleFilesCondition();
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
// Whether the photo is hidden by a closed lock.
bool isHidden(Catalog &catalog, qint64 fileId);
// Every photo hidden by a closed lock now.
QSet<qint64> hiddenPhotos(Catalog &catalog);
// Whether any photo of the bound id list (IdList::json) is.
bool anyHidden(Catalog &catalog, const QString &idList);
// Whether the collection is closed or lies below a closed one.
bool isClosed(Catalog &catalog, qint64 collectionId);
// Whether the person is hidden: it has faces, and every one lies on a hidden photo.
bool isPersonHidden(Catalog &catalog, qint64 personId);
// The ids of the list whose photos are shown, in order; ids of no photo are kept.
QList<qint64> shownOnly(Catalog &catalog, const QList<qint64> &fileIds);
// The locks that guard a collection with everything below it: the one on it or above it, and every
// one below it. Deleting the tree needs the password of each.
QList<qint64> locksOfTree(Catalog &catalog, qint64 collectionId);
// How pictures of a photo in the collection may be stored: sealed with the key of the lock that
// covers it (none while that lock is closed), in the clear when no lock does.
PreviewCache::Seal sealOf(Catalog &catalog, const LockKeys &keys, qint64 collectionId);

// 403 {"error": "This collection is locked."}
Reply lockedReply();

// What the first path argument of a route names.
enum class Subject { photo, collection, person };
// The rule's answer for what a route's path names, before the route runs: 403 while a closed lock
// hides it; nothing when it is shown, or when the path names nothing (the route answers that).
std::optional<Reply> refusal(Catalog &catalog, Subject subject, const Request &request);

// A reply made off the HTTP thread with the key of the protected collection `lockId`: given out
// only if that collection is still open once the reply is ready, judged back on the HTTP thread
// (where `httpThreadObject` lives), so that nothing of it leaves after a relock has answered.
QFuture<Reply> whileOpen(QFuture<Reply> made, std::shared_ptr<const LockKeys> keys, qint64 lockId, QObject *httpThreadObject);
// A reply made off the HTTP thread from a photo judged under no lock (`clear`, judged on the HTTP
// thread): given out as it is while no lock has begun since. Otherwise the rule is asked again back
// on the HTTP thread as it leaves: 403 when a closed lock hides the photo now (a lock and a relock
// came while it was made), and when a lock covers it now and the reply failed (its preview was
// sealed while it was read).
QFuture<Reply> whileClear(QFuture<Reply> made, Catalog &catalog, qint64 fileId, const PreviewCache::Seal &clear,
                          QObject *httpThreadObject);

// At engine start: every lock closes, and a lock or unlock job that a stop cut short is brought to
// its end as far as it can be without the password: no plaintext preview or rendering of a
// protected collection stays on disk (a preview not yet sealed is removed; renderings always are).
// The same holds for their copies in the web galleries.
void startUp(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries);

} // namespace CollectionLocks
