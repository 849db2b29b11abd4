// Importing the photo library: its originals are written into a working folder, handed to the
// engine 200 at a time, labelled with their photo-library identifiers and deleted again.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/Job.h"
#include "platform/PhotosImporter.h"

#include <QDir>
#include <QFile>

namespace {

const QString importRefPrefix = QStringLiteral("applephotos:");

} // namespace

struct LibraryStore::ApplePhotosRun {
    QString folder;
    // The import belongs to the library open when it started: another one stops it, and nothing
    // more is handed over, labelled, deleted or reported.
    LibraryTicket ticket;
    TaskHandle handle;
    bool registered = false;
    int imported = 0;
};

QString LibraryStore::applePhotosWorkingFolder(const QString &chosenFolder)
{
    return QDir(chosenFolder).filePath(QStringLiteral("Apple Photos"));
}

void LibraryStore::removeWorkingCopies(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}


void LibraryStore::importFromApplePhotos(QString folder)
{
    if (m_cloudImportTask)
        return;
    setCloudBatchJobIDs({});
    const QDateTime now = clock().now();
    setCloudDownload(CloudPhase{0, 0, 0, now});
    setCloudProcess(CloudPhase{0, 0, 0, clock().now()});
    auto run = std::make_shared<ApplePhotosRun>(ApplePhotosRun{applePhotosWorkingFolder(folder), libraryTicket(), TaskHandle()});
    setCloudImportTask(run->handle);
    applePhotosImportTask(QPointer<LibraryStore>(this), run);
}

void LibraryStore::applePhotosDownloadProgress(int done, int total, qint64 bytes)
{
    const QDateTime startedAt = m_cloudDownload ? m_cloudDownload->startedAt : clock().now();
    setCloudDownload(CloudPhase{done, total, bytes, startedAt});
}

void LibraryStore::finishApplePhotosImport()
{
    setCloudDownload(std::nullopt);
    setCloudProcess(std::nullopt);
    setCloudBatchJobIDs({});
    setCloudImportTask(std::nullopt);
}

QCoro::Task<> LibraryStore::applePhotosImportTask(QPointer<LibraryStore> store, std::shared_ptr<ApplePhotosRun> run)
{
    QSet<QString> skip;
    try {
        const EngineClient engine = store->client();
        const QStringList known = co_await engine.applePhotosIDs();
        skip = QSet<QString>(known.begin(), known.end());
    } catch (...) {
        // Without the list every photo is exported again; the engine keeps one record per file.
    }
    if (run->ticket.superseded()) {
        if (!run->ticket.storeGone())
            store->finishApplePhotosImport();
        co_return;
    }
    PhotosImporter::Source source{store->m_services.photoLibrary};
    // A store that went away, or another library, stops the import as its own Stop would.
    source.cancelled = [run] { return run->ticket.superseded() || run->handle.isCancelled(); };
    const PhotosImporter::ByteProgress progress = [store, run](int done, int total, qint64 bytes) {
        if (!run->ticket.superseded())
            store->applePhotosDownloadProgress(done, total, bytes);
    };
    const PhotosImporter::BatchHandler onBatch = [store, run](QList<PhotosImporter::Exported> batch) -> QCoro::Task<> {
        QStringList paths;
        QStringList assets;
        for (const PhotosImporter::Exported &file : batch) {
            paths.append(file.path);
            assets.append(file.assetID);
        }
        return applePhotosBatchTask(store, run, paths, assets);
    };
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        const int batchSize = applePhotosBatchSize;
        co_await PhotosImporter::exportAll(source, run->folder, batchSize, skip, progress, onBatch);
    } catch (const PhotosImporter::Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (run->ticket.storeGone())
        co_return;
    store->finishApplePhotosImport();
    if (run->ticket.superseded())
        co_return; // another library is open: this import's end is not its news
    if (cancelled) {
        store->report(MessageBoard::Action::applePhotosImport, QStringLiteral("Apple Photos import cancelled."));
        co_return;
    }
    if (failure) {
        store->report(MessageBoard::Action::applePhotosImport,
                      QStringLiteral("Apple Photos import failed: ") + *failure);
        co_return;
    }
    if (run->imported < 1) {
        store->report(MessageBoard::Action::applePhotosImport,
                      QStringLiteral("No photos were imported from Apple Photos."));
        co_return;
    }
    store->reportDone(MessageBoard::Action::applePhotosImport,
                  QStringLiteral("Imported %1 photo%2 from Apple Photos.")
                      .arg(run->imported)
                      .arg(run->imported == 1 ? QString() : QStringLiteral("s")));
    co_await store->reloadImages();
}

QCoro::Task<> LibraryStore::applePhotosBatchTask(QPointer<LibraryStore> store, std::shared_ptr<ApplePhotosRun> run,
                                                 QStringList paths, QStringList assetIDs)
{
    // A batch that is not labelled goes from the working folder at once: the next run registers the
    // whole folder with the engine, which would take copies left there in without their
    // photo-library labels, and nothing would ever remove them. Its photos are exported again
    // then, being unknown to the engine. After every wait: another library, or no store, ends the
    // batch so.
    const LibraryTicket &ticket = run->ticket;
    if (ticket.superseded()) {
        removeWorkingCopies(paths);
        co_return;
    }
    const int count = int(paths.size());
    if (store->m_cloudDownload && store->m_cloudDownload->total >= 1 && store->m_cloudProcess) {
        CloudPhase process = *store->m_cloudProcess;
        process.total = store->m_cloudDownload->total;
        store->setCloudProcess(process);
    }
    auto countProcessed = [&] {
        if (store && store->m_cloudProcess) {
            CloudPhase process = *store->m_cloudProcess;
            process.done += count;
            store->setCloudProcess(process);
        }
        run->registered = true;
    };

    const EngineClient engine = store->client();
    std::optional<Job> started;
    std::optional<QString> failure;
    const QString purpose = QStringLiteral("analyze");
    const std::optional<qint64> noCollection;
    try {
        if (!run->registered)
            started = co_await engine.addSource(run->folder, purpose, noCollection, false, false);
        else
            started = co_await engine.reindex(paths);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded()) {
        removeWorkingCopies(paths);
        co_return;
    }
    if (failure)
        store->report(MessageBoard::Action::applePhotosImport,
                      QStringLiteral("Couldn't import a batch from Apple Photos: ") + *failure);
    if (!started) {
        removeWorkingCopies(paths);
        countProcessed();
        co_return;
    }
    const qint64 jobID = started->id;
    store->editCloudBatchJobIDs([jobID](QSet<qint64> &ids) { ids.insert(jobID); });
    co_await store->followJobs(jobID, MessageBoard::Action::applePhotosImport, FollowedJob::step);
    if (ticket.superseded()) {
        removeWorkingCopies(paths);
        co_return;
    }
    // Only a batch the engine took in whole is labelled and counted; a failed one is imported
    // again next time, so the closing count stays true.
    const std::optional<QString> failed = co_await store->jobFailure(jobID);
    if (ticket.superseded() || failed)
        removeWorkingCopies(paths);
    if (ticket.superseded())
        co_return;
    if (failed) {
        countProcessed();
        co_return;
    }
    QList<EngineClient::SourceRef> refs;
    for (int i = 0; i < count; ++i)
        refs.append({paths.at(i), importRefPrefix + assetIDs.at(i)});
    try {
        co_await engine.setSourceRefs(refs);
    } catch (...) {
        // The photos stay in the library without their photo-library label.
    }
    removeWorkingCopies(paths);
    if (ticket.superseded())
        co_return;
    countProcessed();
    run->imported += count;
}
