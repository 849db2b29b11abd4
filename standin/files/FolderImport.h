#pragma once

#include "jobs/JobControl.h"
#include "pictures/PreviewCache.h"
#include "pictures/QualityScores.h"
#include "protection/CollectionLocks.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThreadPool;

// The import job: walks a folder, turns its sub-folders into collections and adds every
// JPEG, PNG and TIFF it has not seen yet, analysing the photos in parallel batches.
// Each batch is written in one transaction; a re-run skips what is already in the catalog.
// A photo of a protected collection gets a sealed preview; one of a closed collection is left
// as it is (not added, not read again) until the collection is opened.
class FolderImport
{
public:
    struct Options
    {
        QString folder;
        std::optional<qint64> collection;
        bool flatten = false;
        QString catalogFile;
        PreviewCache cache;
        QThreadPool *analysisPool = nullptr;
        QualityScores::Checks checks;
        // New photos with a Lightroom sidecar are shown with its develop edits.
        bool applyLightroomEdits = false;
        // The keys of the protected collections opened in this run.
        std::shared_ptr<const LockKeys> keys = std::make_shared<LockKeys>();
    };

    static JobOutcome run(const Options &options, JobControl &control);
    // Reads the given files again (or adds them when new); used by reindex.
    static JobOutcome reindex(const Options &options, const QStringList &paths, JobControl &control);

    // Photo files below a folder in a stable order, hidden folders and library packages left out.
    static QStringList photoFiles(const QString &folder);
};
