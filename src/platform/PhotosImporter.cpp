/*
 * Copies photos from a PhotoLibrary into a folder, one asset after another, without replacing what
 * lies there. exportOriginals and exportAll take the same path: prepare() settles access and the
 * folder, the library lists its assets, and exportItem() picks a resource and a name for each and
 * has writeOffThread() copy the bytes on a worker. The set of names used travels to the worker by
 * value and comes back in the outcome, which keeps names distinct within one run without a lock.
 * An asset whose source can't be read is skipped, while a failure at the destination ends the run
 * with an ImportError.
 */
#include "platform/PhotosImporter.h"

#include "platform/FileMover.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryFile>
#include <QtConcurrent>
#include <QCoroFuture>

namespace {

const QString fallbackName = QStringLiteral("photo.jpg");

// The first photo resource, else the first of any kind.
std::optional<PhotoLibrary::Resource> chosenResource(const QList<PhotoLibrary::Resource> &resources)
{
    for (const PhotoLibrary::Resource &resource : resources) {
        if (resource.type == PhotoLibrary::Resource::Type::photo)
            return resource;
    }
    if (resources.isEmpty())
        return std::nullopt;
    return resources.first();
}

} // namespace

// What the worker reports back. The default kind, nothing, stands for a skipped asset, so an early
// return needs to set no more than the names used.
struct PhotosImporter::ItemOutcome {
    enum class Kind { written, nothing, destinationFailed };
    Kind kind = Kind::nothing;
    QString path;   // written: where the file now lies
    qint64 size = 0;
    QString reason; // destinationFailed: the system's text
    QSet<QString> used;
};

// m_utf8 is made from m_description, not from the moved-out parameter, so the class must declare
// m_description first.
PhotosImporter::ImportError::ImportError(Reason reason, QString description)
    : m_reason(reason), m_description(std::move(description)), m_utf8(m_description.toUtf8())
{
}

PhotosImporter::ImportError PhotosImporter::ImportError::accessDenied()
{
    return ImportError(Reason::accessDenied, QStringLiteral("Photo Library access was denied. Enable it in Settings \u25B8 "
                                                            "Photo Library, then try again."));
}

PhotosImporter::ImportError PhotosImporter::ImportError::destination(const QString &folder, const QString &reason)
{
    return ImportError(Reason::destination,
                       QStringLiteral("Couldn\u2019t write to \u201C%1\u201D: %2").arg(QDir::toNativeSeparators(folder), reason));
}

QCoro::Task<bool> PhotosImporter::requestAccess(std::shared_ptr<PhotoLibrary> library)
{
    if (!library)
        co_return false;
    const bool granted = co_await library->requestAccess();
    co_return granted;
}

// Keeps only what follows the last slash, so a library's name can't lead out of the folder:
// "../a/b.jpg" gives "b.jpg", and "a/" leaves nothing and gets the fallback.
QString PhotosImporter::safeFileName(const QString &originalName)
{
    const QString last = originalName.section(u'/', -1);
    if (last.isEmpty() || last == u"." || last == u".." || last.contains(QChar(u'\0')))
        return fallbackName;
    return last;
}

// Finds a free name by counting up from 2 and records it in the set: with "IMG.jpg" taken, the
// answer is "IMG 2.jpg", then "IMG 3.jpg". The set holds normalized keys, while the name returned
// keeps its own spelling. Only the set is consulted here; files already on disk are met in
// writeOffThread().
QString PhotosImporter::uniqueFileName(QString name, QSet<QString> &used)
{
    if (name.isEmpty())
        name = fallbackName;
    // A leading dot starts a hidden name, not an extension; a trailing one leaves no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" splits into "a.tar" and "gz"; ".jpg" and "photo." have no extension and get the
    // number at their end.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    // Canonically equivalent spellings are one name.
    auto key = [](const QString &candidate) { return candidate.normalized(QString::NormalizationForm_C); };
    QString candidate = name;
    for (int counter = 2; used.contains(key(candidate)); ++counter) {
        candidate = stem + u' ' + QString::number(counter);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
    }
    used.insert(key(candidate));
    return candidate;
}

// Takes references across a suspension, so callers must await it at once while their own source
// and folder live.
QCoro::Task<> PhotosImporter::prepare(const Source &source, const QString &folder)
{
    const bool granted = co_await requestAccess(source.library);
    if (!granted)
        throw ImportError::accessDenied();
    const QString failure = FileMover::createFolders(folder);
    if (!failure.isEmpty())
        throw ImportError::destination(folder, failure);
}

