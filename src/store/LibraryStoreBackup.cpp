// Backing a scope up into a folder: the engine's cached previews, or the originals (photo-library
// items fetched from the photo library, the rest copied by the engine).
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/Job.h"
#include "platform/FileMover.h"
#include "platform/PhotosImporter.h"

#include <QDir>

namespace {

const QString backupRefPrefix = QStringLiteral("applephotos:");

QString backupQuoted(const QString &text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// Told after a backup that left photos out because their files are gone.
QString missingText(qsizetype count)
{
    return QStringLiteral(" %1 missing from disk, not backed up.").arg(count);
}

} // namespace

QString LibraryStore::rawValue(BackupMode mode)
{
    return mode == BackupMode::originals ? QStringLiteral("originals") : QStringLiteral("cached");
}

std::optional<LibraryStore::BackupMode> LibraryStore::backupMode(const QString &raw)
{
    if (raw == u"originals")
        return BackupMode::originals;
    if (raw == u"cached")
        return BackupMode::cached;
    return std::nullopt;
}

std::optional<QString> LibraryStore::unwritableFolderText(const QString &folder)
{
    if (FileMover::isWritableFolder(folder))
        return std::nullopt;
    return backupQuoted(QDir::toNativeSeparators(folder)) + QStringLiteral(" is not a writable folder.");
}

QCoro::Task<std::optional<BackupEstimate>> LibraryStore::backupEstimate(BackupScope scope)
{
    const EngineClient engine = client();
    const std::optional<qint64> collection = scope.collectionID();
    const std::optional<QList<qint64>> ids =
        scope.fileIDs().isEmpty() ? std::nullopt : std::optional<QList<qint64>>(scope.fileIDs());
    try {
        const BackupEstimate estimate = co_await engine.exportEstimate(collection, ids);
        co_return estimate;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<Job> LibraryStore::requestExport(BackupScope scope, QString format, QString folder)
{
    const EngineClient engine = client();
    const std::optional<qint64> collection = scope.collectionID();
    const std::optional<QList<qint64>> ids =
        scope.fileIDs().isEmpty() ? std::nullopt : std::optional<QList<qint64>>(scope.fileIDs());
    const int quality = 90;
    const Job job = co_await engine.startExport(folder, format, quality, collection, ids);
    co_return job;
}

QCoro::Task<LibraryStore::ApplePhotosSplit> LibraryStore::applePhotosRefs(BackupScope scope)
{
    ApplePhotosSplit split;
    if (!scope.collectionID())
        co_return split;
    const EngineClient engine = client();
    const QString order = QStringLiteral("name");
    const std::optional<qint64> noAlbum;
    try {
        const QList<ImageItem> images = co_await engine.images(order, scope.collectionID(), noAlbum, 0, 0);
        for (const ImageItem &image : images) {
            const QString ref = image.sourceRef.value_or(QString());
            if (ref.startsWith(backupRefPrefix) && ref.size() > backupRefPrefix.size())
                split.identifiers.append(ref.mid(backupRefPrefix.size()));
            else
                split.otherFileIDs.append(image.id);
        }
    } catch (...) {
        co_return ApplePhotosSplit();
    }
    co_return split;
}

void LibraryStore::backupDownloadProgress(int done, int total)
{
    const QDateTime startedAt = m_cloudDownload ? m_cloudDownload->startedAt : clock().now();
    setCloudDownload(CloudPhase{done, total, 0, startedAt});
}

QCoro::Task<LibraryStore::JobEnd> LibraryStore::jobEnd(qint64 jobID)
{
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    std::optional<Job> ended;
    QString readFailure;
    try {
        ended = co_await engine.job(jobID);
    } catch (const std::exception &error) {
        readFailure = DescribedError::describe(error);
        if (ticket.superseded())
            co_return JobEnd{readFailure}; // the queue read of another library knows nothing of this job
        // The last queue read may still know it.
        for (const Job &job : m_jobs) {
            if (job.id == jobID)
                ended = job;
        }
    }
    if (!ended)
        co_return JobEnd{readFailure};
    if (ended->state == u"done") {
        JobEnd end;
        end.notWritten = ended->notWritten ? ended->notWritten->size() : 0;
        co_return end;
    }
    if (ended->error && !ended->error->isEmpty())
        co_return JobEnd{*ended->error};
    co_return JobEnd{backupQuoted(ended->label) + QStringLiteral(" failed.")};
}

QCoro::Task<std::optional<QString>> LibraryStore::jobFailure(qint64 jobID)
{
    const JobEnd end = co_await jobEnd(jobID);
    co_return end.failure;
}

QCoro::Task<LibraryStore::JobEnd> LibraryStore::runBackupJob(BackupScope scope, QString format, QString folder, QString label,
                                                             std::function<void(qint64)> jobStarted)
{
    // The store can go while the job runs (its window closed), or another library open: then
    // nothing more of the job is followed or read (its id means another job, or none, in the
    // other library's engine), and the caller, which holds a ticket too, reports nothing.
    const LibraryTicket ticket = libraryTicket();
    std::optional<Job> started;
    try {
        started = co_await requestExport(scope, format, folder);
    } catch (const std::exception &error) {
        co_return JobEnd{DescribedError::describe(error)};
    }
    if (ticket.superseded())
        co_return JobEnd{};
    // The engine knows it as an export.
    nameJob(started->id, label);
    if (jobStarted)
        jobStarted(started->id);
    co_await followJobs(started->id, MessageBoard::Action::backup);
    if (ticket.superseded())
        co_return JobEnd{};
    const JobEnd end = co_await jobEnd(started->id);
    co_return end;
}

QCoro::Task<> LibraryStore::backup(BackupScope scope, QString scopeName, BackupMode mode, QString folder,
                                   std::function<void(qint64)> jobStarted)
{
    auto fail = [this](const QString &reason) {
        setCloudDownload(std::nullopt);
        report(MessageBoard::Action::backup, QStringLiteral("Backup failed: ") + reason);
    };
    if (const std::optional<QString> unwritable = unwritableFolderText(folder)) {
        fail(*unwritable);
        co_return;
    }
    // The scope is the one named here, in the library open now: browsing elsewhere meanwhile
    // changes nothing of it, another library ends the backup without a word.
    const LibraryTicket ticket = libraryTicket();
    const QPointer<LibraryStore> self(this);
    // A backup that wrote all it could is done; the photos missing from disk are told after it.
    const auto done = [this](const QString &text, const JobEnd &end) {
        if (end.notWritten > 0)
            report(MessageBoard::Action::backup, text + missingText(end.notWritten));
        else
            reportDone(MessageBoard::Action::backup, text);
    };
    if (mode == BackupMode::cached) {
        const QString format = QStringLiteral("cache");
        const QString label = QStringLiteral("Back up cached copies of ") + backupQuoted(scopeName);
        const JobEnd end = co_await runBackupJob(scope, format, folder, label, jobStarted);
        if (ticket.superseded())
            co_return;
        if (end.failure)
            fail(*end.failure);
        else
            done(QStringLiteral("Backed up cached copies of ") + backupQuoted(scopeName) + u'.', end);
        co_return;
    }
    const QString original = QStringLiteral("original");
    const QString originalsLabel = QStringLiteral("Back up originals of ") + backupQuoted(scopeName);
    const ApplePhotosSplit split = co_await applePhotosRefs(scope);
    if (ticket.superseded())
        co_return;
    if (split.identifiers.isEmpty()) {
        const JobEnd end = co_await runBackupJob(scope, original, folder, originalsLabel, jobStarted);
        if (ticket.superseded())
            co_return;
        if (end.failure)
            fail(*end.failure);
        else
            done(QStringLiteral("Backed up originals of ") + backupQuoted(scopeName) + u'.', end);
        co_return;
    }

    setCloudDownload(CloudPhase{0, int(split.identifiers.size()), 0, clock().now()});
    PhotosImporter::Source source{m_services.photoLibrary};
    source.cancelled = [ticket] { return ticket.superseded(); };
    const PhotosImporter::Progress progress = [self](int done, int total) {
        if (self)
            self->backupDownloadProgress(done, total);
    };
    std::pair<int, int> counts;
    try {
        counts = co_await PhotosImporter::exportOriginals(source, split.identifiers, folder, progress);
    } catch (const std::exception &error) {
        if (!ticket.superseded())
            fail(DescribedError::describe(error));
        else if (self)
            setCloudDownload(std::nullopt);
        co_return;
    }
    if (ticket.superseded()) {
        if (self)
            setCloudDownload(std::nullopt);
        co_return;
    }
    setCloudDownload(std::nullopt);
    const auto [written, notFound] = counts;
    QString text = QStringLiteral("Backed up %1 original%2 from iCloud for ")
                       .arg(written)
                       .arg(written == 1 ? QString() : QStringLiteral("s"))
                   + backupQuoted(scopeName) + u'.';
    if (notFound > 0)
        text += QStringLiteral(" %1 couldn't be found.").arg(notFound);
    // The collection's photos from elsewhere are copied by the engine from their own files.
    bool missingOnDisk = false;
    if (!split.otherFileIDs.isEmpty()) {
        const BackupScope others = BackupScope::files(split.otherFileIDs);
        const JobEnd end = co_await runBackupJob(others, original, folder, originalsLabel, jobStarted);
        if (ticket.superseded())
            co_return;
        if (const std::optional<QString> failure = end.failure) {
            // The originals from the photo library are in the folder already: the line says so.
            const QString others = QStringLiteral(" Copying the other %1 original%2 from disk failed: ")
                                       .arg(split.otherFileIDs.size())
                                       .arg(split.otherFileIDs.size() == 1 ? QString() : QStringLiteral("s"));
            report(MessageBoard::Action::backup, text + others + *failure);
            co_return;
        }
        const qsizetype more = split.otherFileIDs.size() - end.notWritten;
        text += more == 1 ? QStringLiteral(" 1 more original was copied from disk.")
                          : QStringLiteral(" %1 more originals were copied from disk.").arg(more);
        if (end.notWritten > 0)
            text += missingText(end.notWritten);
        missingOnDisk = end.notWritten > 0;
    }
    // Originals the photo library could not find, or missing from disk, are a problem worth the warning.
    const bool warn = notFound > 0 || missingOnDisk;
    report(MessageBoard::Action::backup, text, warn ? MessageBoard::Tone::problem : MessageBoard::Tone::success);
}
