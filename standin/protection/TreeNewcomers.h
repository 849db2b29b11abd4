#pragma once

#include "protection/SealedCollections.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class Catalog;

// Photos catalogued outside a protected tree at its own paths: the folder put back while the tree
// was closed (a copy restored, a drive mounted again with new identities) and imported by an engine
// that knew it by identity only, or a collection made of its folder meanwhile. They are the tree's
// own files, never other photos: as the tree opens, one at the path of a photo of its record is
// folded into that photo, and the rest join the tree; a close takes those still outside with the
// tree instead of forgetting them as links. Run inside the open's or close's write.
namespace TreeNewcomers {

// Before the record's photos go back: each photo outside every protected tree that holds the path
// of one of them (as kept, or as the real path of it) gives the path up. The pairs, by the id of
// the record's photo. A photo of another protected tree at such a path is left as it is (the
// opening then fails on it, changing nothing).
QHash<qint64, qint64> makeRoom(Catalog &catalog, const QList<std::pair<qint64, QString>> &recordPhotos);

// Once the record is back: what the user gave each newcomer joins the photo it is, where that one
// has none of it (album places, a decision, stars, a turn, a caption, EXIF edits, a develop, faces,
// bookmarks, copies told apart), and the newcomer leaves the catalog. The newcomers' previews'
// names, for the caller to remove those that are not the photo's own.
bool fold(Catalog &catalog, const QHash<qint64, qint64> &pairs, QHash<qint64, QString> *newcomerPreviews);

// Collections outside every protected tree made of one of the tree's folders fold into the tree's
// collection of that folder (their photos, sub-collections and bookmarks move to it), and photos
// outside every protected tree whose files lie in the tree's folders join the tree's collection of
// the nearest folder above them. The photos that joined the tree.
QList<SealedCollections::Photo> adopt(Catalog &catalog, qint64 lockId);

} // namespace TreeNewcomers
