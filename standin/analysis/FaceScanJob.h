#pragma once

#include "jobs/JobControl.h"

#include <QList>
#include <QString>

#include <memory>

class LockKeys;

// The engine's own face scan: finds faces in photos with the platform's detector, groups them and
// stores them as the face import does.
namespace FaceScanJob {

// The text every failed face job ends with when the engine cannot detect faces.
QString notBuiltIn();
// Cascades found, and the test switch KORIMBEL_STANDIN_NO_FACES unset.
bool canRun();
// The photos of fileIds (every photo not scanned yet when empty). A protected collection's photos
// are read through its key while it is open (opened in memory); a photo without a preview is read
// from its original, reduced as the preview would be. A photo whose picture can't be read keeps the
// faces it had, stays unscanned and is named in the outcome ("2 photos could not be read").
JobOutcome run(const QString &catalogFile, const QString &previewDir, const std::shared_ptr<const LockKeys> &keys,
               const QList<qint64> &fileIds, JobControl &control);

} // namespace FaceScanJob
