#pragma once

#include "disk/DecodeGate.h"

#include <QByteArray>
#include <QString>

class Catalog;
class LockKeys;

// How a pass (the face scan, the descriptions, the rating, the duplicate scan, export) reads a
// photo, asked anew for every photo it comes to: its picture (the preview, else the original), or
// its original's bytes; for a protected collection's photo only while the collection is open, the
// preview through its key (opened in memory, never written anywhere). A photo whose collection is
// closed is left out: nothing of it is read, and the pass writes nothing for it.
namespace PassPicture {

// The bytes of the photo's picture: its preview, opened with the key when sealed, else its original.
// Empty with *error when the photo is gone, its collection is closed or its files can't be read.
QByteArray read(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, QString *error);

struct Seen
{
    DecodeGate::Decoded decoded; // its `reason` says why there is no picture
    bool leftOut = false;        // hidden by a closed lock now, or gone since the pass listed it
    QString original;            // the photo's file, to name it by
};
// The same picture decoded through the decode gate (the original as it is read, never whole).
Seen seen(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, const DecodeGate::Wanted &wanted);

// Whether the photo may be read now, and whether a protected collection holds it (`guarded`).
struct Access
{
    bool leftOut = false; // hidden by a closed lock now, or gone (a closed collection's photos leave the catalog)
    bool guarded = false;
    bool gone = false;    // no longer in the catalog
};
Access access(Catalog &catalog, qint64 fileId);

// The text a pass's outcome gives the photos it left out ("3 in a locked collection left out").
QString leftOutText(int count);

} // namespace PassPicture
