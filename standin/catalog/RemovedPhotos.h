#pragma once

#include <QString>
#include <QVariantList>

class Catalog;

// The user's data of photos removed from the catalog (their files went to the Trash): the decision,
// the stars, the rotation, the EXIF edits, the captions, the album memberships, the faces with their
// persons and the photo-library reference. It waits, by the file's content hash and path, for the
// same file to be indexed again (a restore from the Trash, or a file put back by hand and
// imported), which gets all of it back. The newest `kept` removals are kept; a file removed again
// counts as its newest removal. Callers run these inside Catalog::write().
namespace RemovedPhotos {

constexpr int kept = 100000;

// Keeps the data of the photos of one bound id list (IdList::json, each id once), before their rows
// go; then the newest `cap` entries stay.
bool keep(Catalog &catalog, const QString &idList, int cap = kept);
// Gives the data kept for this file back to the photo just added as `id`.
bool giveBack(Catalog &catalog, qint64 id, const QString &contentHash, const QString &path);

// What the user deletes is not given back: the albums of the SQL id set (binding `values`), and
// the faces of a person.
bool dropAlbums(Catalog &catalog, const QString &albumIds, const QVariantList &values);
bool dropPerson(Catalog &catalog, qint64 person);
// Persons merged: the faces kept for `from` go back to `into`.
bool movePerson(Catalog &catalog, qint64 from, qint64 into);

} // namespace RemovedPhotos
