/*
 * Imports a folder of photos into the catalog, or reads given files again, as the body of a job.
 * run() lists the photo files, creates a collection for each folder that holds some, then hands
 * the files the catalog doesn't know to processBatch() in batches; reindex() first sorts its paths
 * into updates and inserts and feeds the same function. Each batch is analysed in parallel on the
 * analysis pool and then written by the calling thread alone. A shared Tally gathers the counts
 * that summary() turns into the job's outcome. Similar photos are grouped again at the end, once
 * all batches are stored.
 */
#include "FolderImport.h"

#include "Catalog.h"
#include "CollectionLocks.h"
#include "Clusters.h"
#include "LightroomSidecar.h"
#include "PhotoAnalyzer.h"
#include "PhotoRows.h"
#include "RemovedPhotos.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {

bool skippedFolder(const QString &name)
{
    return name.startsWith(u'.') || name.endsWith(QStringLiteral(".korimbel"));
}

// Appends the photos of a folder and, by recursion, of its sub-folders. Names are sorted with
// directories last, so the photos of a folder come before those of the folders below it.
void collectPhotos(const QString &folder, QStringList *out)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable,
                                                    QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // Linked directories are not entered: a link to a parent folder would make the
            // recursion endless, and a link within the tree would list the same photos twice.
            if (!skippedFolder(entry.fileName()) && !entry.isSymLink())
                collectPhotos(entry.absoluteFilePath(), out);
        } else if (!entry.fileName().startsWith(u'.') && PhotoAnalyzer::isPhotoFile(entry.fileName())) {
            out->append(QDir::cleanPath(entry.absoluteFilePath()));
        }
    }
}

// Finds or creates the collection for a folder under a parent.
qint64 collectionFor(Catalog &catalog, const QString &dirPath, qint64 parentId, qint64 sourceId)
{
    // The match needs both path and parent, so one folder on disk can have several collections
    // under different parents. That is why reindex() has to choose among them.
    const QVariant existing = catalog.scalar(QStringLiteral("SELECT id FROM collections WHERE dir_path = ? AND parent_id = ?"),
                                             {dirPath, parentId});
    if (existing.isValid())
        return existing.toLongLong();
    QSqlQuery insert = catalog.run(
        QStringLiteral("INSERT INTO collections (parent_id, source_id, name, dir_path) VALUES (?, ?, ?, ?)"),
        {parentId, sourceId, QFileInfo(dirPath).fileName(), dirPath});
    // 0 stands for a failed insert. The callers don't test for it here; they end their transaction
    // with catalog.ok().
    return insert.isActive() ? insert.lastInsertId().toLongLong() : 0;
}

struct Batch
{
    QList<QPair<QString, qint64>> files; // path, collection (or existing photo id for updates)
};

// Counts for one whole job, carried across its batches. Just the first error text is kept, as the
// example shown when nothing could be read.
struct Tally
{
    int added = 0;
    int updated = 0;
    int failed = 0;
    int locked = 0; // of a closed collection: left as they were
    QString firstError;

    void fail(const QString &error)
    {
        ++failed;
        if (firstError.isEmpty())
            firstError = error;
    }
};

// The job fails only when every one of total photos failed. With 5 photos, 3 added, 1 failed and 1
// locked, the result is "3 added, 1 unreadable, 1 in a locked collection left alone". A total of 0
// is a success that reads "0 added".
JobOutcome summary(const Tally &tally, int total)
{
    JobOutcome outcome;
    if (total > 0 && tally.failed == total) {
        outcome.error = QStringLiteral("none of the %1 photos could be read (%2)").arg(total).arg(tally.firstError);
        return outcome;
    }
    QStringList parts;
    parts << QStringLiteral("%1 added").arg(tally.added);
    if (tally.updated > 0)
        parts << QStringLiteral("%1 updated").arg(tally.updated);
    if (tally.failed > 0)
        parts << QStringLiteral("%1 unreadable").arg(tally.failed);
    if (tally.locked > 0)
        parts << QStringLiteral("%1 in a locked collection left alone").arg(tally.locked);
    outcome.result = parts.join(QStringLiteral(", "));
    return outcome;
}

