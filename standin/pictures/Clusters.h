#pragma once

class Catalog;

// Groups near-identical photos and bursts: photos whose perceptual hashes are close and whose
// looks (PictureLook) are near-identical, or shot within two seconds of each other and still alike
// (close hashes, looks of one scene). Each pair a group is joined by is so, so a group holds frames
// of one scene, however alike the hashes of pictures of little texture are. Within a cluster the
// photos are ranked by their overall score and the best one is the representative.
namespace Clusters {

bool recompute(Catalog &catalog);
// Whether a photo was added, or what groups it changed, since the groups were last made (the
// catalog marks it as the photo is written, so an import stopped before its grouping is seen).
bool stale(Catalog &catalog);

} // namespace Clusters
