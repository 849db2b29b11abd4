/*
 * Plays Ollama on top of a FakeEngine by scripting its routes once, in the constructor. Each
 * scripted route reads the public fields when a request arrives, so a test can change the models,
 * the caption or `down` between requests without scripting again. A successful pull adds to the
 * same model list that the tag listing reports and that generating checks, so a model can be
 * pulled and then used as with a real server.
 */
#include "support/FakeOllama.h"

#include <QJsonArray>

FakeOllama::FakeOllama()
{
    // Wraps a route's answer so that `down` is looked at for each request, not once when the route
    // is scripted.
    const auto whenUp = [this](auto answer) {
        return [this, answer](const RecordedRequest &request) { return down ? FakeResponse::dropped() : answer(request); };
    };
    m_server.on("GET", QStringLiteral("api/version"),
                whenUp([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"version", "0.5.7"}}); }));
    m_server.on("GET", QStringLiteral("api/tags"), whenUp([this](const RecordedRequest &) {
                    QJsonArray list;
                    for (const QString &name : std::as_const(models))
                        list.append(QJsonObject{{"name", name}, {"model", name}, {"size", 6000000000LL}});
                    return FakeResponse::json(QJsonObject{{"models", list}});
                }));
    m_server.on("POST", QStringLiteral("api/generate"),
                whenUp([this](const RecordedRequest &request) { return answerGenerate(request); }));
    m_server.on("POST", QStringLiteral("api/pull"), whenUp([this](const RecordedRequest &request) { return answerPull(request); }));
    m_server.setFallback(FakeResponse::raw("404 page not found", 404, "text/plain"));
}

QString FakeOllama::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.port());
}

QString FakeOllama::missingModelText(const QString &model)
{
    return QStringLiteral("model \"%1\" not found, try pulling it first").arg(model);
}

FakeResponse FakeOllama::answerGenerate(const RecordedRequest &request)
{
    const QJsonObject body = request.json();
    const QString model = body.value("model").toString();
    if (!models.contains(model))
        return FakeResponse::error(missingModelText(model), 404);
    const QJsonArray images = body.value("images").toArray();
    // A request without images only loads the model: it gets an empty response, is not counted as
    // a caption and is never held by the gate.
    if (images.isEmpty())
        return FakeResponse::json(QJsonObject{{"model", model}, {"response", ""}, {"done", true}});
    for (const QJsonValue &image : images) {
        // Text that is not base64 decodes to bytes that fail the signature check below, so it is
        // refused the same way.
        const QByteArray bytes = QByteArray::fromBase64(image.toString().toLatin1());
        if (!bytes.startsWith("\xFF\xD8") && !bytes.startsWith("\x89PNG")) {
            ++m_unreadable;
            return FakeResponse::error(QStringLiteral("image: unknown format"), 400);
        }
    }
    // Counted before the gate holds the answer, so a test can see that a caption was asked for
    // while it is still held.
    ++m_captions;
    QJsonArray flagList;
    for (const QString &flag : std::as_const(flags))
        flagList.append(flag);
    const QJsonObject answer{{"caption", caption}, {"rating", rating}, {"reason", reason}, {"flags", flagList}};
    // The caption object travels as a string inside "response", so the client has to parse JSON
    // twice.
    FakeResponse described = FakeResponse::json(QJsonObject{
        {"model", model}, {"response", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}, {"done", true}});
    described.gate = captionGate;
    return described;
}

FakeResponse FakeOllama::answerPull(const RecordedRequest &request)
{
    const QString model = request.json().value("model").toString();
    QByteArray lines = R"({"status":"pulling manifest"})" "\n";
    if (pullFailures.contains(model)) {
        lines += R"({"error":"pull model manifest: file does not exist"})" "\n";
        // The failure comes with status 200: only the error line in the body tells it, and the
        // model is not installed.
        return FakeResponse::raw(lines, 200, "application/x-ndjson");
    }
    // Progress of 0, 400 and 1000 out of 1000 reads as 0%, 40% and 100%.
    for (const int completed : {0, 400, 1000})
        lines += QJsonDocument(QJsonObject{{"status", "pulling 2a1b"}, {"digest", "sha256:2a1b"}, {"total", 1000},
                                           {"completed", completed}})
                     .toJson(QJsonDocument::Compact)
                 + '\n';
    lines += R"({"status":"success"})" "\n";
    // Pulling a model again must not list it twice.
    if (!models.contains(model))
        models.append(model);
    return FakeResponse::raw(lines, 200, "application/x-ndjson");
}
