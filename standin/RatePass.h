#pragma once

#include "JobControl.h"
#include "PreviewCache.h"
#include "QualityScores.h"

#include <QString>

// Rates every photo of the library again from its preview after the culling checks changed: the
// technical scores, the flags and the automatic stars. Photos whose preview cannot be read (a
// protected collection's sealed previews, a missing file) keep their rating.
namespace RatePass {

JobOutcome run(const QString &catalogFile, const PreviewCache &cache, const QualityScores::Checks &checks,
               JobControl &control);

} // namespace RatePass
