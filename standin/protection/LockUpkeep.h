#pragma once

#include "crypto/LockKeys.h"
#include "crypto/SecretKey.h"
#include "protection/SealedCollections.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Catalog;
class Galleries;
class PreviewCache;

// What keeps the lock rule (CollectionLocks) true on disk when work on a protected tree was cut
// short or left things behind: its pictures left in the clear are sealed or removed, the photos
// outside it that are its files under another name leave the catalog, and every lock closes at a
// start and at a clean stop.
namespace LockUpkeep {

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

} // namespace LockUpkeep