// Analyses the files of one batch in parallel, then writes them in one transaction.
// For updates the second member of each pair is the photo id, for inserts the collection id.
bool processBatch(Catalog &catalog, const FolderImport::Options &options, const QList<QPair<QString, qint64>> &batch,
                  bool updates, Tally *tally)
{
    QList<QString> paths;
    for (const auto &item : batch)
        paths.append(item.first);
    const PreviewCache &cache = options.cache;
    const QualityScores::Checks checks = options.checks;
    // The slow analysis runs before the write begins, so no transaction is held open meanwhile.
    // blockingMapped() returns the results in the order of paths, which is what lets results.at(i)
    // be paired with batch.at(i) below.
    const QList<PhotoAnalysis> results = QtConcurrent::blockingMapped<QList<PhotoAnalysis>>(
        options.analysisPool, paths, [&cache, checks](const QString &path) {
            return PhotoAnalyzer::analyze(path, cache.previewFileFor(path), checks);
        });
    // A photo that can't be read or stored is counted and passed over, while a failed catalog
    // write returns false and ends the batch. Both callers then end the job with an error, so the
    // counts of that batch are not reported.
    return catalog.write([&] {
        for (qsizetype i = 0; i < results.size(); ++i) {
            const PhotoAnalysis &photo = results.at(i);
            if (!photo.error.isEmpty()) {
                tally->fail(photo.error);
                continue;
            }
            // An update carries the photo id, so its collection is looked up now, inside the
            // write, rather than when the batch was planned.
            const qint64 collection =
                updates ? catalog.scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = ?"), {batch.at(i).second}).toLongLong()
                        : batch.at(i).second;
            // Decided inside the write: a lock that came first is seen here, and one that comes
            // later seals what this batch stored.
            const PreviewCache::Seal seal = CollectionLocks::sealOf(catalog, *options.keys, collection);
            // A guarded collection without a key is closed. Neither preview nor row is written for
            // it, and the photo counts as locked, not as failed.
            if (seal.guarded && !seal.key) {
                ++tally->locked;
                continue;
            }
            QString error;
            // The preview goes first: if it can't be stored, the row is left unwritten and no new
            // row points to a missing preview.
            if (!PreviewCache::store(photo.previewJpeg, photo.previewFile, seal, &error)) {
                tally->fail(error);
                continue;
            }
            if (updates) {
                if (!PhotoRows::update(catalog, batch.at(i).second, photo))
                    return false;
                // Thumbnails made from the earlier picture no longer match the row, so they go as
                // soon as it is updated.
                options.cache.removeThumbnails(batch.at(i).second);
                ++tally->updated;
            } else {
                // The new id is needed by the two steps below, which complete the row within the
                // same write; 0 means the insert failed.
                const qint64 id = PhotoRows::insert(catalog, batch.at(i).second, photo);
                if (id == 0)
                    return false;
                if (options.applyLightroomEdits) {
                    const std::optional<LightroomSidecar> sidecar = LightroomSidecar::read(photo.path);
                    if (sidecar && sidecar->hasDevelopEdits())
                        catalog.run(QStringLiteral("UPDATE files SET edits_applied = 1 WHERE id = ?"), {id});
                }
                // A file the catalog held before (back from the Trash) gets back what the user gave it.
                if (!RemovedPhotos::giveBack(catalog, id, photo.contentHash, photo.path))
                    return false;
                ++tally->added;
            }
        }
        return true;
    });
}

// Two files per analysis thread, and at least 4: a pool of 8 threads gives batches of 16, a pool
// of 1 gives 4. Larger batches mean fewer transactions, but a cancel request waits longer, since
// it is checked between batches and not within one.
int batchSize(const FolderImport::Options &options)
{
    return std::max(4, options.analysisPool->maxThreadCount() * 2);
}

} // namespace

QStringList FolderImport::photoFiles(const QString &folder)
{
    QStringList files;
    collectPhotos(folder, &files);
    return files;
}

