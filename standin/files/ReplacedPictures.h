#pragma once

#include <QString>
#include <QtGlobal>

class Catalog;
class PreviewCache;
struct PhotoAnalysis;

// A file met again at a photo's path that holds another picture altogether (a card formatted in the
// camera and shot again under the same names) is a new photo: the old one keeps its marks with its
// picture, missing at a path of its own until its content is met again (MovedFiles::takeOver
// follows it wherever that is). An edit of the same picture (other metadata, a crop, another
// tone) is no other picture: its photo reads the file again, as it always has.
//
// Another picture is told by its capture time where both files have one (a crop or a tone keeps
// it; a picture that looks the same at another time is the same one, retimed), else by its look: no
// part of the old picture, whatever its tone, is like the new one (PictureLook::mayBeCropOf). A
// photo read before looks were kept, or one of a protected collection, reads the file again.
namespace ReplacedPictures {

// Inside a write: whether the file read for the photo holds another picture than the photo's.
bool holdsAnother(Catalog &catalog, qint64 photo, const PhotoAnalysis &read);

// Inside a write: the photo leaves its path for one of its own that names no file, marked missing,
// and keeps its preview under a name that goes with that path (copied before the file's new
// preview takes the old name, and put back should the write be undone). False when the catalog
// refused.
bool displace(Catalog &catalog, const PreviewCache &cache, qint64 photo);

// Whether a photo's path is one a displaced photo was given.
bool displaced(const QString &path);

} // namespace ReplacedPictures
