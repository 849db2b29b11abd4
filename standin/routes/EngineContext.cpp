/*
 * Turns plain handler functions into the callbacks a router can store, and supplies what several
 * routes need alike: queuing a job, import options and the analysis thread limit. The three
 * binders differ in what runs inside SaveReply::judged: nothing, the handler, or the lock check
 * and then the handler. Their callbacks hold a bare pointer to this context, so it must outlive
 * them.
 */
#include "routes/EngineContext.h"

#include "catalog/Catalog.h"
#include "catalog/SaveReply.h"
#include "jobs/JobQueue.h"
#include "routes/SettingsDocument.h"

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

std::function<Reply(const Request &)> EngineContext::bind(Handler handler)
{
    return [this, handler](const Request &request) { return handler(request, *this); };
}

std::function<Reply(const Request &)> EngineContext::bindJudged(Handler handler)
{
    return [this, handler](const Request &request) { return SaveReply::judged(*catalog, [&] { return handler(request, *this); }); };
}

std::function<Reply(const Request &)> EngineContext::bindUnlessClosed(Handler handler)
{
    return [this, handler](const Request &request) {
        return SaveReply::judged(*catalog, [&] {
            if (const std::optional<Reply> refused = CollectionLocks::refusal(*catalog, request))
                return *refused;
            return handler(request, *this);
        });
    };
}

Reply EngineContext::queueJob(const Request &request, const std::function<qint64(JobQueue &jobs)> &add, const Touches &touches)
{
    // The job's id exists only once `add` has run. The job keeps `touches` as given; the request
    // gets a copy with the job itself added.
    return SaveReply::answer(*catalog, request.writeKey, [&]() -> std::optional<Reply> {
        const qint64 id = add(*jobs);
        jobs->touch(id, touches);
        request.touch(Touches(touches).add(Touches::Kind::job, id));
        return Reply::json(*jobs->job(id));
    });
}

QString EngineContext::libraryName() const
{
    return QFileInfo(library.root()).completeBaseName();
}

FolderImport::Options EngineContext::importOptions(const QString &folder)
{
    FolderImport::Options options{folder, std::nullopt, false, library.catalogFile(), cache, analysisPool, {}};
    options.checks = SettingsDocument::checks(SettingsDocument::load(*catalog, libraryName()));
    options.keys = keys;
    return options;
}

bool EngineContext::applyThrottle(const QString &level, bool active)
{
    // The floor of 1 matters on small machines: 8 cores give moderate 4 and high 7, while one core
    // gives 1 for both.
    const int cores = std::max(1, QThread::idealThreadCount());
    int threads = 0;
    if (level == u"low")
        threads = 1;
    else if (level == u"moderate")
        threads = std::max(1, cores / 2);
    else if (level == u"high")
        threads = std::max(1, cores - 1);
    else if (level == u"full")
        threads = cores;
    else
        return false;
    // An unknown level has returned by now, so level, flag and pool change together or not at all.
    throttleLevel = level;
    appActive = active;
    analysisPool->setMaxThreadCount(threads);
    return true;
}