JobOutcome FolderImport::run(const Options &options, JobControl &control)
{
    Catalog catalog(options.catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};

    // Absolute and cleaned, so that the same folder spelled in another way finds its collection
    // again. The walk below also relies on each file path starting with exactly this text.
    const QString root = QDir::cleanPath(QFileInfo(options.folder).absoluteFilePath());
    const QStringList files = photoFiles(root);
    control.setTotal(int(files.size()));

    // Read once, so that the check per file needs no query. The paths compare as exact text, which
    // works because photoFiles() and reindex() both clean theirs.
    QSet<QString> known;
    {
        QSqlQuery existing = catalog.run(QStringLiteral("SELECT path FROM files"));
        while (existing.next())
            known.insert(existing.value(0).toString());
    }

    // Collections first, in one transaction: the folder, then each sub-folder holding photos.
    QHash<QString, qint64> collectionOfDir;
    const bool created = catalog.write([&] {
        // For a folder imported before, the insert does nothing and yields no new id, so the id is
        // read by a query in either case.
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO sources (path) VALUES (?)"), {root});
        const qint64 sourceId = catalog.scalar(QStringLiteral("SELECT id FROM sources WHERE path = ?"), {root}).toLongLong();
        // Flattening needs a target collection: each folder then maps to it and no collection is
        // created. Without a target, flatten has no effect and the tree is built as usual.
        if (options.collection && options.flatten) {
            for (const QString &file : files)
                collectionOfDir.insert(QFileInfo(file).path(), *options.collection);
            return catalog.ok();
        }
        // Without a target collection the imported folder is placed under parent 0.
        const qint64 topParent = options.collection.value_or(0);
        const qint64 top = collectionFor(catalog, root, topParent, sourceId);
        collectionOfDir.insert(root, top);
        for (const QString &file : files) {
            const QString dir = QFileInfo(file).path();
            // Many files share a folder, so the walk is done for the first of them only.
            if (collectionOfDir.contains(dir))
                continue;
            // Walk down from the root, creating each missing level.
            const QStringList parts = dir.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts);
            // With root /a and a photo in /a/b/c, parts is b, c. The loop makes /a/b under the
            // root's collection and then /a/b/c under that of /a/b, even if /a/b itself holds no
            // photos.
            QString current = root;
            qint64 parentId = top;
            for (const QString &part : parts) {
                current += u'/' + part;
                if (!collectionOfDir.contains(current))
                    collectionOfDir.insert(current, collectionFor(catalog, current, parentId, sourceId));
                parentId = collectionOfDir.value(current);
            }
        }
        return catalog.ok();
    });
    if (!created)
        return {QStringLiteral("cannot create the collections: %1").arg(catalog.lastError()), {}};

    Tally tally;
    int skipped = 0;
    QList<QPair<QString, qint64>> batch;
    const int size = batchSize(options);
    // Writes the files gathered so far as inserts. An empty batch counts as success, so the call
    // after the loop needs no test of its own.
    auto flush = [&]() -> bool {
        if (batch.isEmpty())
            return true;
        const bool ok = processBatch(catalog, options, batch, false, &tally);
        control.advance(int(batch.size()));
        batch.clear();
        return ok;
    };
    for (const QString &file : files) {
        // Batches already written stay in the catalog; the one being gathered is dropped. The
        // empty outcome is not taken for success, because JobQueue::finish() looks at the cancel
        // flag before the error text.
        if (control.cancelled())
            return {};
        // A known file is not analysed again, but still counts as progress, so that done can reach
        // the total.
        if (known.contains(file)) {
            ++skipped;
            control.advance();
            continue;
        }
        batch.append({file, collectionOfDir.value(QFileInfo(file).path())});
        if (batch.size() >= size && !flush())
            return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
    }
    if (control.cancelled())
        return {};
    if (!flush())
        return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
    // Grouping compares photos across batches, so it waits until the last one is written and gets
    // a write of its own.
    if (!catalog.write([&] { return Clusters::recompute(catalog); }))
        return {QStringLiteral("cannot group similar photos: %1").arg(catalog.lastError()), {}};
    // Skipped files are left out of the total. With 10 files of which 7 are known, the job fails
    // if the other 3 are all unreadable.
    JobOutcome outcome = summary(tally, int(files.size()) - skipped);
    if (outcome.error.isEmpty() && skipped > 0)
        outcome.result += QStringLiteral(", %1 already in the library").arg(skipped);
    return outcome;
}

JobOutcome FolderImport::reindex(const Options &options, const QStringList &paths, JobControl &control)
{
    Catalog catalog(options.catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    control.setTotal(int(paths.size()));

    // Kept apart because the number in each pair means a photo id in updates and a collection id
    // in inserts, and processBatch() takes one kind at a time.
    QList<QPair<QString, qint64>> updates;
    QList<QPair<QString, qint64>> inserts;
    Tally tally;
    const bool planned = catalog.write([&] {
        for (const QString &raw : paths) {
            const QString path = QDir::cleanPath(raw);
            // A missing file is counted as failed and planned for neither list; its row, if there
            // is one, stays as it is.
            if (!QFileInfo(path).isFile()) {
                tally.fail(QStringLiteral("%1 does not exist").arg(path));
                continue;
            }
            const QVariant id = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {path});
            if (id.isValid()) {
                updates.append({path, id.toLongLong()});
                continue;
            }
            // A file the catalog does not know yet goes to the collection of its folder.
            const QString dir = QFileInfo(path).path();
            QVariant collection = catalog.scalar(QStringLiteral("SELECT id FROM collections WHERE dir_path = ? ORDER BY id LIMIT 1"), {dir});
            // A folder without a collection gets one under parent 0 with source 0, as no imported
            // source is known here.
            if (!collection.isValid())
                collection = collectionFor(catalog, dir, 0, 0);
            inserts.append({path, collection.toLongLong()});
        }
        return catalog.ok();
    });
    if (!planned)
        return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
    // So far the failures are just the missing files. They are in no batch, so their progress is
    // added here; later failures are counted with their batch.
    control.advance(tally.failed);

    const int size = batchSize(options);
    // The first pass takes the updates, the second the inserts. mid() shortens the last batch by
    // itself: 20 items with a size of 16 give 16 and 4.
    for (int pass = 0; pass < 2; ++pass) {
        const QList<QPair<QString, qint64>> &items = pass == 0 ? updates : inserts;
        for (qsizetype start = 0; start < items.size(); start += size) {
            if (control.cancelled())
                return {};
            const QList<QPair<QString, qint64>> batch = items.mid(start, size);
            if (!processBatch(catalog, options, batch, pass == 0, &tally))
                return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
            control.advance(int(batch.size()));
        }
    }
    if (!catalog.write([&] { return Clusters::recompute(catalog); }))
        return {QStringLiteral("cannot group similar photos: %1").arg(catalog.lastError()), {}};
    return summary(tally, int(paths.size()));
}
