#pragma once

#include "disk/FileStamp.h"

class Catalog;

// The JPEGs an import found ending before their picture, kept in the catalog by the file's identity
// with the stamp it had then. One still being copied changes before the next import looks; one that
// looks the same again is damaged, and is named as such instead of being left for ever, whatever
// happened between the two imports (the engine restarted, another library opened). Only identities
// and stamps are kept: no name or path.
namespace UnfinishedJpegs {

// Notes the file as found unfinished with this stamp; true when it was noted so before with the same
// stamp (it did not change since: damaged, not being written). Inside a write.
bool unchangedSinceNoted(Catalog &catalog, const FileStamp &stamp);
// Whether any file is noted; a batch that finds none has nothing to forget.
bool any(Catalog &catalog);
// The file was read whole: nothing is noted for it any more. Inside a write.
void forget(Catalog &catalog, const FileStamp &stamp);

} // namespace UnfinishedJpegs
