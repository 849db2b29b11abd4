#pragma once

#include "pictures/PhotoAnalyzer.h"

class Catalog;

// Writes analysed photos into the catalog. Callers run these inside Catalog::write().
namespace PhotoRows {

// Adds a new photo; returns its id, or 0 when the statement failed.
qint64 insert(Catalog &catalog, qint64 collectionId, const PhotoAnalysis &photo);
// Replaces what was read from the file; keeps the user's decision, stars, rotation and albums.
bool update(Catalog &catalog, qint64 id, const PhotoAnalysis &photo);

} // namespace PhotoRows
