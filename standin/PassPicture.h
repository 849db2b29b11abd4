#pragma once

#include <QByteArray>
#include <QString>

class Catalog;
class LockKeys;

// The picture of one photo as a pass (the face scan, the descriptions) reads it, asked when it is
// read: its preview, else its original; for a protected collection's photo only while the
// collection is open, through its key (opened in memory, never written anywhere).
namespace PassPicture {

// Empty with *error when the photo is gone, its collection is closed or its files can't be read.
QByteArray read(Catalog &catalog, const LockKeys &keys, const QString &previewDir, qint64 fileId, QString *error);

} // namespace PassPicture
