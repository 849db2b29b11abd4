#pragma once

#include "crypto/SecretKey.h"

#include <QList>
#include <QString>

#include <optional>

class Catalog;

// A closed collection is absent from the catalog. Closing takes its tree out the way removed photos
// leave it: its sub-collections, its photos and everything the user made of them (decisions, stars,
// rotations, captions, EXIF edits, album places and the albums that hold only its photos, faces and
// the persons known only there, duplicate marks, bookmarks, what waits for its removed photos to
// come back), and every row that touches it by what the row recorded when it was written
// (TouchedRows: imported folders, the texts of jobs, kept answers), rest in one record sealed to
// the public key of its lock, and what was derived from them (groups of similar photos, duplicate
// groups and their proposals, counts, change lists) is made again as if they had never been there.
// Opening brings all of it back with the same ids and marks; what it shares with another closed
// collection (an album, a person) waits, sealed to it, for that one's opening.
//
// In the clear stay the collection's own row (its name; its folder and source go into the seal),
// its lock, and the identities of its files and folders (sealed_identities), by which the lock rule
// refuses them under any other name while it is closed. Callers run close() and open() inside
// Catalog::write(), and rewrite the catalog's file and empty its log once it commits (Catalog::rewriteFile()).
namespace SealedCollections {

// Whether the tree of the protected collection rests sealed.
bool isSealed(Catalog &catalog, qint64 lockId);
// Whether its lock's public key can seal its tree (a damaged one never can).
bool canSeal(Catalog &catalog, qint64 lockId);

struct Photo
{
    qint64 id = 0;
    QString preview; // the preview's name; empty when it has none
};

// Seals the tree of the protected collection `lockId` and takes it out of the catalog; the lock is
// closed. A tree already sealed stays as it is. A lock made before locks had a public key keeps
// its tree aside unsealed, out of every table the routes read, until its password opens it. The
// photos it took out go to `taken`, for the caller to see to their pictures on disk; those of them
// that were catalogued outside the tree at its own paths and joined it now (TreeNewcomers) go to
// `joined` too: their pictures rest in the clear.
bool close(Catalog &catalog, qint64 lockId, QList<Photo> *taken = nullptr, QList<Photo> *joined = nullptr);

// What an opening found catalogued meanwhile at the tree's own paths (TreeNewcomers).
struct Opening
{
    int folded = 0;      // photos catalogued while it was closed that are its own now
    QList<Photo> joined; // its photos whose pictures may rest in the clear, to be sealed with its key
    QList<Photo> gone;   // the photos folded into its own: their renderings go, and their previews
                         // where those are not the photo's own
};

// Brings the tree back with the lock's file key, and opens the lock. All or nothing: every photo of
// the record is back with its id and marks (a photo catalogued meanwhile at its path is folded into
// it), or nothing changes, the seal stays, and false comes back with the reason in the catalog's
// lastError(); also when the key does not open it.
bool open(Catalog &catalog, qint64 lockId, const SecretKey &key, Opening *opening = nullptr);
// Inside the write that wrote it: a row of a table that keeps its texts while closed (TouchedRows:
// a job's outcome) that touches what a protected collection closed meanwhile took out of the
// catalog rests sealed to every closed collection, as an opening passes on what it can't give back
// yet, and reads as scrubbed until one of them opens. False when the catalog refused.
bool sealIfClosed(Catalog &catalog, const QString &table, qint64 key, bool *sealed = nullptr);

// The photos a sealed tree holds, read with the key: for the removal of their previews when the
// tree is deleted. None when the key does not open it.
std::optional<QList<Photo>> photos(Catalog &catalog, qint64 lockId, const SecretKey &key);

} // namespace SealedCollections
