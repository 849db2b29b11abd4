/*
 * Sends requests to an Ollama server on this computer and blocks the calling thread until each one
 * ends. The constructor checks the host once through baseURL; when it is refused, get, post and
 * postStreaming return an Answer with status -1 without touching the network. Otherwise they go
 * through ollamaPerform, which uses a fresh network manager and event loop per call, so calls
 * share no connection state. postStreaming also cuts the incoming bytes into JSON lines.
 */
#include "analysis/OllamaClient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

// Runs one request on this thread's own event loop and waits for its end.
OllamaClient::Answer ollamaPerform(const QUrl &url, const QByteArray &method, const QByteArray &body, int timeoutMs,
                             const std::function<bool(QNetworkReply &)> &onData = {})
{
    // Declared before the reply so that it is destroyed after it. The manager is the reply's
    // parent and would otherwise delete it first, leaving the unique_ptr to delete it again.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Limits the time without any bytes moving, not the whole request, so a long answer that keeps
    // arriving isn't cut off.
    request.setTransferTimeout(timeoutMs);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (onData) {
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            if (!onData(*reply))
                reply->abort();
        });
    }
    // A reply that has already finished won't emit its signal again, and the loop would then wait
    // forever.
    if (!reply->isFinished())
        loop.exec();
    OllamaClient::Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        answer.status = status.toInt();
    // With onData set, this is only what the callback has not read yet.
    answer.body = reply->readAll();
    return answer;
}

} // namespace

// A body that isn't JSON parses to an empty object and so falls through to the status texts.
QString OllamaClient::Answer::errorText() const
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString error = object.value(QStringLiteral("error")).toString();
    if (!error.isEmpty())
        return error;
    if (status < 0)
        return QStringLiteral("Ollama did not answer.");
    return QStringLiteral("Ollama answered HTTP %1.").arg(status);
}

std::optional<QUrl> OllamaClient::baseURL(const QString &host)
{
    QString text = host.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("127.0.0.1:11434");
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("http://") + text;
    QUrl url(text);
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return std::nullopt;
    if (url.port() < 0)
        url.setPort(11434);
    // Host names are not looked up: apart from "localhost", only a literal loopback address
    // passes.
    const QString name = url.host();
    const QHostAddress address(name);
    const bool loopback = name == u"localhost" || (!address.isNull() && address.isLoopback());
    if (!loopback)
        return std::nullopt;
    // Reduced to the root so that relative paths such as "api/version" resolve directly below it.
    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    return url;
}

bool OllamaClient::installedOnPath()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ollama")).isEmpty();
}

OllamaClient::OllamaClient(const QString &host) : m_base(baseURL(host)), m_host(host) {}

QString OllamaClient::unavailableText() const
{
    if (!m_base)
        return QStringLiteral("OLLAMA_HOST must be a loopback address; this engine talks to Ollama on this computer only.");
    return QStringLiteral("Ollama is not running.");
}

bool OllamaClient::running() const
{
    return get(QStringLiteral("api/version"), 2000).ok();
}

OllamaClient::Answer OllamaClient::get(const QString &path, int timeoutMs) const
{
    if (!m_base)
        return {};
    return ollamaPerform(m_base->resolved(QUrl(path)), "GET", {}, timeoutMs);
}

OllamaClient::Answer OllamaClient::post(const QString &path, const QJsonObject &body, int timeoutMs) const
{
    if (!m_base)
        return {};
    return ollamaPerform(m_base->resolved(QUrl(path)), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutMs);
}

OllamaClient::Answer OllamaClient::postStreaming(const QString &path, const QJsonObject &body,
                                                 const std::function<bool(const QJsonObject &)> &line, int idleTimeoutMs) const
{
    if (!m_base)
        return {};
    QByteArray pending;
    bool stopped = false;
    Answer answer = ollamaPerform(m_base->resolved(QUrl(path)), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                            idleTimeoutMs, [&](QNetworkReply &reply) {
                                // A chunk may end inside a line. After one that holds a full line
                                // and half of the next, the first is handed over and the half
                                // waits here for more bytes.
                                pending += reply.readAll();
                                qsizetype end;
                                while (!stopped && (end = pending.indexOf('\n')) >= 0) {
                                    const QByteArray text = pending.left(end).trimmed();
                                    pending.remove(0, end + 1);
                                    if (!text.isEmpty() && !line(QJsonDocument::fromJson(text).object()))
                                        stopped = true;
                                }
                                return !stopped;
                            });
    // The last line may come without its line break.
    pending += answer.body;
    // Skipped for a failed status, so that an error body left here isn't handed over as a result.
    if (!stopped && !pending.trimmed().isEmpty() && answer.ok())
        line(QJsonDocument::fromJson(pending.trimmed()).object());
    // The callback has already taken these bytes out of the reply; they are put back for errorText
    // to parse.
    if (!answer.ok())
        answer.body = pending;
    return answer;
}
