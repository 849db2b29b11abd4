#pragma once

#include "catalog/PhotoMarks.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class Catalog;

// The user's word on a picture, which follows the picture rather than a file: the decision, stars,
// turn, applied edits, EXIF edits and album places of a photo (PhotoMarks describes them; a
// photo-library reference and a caption stay with their photo). When the only copies of a picture
// left on disk are unmarked and the marked one's file is gone, the marks go to a copy on disk, never
// the other way round. Callers run these inside Catalog::write().
namespace PictureMarks {

// The photo's own marks that stay with its picture (all but its source reference and caption).
QList<PhotoMarks::Mark> following();
// Whether the photo holds any of them, as SQL on the photo `alias` of "files".
QString anySql(const QString &alias);
bool any(Catalog &catalog, qint64 photo);
// Hands the photo's marks to another photo that holds none, and clears them on the photo.
bool handOver(Catalog &catalog, qint64 from, qint64 to);

} // namespace PictureMarks