// Runs on a worker thread. It gets everything by value, and the shared pointer keeps the library
// alive until the copy ends.
PhotosImporter::ItemOutcome PhotosImporter::writeOffThread(std::shared_ptr<PhotoLibrary> library, QString assetID,
                                                           PhotoLibrary::Resource resource, QString folder, QString safeName,
                                                           QString firstName, QSet<QString> used, ChunkWriter writeChunk)
{
    ItemOutcome outcome;
    outcome.used = std::move(used);
    auto failDestination = [&](const QString &reason) {
        outcome.kind = ItemOutcome::Kind::destinationFailed;
        outcome.reason = reason;
        return outcome;
    };
    const std::unique_ptr<QIODevice> input = library->openResource(assetID, resource);
    if (!input || !input->isReadable())
        return outcome; // the source failed: skipped
    // Made in the destination folder itself, so that the final move stays within one folder. Until
    // auto-removal is switched off below, every return deletes the partial file.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".korimbel-XXXXXX.part")));
    if (!file.open())
        return failDestination(file.errorString());
    QByteArray buffer(copyChunkSize, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 count = input->read(buffer.data(), buffer.size());
        if (count < 0)
            return outcome; // the temporary file goes with `file`
        if (count == 0)
            break;
        const QString failure = writeChunk ? writeChunk(file, buffer.constData(), count)
                                           : FileMover::writeAll(file, buffer.constData(), count);
        if (!failure.isEmpty())
            return failDestination(failure);
        written += count;
    }
    // Buffered bytes may fail to reach the disk only now, for instance when it is full, so
    // flushing and closing are both checked before the file gets its final name.
    if (!file.flush())
        return failDestination(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failDestination(file.errorString());
    // The name is only taken when the file is whole; a name someone took meanwhile gets the next.
    QString name = firstName;
    for (;;) {
        const QString target = QDir(folder).filePath(name);
        const QString failure = FileMover::moveWithoutReplacing(file.fileName(), target);
        if (failure.isEmpty()) {
            // The object still holds the temporary name, which no longer belongs to it after the
            // move.
            file.setAutoRemove(false);
            outcome.kind = ItemOutcome::Kind::written;
            outcome.path = target;
            const QFileInfo info(target);
            outcome.size = info.exists() ? info.size() : written;
            return outcome;
        }
        // Only a taken name is worth another try. Without this check a folder that refuses the
        // move for another reason would keep the loop going forever.
        if (!FileMover::anythingAt(target))
            return failDestination(failure);
        // The set already holds the name that failed, so each round yields a new one: "IMG.jpg" on
        // disk leads to "IMG 2.jpg".
        name = uniqueFileName(safeName, outcome.used);
    }
}

QCoro::Task<PhotosImporter::ItemOutcome> PhotosImporter::exportItem(const Source &source, QString assetID,
                                                                    QString folder, QSet<QString> &used)
{
    const QList<PhotoLibrary::Resource> resources = co_await source.library->resources(assetID);
    const std::optional<PhotoLibrary::Resource> resource = chosenResource(resources);
    if (!resource)
        co_return ItemOutcome{};
    const QString safeName = safeFileName(resource->originalFilename);
    const QString firstName = uniqueFileName(safeName, used);
    QFuture<ItemOutcome> running = QtConcurrent::run(&PhotosImporter::writeOffThread, source.library, assetID, *resource,
                                                     folder, safeName, firstName, used, source.writeChunk);
    ItemOutcome outcome = co_await running;
    // Taken over even when the asset was skipped, so its name stays reserved and a later asset of
    // the same name gets a number.
    used = outcome.used;
    if (outcome.kind == ItemOutcome::Kind::destinationFailed)
        throw ImportError::destination(folder, outcome.reason);
    co_return outcome;
}

QCoro::Task<std::pair<int, int>> PhotosImporter::exportOriginals(Source source, QStringList localIdentifiers,
                                                                 QString folder, Progress progress)
{
    co_await prepare(source, folder);
    const QStringList assets = co_await source.library->fetchAssets(localIdentifiers);
    const int total = int(assets.size());
    // Five identifiers asked for and three found give 2. An asset found but skipped later counts
    // neither here nor as written.
    const int notFound = int(localIdentifiers.size()) - total;
    int written = 0;
    QSet<QString> used;
    for (int i = 0; i < total; ++i) {
        // Asked only between assets: a copy under way is finished first, and files already written
        // stay.
        if (source.cancelled && source.cancelled())
            throw Cancelled();
        const ItemOutcome outcome = co_await exportItem(source, assets.at(i), folder, used);
        if (outcome.kind == ItemOutcome::Kind::written)
            ++written;
        if (progress)
            progress(i + 1, total);
    }
    co_return std::pair<int, int>{written, notFound};
}

QCoro::Task<> PhotosImporter::exportAll(Source source, QString folder, int batchSize, QSet<QString> skip,
                                        ByteProgress progress, BatchHandler onBatch)
{
    co_await prepare(source, folder);
    const QStringList assets = co_await source.library->fetchAllImageAssets();
    const int total = int(assets.size());
    QList<Exported> pending;
    qint64 bytes = 0;
    QSet<QString> used;
    for (int i = 0; i < total; ++i) {
        if (source.cancelled && source.cancelled())
            throw Cancelled();
        const QString &asset = assets.at(i);
        // Skipped assets still move the count forward, so progress reaches the total, but add no
        // bytes.
        if (skip.contains(asset)) {
            if (progress)
                progress(i + 1, total, bytes);
            continue;
        }
        const ItemOutcome outcome = co_await exportItem(source, asset, folder, used);
        if (outcome.kind == ItemOutcome::Kind::written) {
            pending.append({outcome.path, asset});
            bytes += outcome.size;
        }
        if (progress)
            progress(i + 1, total, bytes);
        // Counts files written, not assets visited: five written with a batch size of 2 are handed
        // over as 2, 2 and, after the loop, 1. The next asset waits until the handler is done.
        if (pending.size() >= batchSize) {
            QList<Exported> batch = std::exchange(pending, {});
            if (onBatch)
                co_await onBatch(std::move(batch));
        }
    }
    if (!pending.isEmpty() && onBatch) {
        QList<Exported> batch = std::exchange(pending, {});
        co_await onBatch(std::move(batch));
    }
}
