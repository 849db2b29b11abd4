#pragma once

#include <QString>

class Catalog;

// The user's data of photos removed from the catalog (their files went to the Trash): the decision,
// the stars, the rotation, the EXIF edits, the captions, the album memberships, the faces with their
// persons' names and the photo-library reference. It waits, by the file's content hash and path,
// for the same file to be indexed again (a restore from the Trash, or a file put back by hand and
// imported), which gets all of it back. The newest `kept` removals are kept. Callers run these
// inside Catalog::write().
namespace RemovedPhotos {

constexpr int kept = 100000;

// Keeps the data of the photos of one bound id list (IdList::json), before their rows go.
bool keep(Catalog &catalog, const QString &idList);
// Keeps their data, then removes the photos of the list from the catalog with their album places,
// duplicate rows and bookmarks. Their previews and renderings are the caller's to remove
// (PreviewCache::removePhoto) once the write is done.
bool forget(Catalog &catalog, const QString &idList);
// Gives the data kept for this file back to the photo just added as `id`.
bool giveBack(Catalog &catalog, qint64 id, const QString &contentHash, const QString &path);

} // namespace RemovedPhotos
