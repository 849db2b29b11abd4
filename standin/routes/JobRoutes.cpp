/*
 * Answers the HTTP calls that list, steer and reorder background jobs, resume interrupted ones and
 * set the throttle. registerOn ties each path to a handler, which checks the path or the body
 * first and returns an error reply when they are bad. Handlers that change something then go
 * through changed, which calls the queue directly or, when the request carries a key, inside
 * SaveReply::answer. Where the queue reports an outcome, changeReply turns it into the HTTP
 * status. Handlers that read call refreshKeptTexts before they do so. The state lives in
 * context.jobs and the catalog, not here.
 */
#include "routes/JobRoutes.h"

#include "catalog/Catalog.h"
#include "catalog/SaveReply.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "routes/EngineContext.h"

#include <QJsonArray>

namespace JobRoutes {
namespace {

// Done gives an empty object, NotFound 404 and Conflict 409. message is taken by reference, so the
// very call that yields change may fill it: it is read only in here, after both arguments are
// evaluated.
Reply changeReply(JobQueue::Change change, const QString &message)
{
    switch (change) {
    case JobQueue::Change::Done: return Reply::json(QJsonObject{});
    case JobQueue::Change::NotFound: return Reply::error(message, 404);
    case JobQueue::Change::Conflict: return Reply::error(message, 409);
    }
    // Reached only by a value outside the three cases. Leaving out a default lets the compiler
    // warn when Change gains a member.
    return Reply::error(message, 500);
}

// The queue's change and its answer in one write: what the queue keeps of its jobs is written in it,
// and its answer is kept there under the request's key. Without a key the queue writes alone.
Reply changed(const Request &request, EngineContext &context, const std::function<Reply()> &change)
{
    if (!request.writeKey)
        return change();
    // change gives a reply for a refusal too, so the optional is never empty here: a 404 or 409
    // reaches SaveReply as an answer, just as a success does.
    return SaveReply::answer(*context.catalog, request.writeKey, [&]() -> std::optional<Reply> { return change(); });
}

Reply list(const Request &, EngineContext &context)
{
    context.jobs->refreshKeptTexts();
    return Reply::json(context.jobs->list());
}

Reply one(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    context.jobs->refreshKeptTexts();
    const std::optional<QJsonObject> job = context.jobs->job(id);
    if (!job)
        return Reply::error(QStringLiteral("no job with id %1").arg(id), 404);
    return Reply::json(*job);
}

Reply action(const Request &request, EngineContext &context)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const QString name = request.args.value(1);
    // The name picks a member function, so the three actions share the id check, the touch and the
    // reply. An unknown name leaves with 404 before changed runs, so act is never null when it is
    // called.
    JobQueue::Change (JobQueue::*act)(qint64, QString *) = nullptr;
    if (name == u"cancel")
        act = &JobQueue::cancel;
    else if (name == u"hold")
        act = &JobQueue::hold;
    else if (name == u"resume")
        act = &JobQueue::resume;
    else
        return Reply::error(QStringLiteral("unknown job action \"%1\" (use cancel, hold or resume)").arg(name), 404);
    request.touch(Touches::of(Touches::Kind::job, id));
    return changed(request, context, [&] {
        QString message;
        return changeReply((context.jobs->*act)(id, &message), message);
    });
}

Reply reorder(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("ids"));
    if (!body.ok())
        return body.reply();
    request.touch(Touches::of(Touches::Kind::job, ids));
    return changed(request, context, [&] {
        QString message;
        return changeReply(context.jobs->reorder(ids, &message), message);
    });
}

Reply pause(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const bool paused = body.flag(QStringLiteral("paused"));
    if (!body.ok())
        return body.reply();
    return changed(request, context, [&] {
        context.jobs->setPaused(paused);
        return Reply::json(QJsonObject{});
    });
}

Reply concurrency(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const qint64 max = body.integer(QStringLiteral("max"));
    if (!body.ok())
        return body.reply();
    return changed(request, context, [&] {
        // The clamp comes before the narrowing to int: 4294967298 would otherwise wrap to 2 and
        // pass for a valid count, while now it arrives as 1000. Values below -1 arrive as -1.
        if (!context.jobs->setMaxConcurrent(int(std::clamp<qint64>(max, -1, 1000))))
            return Reply::error(QStringLiteral("\"max\" must be 1 to 8"), 400);
        return Reply::json(QJsonObject{});
    });
}

Reply clearFinished(const Request &request, EngineContext &context)
{
    return changed(request, context, [&] {
        context.jobs->clearFinished();
        return Reply::json(QJsonObject{});
    });
}

// The jobs a stop or a kill interrupted, as kept in the catalog.
Reply pendingPasses(const Request &, EngineContext &context)
{
    context.jobs->refreshKeptTexts();
    return Reply::json(QJsonObject{{QStringLiteral("passes"), context.jobs->pendingPasses()}});
}

Reply resumePasses(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("ids"));
    if (!body.ok())
        return body.reply();
    context.jobs->refreshKeptTexts();
    request.touch(Touches::of(Touches::Kind::job, ids));
    return changed(request, context, [&] {
        QString message;
        return changeReply(context.jobs->resumePasses(ids, &message), message);
    });
}

Reply throttle(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString level = body.text(QStringLiteral("level"));
    const bool active = body.flag(QStringLiteral("app_active"));
    if (!body.ok())
        return body.reply();
    return changed(request, context, [&] {
        // applyThrottle judges the level's name. The refusal is made inside the callback, so with
        // a key it is an answer for SaveReply as well.
        if (!context.applyThrottle(level, active))
            return Reply::error(QStringLiteral("unknown level \"%1\" (use low, moderate, high or full)").arg(level), 400);
        return Reply::json(QJsonObject{});
    });
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/jobs"), context.bind(list));
    router.add("GET", QStringLiteral("api/jobs/<id>"), context.bind(one));
    // This pattern has four segments and the fixed POST paths under api/jobs have three, so
    // api/jobs/pause cannot be taken for an action on a job.
    router.add("POST", QStringLiteral("api/jobs/<id>/<action>"), context.bind(action));
    router.add("POST", QStringLiteral("api/jobs/reorder"), context.bind(reorder));
    router.add("POST", QStringLiteral("api/jobs/pause"), context.bind(pause));
    router.add("POST", QStringLiteral("api/jobs/concurrency"), context.bind(concurrency));
    router.add("POST", QStringLiteral("api/jobs/clear-finished"), context.bind(clearFinished));
    router.add("GET", QStringLiteral("api/pending-passes"), context.bind(pendingPasses));
    router.add("POST", QStringLiteral("api/pending-passes/resume"), context.bind(resumePasses));
    router.add("POST", QStringLiteral("api/throttle"), context.bind(throttle));
}

} // namespace JobRoutes
