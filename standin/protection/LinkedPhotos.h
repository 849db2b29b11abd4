#pragma once

#include <QList>
#include <QString>

class Catalog;
class PreviewCache;

// Photos of the catalog that are a protected tree's files under another name: a hard link, a
// symlink or a bind mount of one, catalogued outside the tree before the lock began. An import now
// leaves such a file out; when a lock begins, those met before leave the catalog as a photo
// removed from disk does, with their previews and renderings, which show the protected picture.
namespace LinkedPhotos {

struct Photo
{
    qint64 id = 0;
    QString preview; // the preview's name; empty when it has none
};

// The photos outside every protected tree whose file is one of the lock's tree: a file of its
// photos, or one lying below a folder its collections were made from. One stat per photo outside,
// and one per file of the tree, on disk and in the catalog.
QList<Photo> of(Catalog &catalog, qint64 lockId);
// Removes them from the catalog (their data waits, as a deleted photo's does, for the file to be
// indexed again), then their previews and renderings. False when the catalog could not be written.
bool forget(Catalog &catalog, const PreviewCache &cache, const QList<Photo> &photos);

} // namespace LinkedPhotos
