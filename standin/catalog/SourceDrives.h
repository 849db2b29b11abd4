#pragma once

#include <QString>
#include <QStringList>

class Catalog;

// The drive each imported folder was on when last imported. A folder gone as a whole may have been
// renamed or moved (its photos then follow their files) only while that drive is still there: with
// the drive away (its mount point empty, or another drive mounted there) copies elsewhere never
// take its photos.
namespace SourceDrives {

// Inside a write: notes the drive the imported folder (the source `source`) is on now.
bool note(Catalog &catalog, qint64 source, const QString &folder);
// Of the imported folders, those gone as a whole from a drive that is still there. One noted
// before drives were noted is never among them.
QStringList goneFromTheirDrive(Catalog &catalog, const QStringList &folders);

} // namespace SourceDrives
