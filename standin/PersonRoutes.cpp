/*
 * Answers the person and face routes of an engine that keeps no faces: lists are empty, counts are
 * zero, a person id is not found, and scan and import are refused. Handlers that take parameters
 * or a body still check them first, so a malformed request gets the reader's own reply instead of
 * the fixed answer. registerOn binds the handlers to the context and adds them to the router.
 */
#include "PersonRoutes.h"

#include "BodyReader.h"
#include "EngineContext.h"
#include "QueryReader.h"
#include "Router.h"

#include <QJsonArray>

namespace PersonRoutes {
namespace {

// A path id that can't be read gets the badId reply; one that can, gets 404, because no person
// exists here. For id 12 the text is "no person with id 12".
Reply unknownPerson(const Request &request)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    return Reply::error(QStringLiteral("no person with id %1").arg(id), 404);
}

Reply persons(const Request &request, EngineContext &)
{
    QueryReader query(request);
    // The value is not used: reading it only lets query.ok() report a bad one.
    query.optionalInteger(QStringLiteral("collection"));
    if (!query.ok())
        return query.reply();
    return Reply::json(QJsonObject{{QStringLiteral("persons"), QJsonArray()}});
}

// Shared by the seven routes with an <id>, whatever their method, since each of them first needs a
// person that exists.
Reply personRequest(const Request &request, EngineContext &)
{
    return unknownPerson(request);
}

Reply proposals(const Request &request, EngineContext &)
{
    QueryReader query(request);
    query.optionalNumber(QStringLiteral("max"));
    if (!query.ok())
        return query.reply();
    return Reply::json(QJsonObject{{QStringLiteral("proposals"), QJsonArray()}});
}

Reply consolidate(const Request &request, EngineContext &)
{
    QueryReader query(request);
    query.optionalNumber(QStringLiteral("max"));
    if (!query.ok())
        return query.reply();
    // Merging nothing is a success with a count of 0, not an error.
    return Reply::json(QJsonObject{{QStringLiteral("merged"), 0}});
}

Reply facesStatus(const Request &, EngineContext &)
{
    return Reply::json(QJsonObject{
        {QStringLiteral("faces"), 0},
        {QStringLiteral("scanned"), false},
        {QStringLiteral("engine_recognition"), false},
    });
}

// The body is checked before the refusal, so a malformed file_ids gets the body reader's reply and
// only a well-formed request gets 501.
Reply faceScan(const Request &request, EngineContext &)
{
    BodyReader body(request);
    body.optionalIntegerList(QStringLiteral("file_ids"));
    if (!body.ok())
        return body.reply();
    return Reply::error(QStringLiteral("This engine has no face recognition; use the on-device face scan."), 501);
}

Reply faceImport(const Request &request, EngineContext &)
{
    BodyReader body(request);
    if (!body.ok())
        return body.reply();
    return Reply::error(QStringLiteral("This engine does not store faces."), 501);
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/persons"), context.bind(persons));
    router.add("GET", QStringLiteral("api/persons/proposals"), context.bind(proposals));
    router.add("POST", QStringLiteral("api/persons/consolidate"), context.bind(consolidate));
    // The <id> is the first variable part of the path, which unknownPerson reads as index 0.
    router.add("GET", QStringLiteral("api/persons/<id>/photos"), context.bind(personRequest));
    router.add("GET", QStringLiteral("api/persons/<id>/suggestions"), context.bind(personRequest));
    router.add("POST", QStringLiteral("api/persons/<id>/split"), context.bind(personRequest));
    router.add("PUT", QStringLiteral("api/persons/<id>"), context.bind(personRequest));
    router.add("DELETE", QStringLiteral("api/persons/<id>"), context.bind(personRequest));
    router.add("POST", QStringLiteral("api/persons/<id>/merge"), context.bind(personRequest));
    router.add("POST", QStringLiteral("api/persons/<id>/dismiss"), context.bind(personRequest));
    router.add("GET", QStringLiteral("api/faces/status"), context.bind(facesStatus));
    router.add("POST", QStringLiteral("api/faces/scan"), context.bind(faceScan));
    router.add("POST", QStringLiteral("api/faces/import"), context.bind(faceImport));
}

} // namespace PersonRoutes
