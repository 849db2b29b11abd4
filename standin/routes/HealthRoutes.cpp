/*
 * Answers health checks and shutdown requests from values copied out of this object at
 * registration, so the routes don't depend on its lifetime and don't see later changes to its
 * fields.
 */
#include "routes/HealthRoutes.h"

#include "http/Router.h"

#include <QUuid>

void HealthRoutes::registerOn(Router &router) const
{
    router.add("GET", QStringLiteral("healthz"),
               [build = build, library = library, load = loadPercent, instance = instance](const Request &) {
                   // With no load callback set, the load is reported as 0.
                   return Reply::json(QJsonObject{
                       {QStringLiteral("build"), build},
                       {QStringLiteral("load"), load ? load() : 0},
                       {QStringLiteral("library"), library},
                       {QStringLiteral("instance"), instance},
                   });
               });
    router.add("POST", QStringLiteral("api/shutdown"), [shutdown = shutdown, ignore = ignoreShutdown](const Request &) {
        Reply reply = Reply::json(QJsonObject{});
        // An ignored shutdown gets the same empty object as an obeyed one.
        if (!ignore)
            reply.afterSent = shutdown;
        return reply;
    },
               // The engine is stopping: a repeat that still reaches it stops nothing more.
               Router::Repeat::harmless);
}

QString HealthRoutes::newInstance()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
