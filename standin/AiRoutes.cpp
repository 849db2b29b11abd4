/*
 * Answers the Ollama and model routes without running a model. The status tells whether the
 * executable is found but gives running as false, the model list is empty, and requests that need
 * a model end in an error. Those handlers check their input first, so a malformed request gets 400
 * and a well-formed one 503.
 */
#include "AiRoutes.h"

#include "BodyReader.h"
#include "EngineContext.h"
#include "Router.h"

#include <QJsonArray>
#include <QStandardPaths>

namespace {

// Searches the executable path anew on each call, so an install or a removal shows in the next
// reply.
bool ollamaInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ollama")).isEmpty();
}

QString unavailableText()
{
    return ollamaInstalled() ? QStringLiteral("This engine cannot run Ollama models.")
                             : QStringLiteral("Ollama is not installed.");
}

Reply status(const Request &, EngineContext &)
{
    return Reply::json(QJsonObject{{QStringLiteral("installed"), ollamaInstalled()}, {QStringLiteral("running"), false}});
}

Reply check(const Request &request, EngineContext &)
{
    if (request.queryValue(QStringLiteral("model")).isEmpty())
        return Reply::error(QStringLiteral("query item \"model\" is required"), 400);
    return Reply::error(unavailableText(), 503);
}

Reply models(const Request &, EngineContext &)
{
    return Reply::json(QJsonObject{{QStringLiteral("models"), QJsonArray()}});
}

// Downloading and describing: the request is checked, then refused.
Reply modelRequest(const Request &request, EngineContext &)
{
    BodyReader body(request);
    body.text(QStringLiteral("model"));
    // Only the presence and the type of the model are checked here; an empty string passes and
    // gets the 503.
    if (!body.ok())
        return body.reply();
    return Reply::error(unavailableText(), 503);
}

} // namespace

void AiRoutes::registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/ollama"), context.bind(status));
    // Starting is attempted nowhere; the reply is the state afterwards, still not running.
    router.add("POST", QStringLiteral("api/ollama/start"), context.bind(status));
    router.add("GET", QStringLiteral("api/ollama/check"), context.bind(check));
    router.add("GET", QStringLiteral("api/models"), context.bind(models));
    router.add("POST", QStringLiteral("api/models/pull"), context.bind(modelRequest));
    router.add("POST", QStringLiteral("api/describe"), context.bind(modelRequest));
}
