#pragma once

#include "base/CloseCount.h"
#include "catalog/ImageJsonCache.h"
#include "catalog/Library.h"
#include "catalog/PhotoPages.h"
#include "crypto/LockEpoch.h"
#include "files/FolderImport.h"
#include "http/Reply.h"
#include "http/Request.h"
#include "pictures/PreviewCache.h"
#include "protection/CollectionLocks.h"

#include <QString>

class Catalog;
class DatabaseBackups;
class HashPool;
class JobQueue;
class QThreadPool;

// What the route groups share. Everything here is used from the HTTP thread only;
// workers get copies of what they need (paths, options), never the catalog connection.
struct EngineContext
{
    Library library;
    PreviewCache cache;
    Catalog *catalog = nullptr;
    JobQueue *jobs = nullptr;
    QThreadPool *analysisPool = nullptr;
    QThreadPool *renderPool = nullptr;
    HashPool *hashPool = nullptr; // passwords, two at a time
    QThreadPool *sealPool = nullptr; // closing and opening protected collections, one at a time
    QString throttleLevel = QStringLiteral("moderate");
    bool appActive = false;
    ImageJsonCache imageJson{};
    PhotoPages photoPages{};
    QString ollamaHost = QStringLiteral("127.0.0.1:11434"); // where Ollama listens
    std::shared_ptr<LockKeys> keys = std::make_shared<LockKeys>(); // of the collections opened this run
    std::shared_ptr<LockEpoch> lockEpoch = std::make_shared<LockEpoch>(); // locks begun, collections closed
    std::shared_ptr<CloseCount> closes = std::make_shared<CloseCount>(); // closes asked, by collection
    DatabaseBackups *backups = nullptr; // follows the stored settings

    using Handler = Reply (*)(const Request &, EngineContext &);
    // A route handler bound to this context.
    std::function<Reply(const Request &)> bind(Handler handler);
    // The same for a write route whose handler checks what it changes before it writes: both run in
    // one write (SaveReply::judged), so that a close comes wholly before or after them.
    std::function<Reply(const Request &)> bindJudged(Handler handler);
    // The same, for a write route whose first path argument names a collection: the lock rule
    // answers 403 for it while it is closed, judged in the write with the handler.
    std::function<Reply(const Request &)> bindUnlessClosed(Handler handler);

    // Queues the job `add` adds, in a write that keeps its record, the answer, under the request's
    // Idempotency-Key: a repeat of the request answers the same job. The job starts once the write
    // is saved.
    // `touches`: what the job is about (TouchedRows), kept with it and with the answer.
    Reply queueJob(const Request &request, const std::function<qint64(JobQueue &jobs)> &add, const Touches &touches = {});

    QString libraryName() const;
    FolderImport::Options importOptions(const QString &folder);
    // Sets how many threads analyse photos for a utilization level; false for an unknown level.
    bool applyThrottle(const QString &level, bool active);
};
