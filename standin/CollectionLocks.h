#pragma once

#include "LockKeys.h"
#include "PreviewCache.h"
#include "Reply.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class Catalog;
class Galleries;

// What the catalog knows of collection locks: a protected collection has a row in collection_locks
// (Argon2id verifier and key salt, never the password or key) and hides its photos, and those of
// every collection below it, while it is closed.
namespace CollectionLocks {

// SQL naming the ids of every collection whose photos are hidden now; binds nothing.
QString closedCollectionsSql();
// A condition on "files f" that holds for the photos not hidden by a closed lock; binds nothing.
QString visibleFilesCondition();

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
// Whether any photo of the bound id list (IdList::json) is.
bool anyHidden(Catalog &catalog, const QString &idList);
// Whether the collection is closed or lies below a closed one.
bool isClosed(Catalog &catalog, qint64 collectionId);
// How pictures of a photo in the collection may be stored: sealed with the key of the lock that
// covers it (none while that lock is closed), in the clear when no lock does.
PreviewCache::Seal sealOf(Catalog &catalog, const LockKeys &keys, qint64 collectionId);

// 403 {"error": "This collection is locked."}
Reply lockedReply();

// A reply made off the HTTP thread with the key of the protected collection `lockId`: given out
// only if that collection is still open once the reply is ready, judged back on the HTTP thread
// (where `httpThreadObject` lives), so that nothing of it leaves after a relock has answered.
QFuture<Reply> whileOpen(QFuture<Reply> made, std::shared_ptr<const LockKeys> keys, qint64 lockId, QObject *httpThreadObject);

// At engine start: every lock closes, and a lock or unlock job that a stop cut short is brought to
// its end as far as it can be without the password: no plaintext preview or rendering of a
// protected collection stays on disk (a preview not yet sealed is removed; renderings always are).
// The same holds for their copies in the web galleries.
void startUp(Catalog &catalog, const PreviewCache &cache, const Galleries &galleries);

} // namespace CollectionLocks
