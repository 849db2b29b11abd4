#pragma once

#include "jobs/JobControl.h"
#include "pictures/PreviewCache.h"
#include "pictures/QualityScores.h"

#include <QString>

#include <memory>

class LockKeys;

// Rates every photo of the library again from its preview after the culling checks changed: the
// technical scores, the flags and the automatic stars. A protected collection's photos are read
// through its key while it is open; those of a closed one are left out, asked photo by photo, so
// that one closed while the pass runs gets nothing written from then on. Photos whose picture
// cannot be read keep their rating.
namespace RatePass {

JobOutcome run(const QString &catalogFile, const QString &previewDir, const std::shared_ptr<const LockKeys> &keys,
               const QualityScores::Checks &checks, JobControl &control);

} // namespace RatePass
