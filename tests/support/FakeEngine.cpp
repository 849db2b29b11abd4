/*
 * Runs a small HTTP server on the local machine that records each request it handles and answers
 * with scripted responses. A request goes through handleRequest, which picks a route, to respond,
 * which may poll until an answer is ready, and on to answerWith, which waits for a gate and a
 * delay before it writes. The response factories only fill in fields; these last two steps give
 * them their meaning. It all happens on the event loop of the server's thread, so a test has to
 * keep that loop running while it waits.
 */
#include "support/FakeEngine.h"

#include "core/HttpMethodName.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

// Gives the first header of that name, in any letter case. An absent header and an empty one both
// return an empty value; hasHeader tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeResponse FakeResponse::json(const QJsonValue &value, int status)
{
    FakeResponse r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // QJsonDocument holds only an object or an array at the top. A bare value is therefore
        // wrapped in an array and the brackets are cut off again: 5 becomes [5] and then 5.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        r.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return r;
}

FakeResponse FakeResponse::raw(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// The cleared content type is what makes answerWith send the status without a body or headers of
// its own.
FakeResponse FakeResponse::empty(int status)
{
    FakeResponse r;
    r.status = status;
    r.contentType.clear();
    return r;
}

FakeResponse FakeResponse::error(const QString &text, int status)
{
    return json(QJsonObject{{QStringLiteral("error"), text}}, status);
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse r;
    r.drop = true;
    return r;
}

FakeResponse FakeResponse::garbage()
{
    return verbatimBytes("this is not HTTP\r\n\r\n");
}

FakeResponse FakeResponse::verbatimBytes(const QByteArray &bytes)
{
    FakeResponse r;
    r.verbatim = bytes;
    return r;
}

FakeResponse FakeResponse::redirect(const QUrl &to, int status)
{
    FakeResponse r;
    r.status = status;
    r.location = to.toEncoded();
    return r;
}

// Changes a copy, so one response can serve as the base of several. The same holds for heldBy.
FakeResponse FakeResponse::after(std::chrono::milliseconds wait) const
{
    FakeResponse r = *this;
    r.delay = wait;
    return r;
}

FakeResponse FakeResponse::heldBy(AnswerGate &gate) const
{
    FakeResponse r = *this;
    r.gate = &gate;
    return r;
}

// Only the function counts in such a response; status, body, delay and gate are taken from the
// answer it finally returns.
FakeResponse FakeResponse::when(std::function<std::optional<FakeResponse>()> ready)
{
    FakeResponse r;
    r.ready = std::move(ready);
    return r;
}

// The state changes before the signal goes out, so slots already find the gate open and nothing
// held. Opening it again does nothing.
void AnswerGate::open()
{
    if (m_open)
        return;
    m_open = true;
    m_held = 0;
    emit opened();
}

FakeEngine::FakeEngine(QObject *parent) : QAbstractHttpServer(parent)
{
    m_fallback = FakeResponse::error(QStringLiteral("no route"), 404);
    // Port 0 lets the system choose a free one, so several servers can run side by side.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        qFatal("FakeEngine: cannot listen on 127.0.0.1");
}

void FakeEngine::stopListening()
{
    for (QTcpServer *server : servers())
        server->close();
    // Closing a listening server leaves its accepted connections open. Aborting them makes waiting
    // clients see the connection break at once.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

bool FakeEngine::listenAgain()
{
    bool listening = false;
    // Uses the old port, so addresses handed out earlier work again. Because the earlier result
    // stands last in the condition, each server is tried even after one has succeeded.
    for (QTcpServer *server : servers())
        listening = server->isListening() || server->listen(QHostAddress::LocalHost, m_port) || listening;
    return listening;
}

bool FakeEngine::isListening() const
{
    const QList<QTcpServer *> listening = servers();
    return std::any_of(listening.begin(), listening.end(), [](const QTcpServer *server) { return server->isListening(); });
}

QUrl FakeEngine::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

void FakeEngine::on(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    on(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeEngine::on(const QByteArray &method, const QString &path, Handler handler)
{
    // A later script for the same route replaces the earlier one.
    m_routes.removeIf([&](const Route &r) { return !r.prefix && r.method == method && r.path == path; });
    m_routes.append(Route{method, path, false, std::move(handler)});
}

// Defaults have their own list, which is searched only when no scripted route fits, so even a
// prefix route wins over a default.
void FakeEngine::byDefault(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    m_defaults.removeIf([&](const Route &r) { return r.method == method && r.path == path; });
    m_defaults.append(Route{method, path, false, [response](const RecordedRequest &) { return response; }});
}

// Adds to the earlier prefix routes without replacing any. When several fit, the one added first
// is used.
void FakeEngine::onPrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    m_routes.append(Route{method, prefix, true, std::move(handler)});
}

void FakeEngine::setFallback(const FakeResponse &response)
{
    m_fallback = response;
}

RecordedRequest FakeEngine::last() const
{
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

QList<RecordedRequest> FakeEngine::requestsTo(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests)
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

int FakeEngine::count(const QByteArray &method, const QString &path) const
{
    return int(requestsTo(method, path).size());
}

// Counts all recorded requests, whatever their route, and runs the event loop meanwhile so that
// they can arrive.
bool FakeEngine::waitForRequests(int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_requests.size() >= n; }, timeoutMs);
}

void FakeEngine::waitForQuiet(int pauseMs) const
{
    // Starting at -1 forces at least one pause. The loop ends after a whole pause without a new
    // request; one that arrives during a pause costs another.
    qsizetype seen = -1;
    while (seen != m_requests.size()) {
        seen = m_requests.size();
        QTest::qWait(pauseMs);
    }
}

bool FakeEngine::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = httpMethodName(request.method());
    const QUrl url = request.url();
    // Drops the leading slash and keeps the percent-encoding, so a route with a space has to be
    // scripted with %20.
    recorded.path = url.path(QUrl::FullyEncoded).mid(1);
    recorded.hasQuery = url.hasQuery();
    recorded.rawQuery = url.query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    m_requests.append(recorded);
    // Sent before the routes are searched, so a directly connected slot can still script the
    // answer to this very request.
    emit requestReceived(recorded);

    const Route *match = nullptr;
    for (const Route &route : m_routes) {
        if (route.method != recorded.method)
            continue;
        if (!route.prefix && route.path == recorded.path) {
            // An exact route ends the search and overrides a prefix route found before it.
            match = &route;
            break;
        }
        if (route.prefix && !match && recorded.path.startsWith(route.path))
            match = &route;
    }
    for (const Route &route : m_defaults) {
        if (!match && route.method == recorded.method && route.path == recorded.path)
            match = &route;
    }
    respond(request, socket, match ? match->handler(recorded) : m_fallback);
    return true;
}

void FakeEngine::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    respond(request, socket, m_fallback);
}

void FakeEngine::respond(const QHttpServerRequest &request, QTcpSocket *socket, const FakeResponse &response)
{
    QPointer<QTcpSocket> guard(socket);
    // The responder can't be copied, while the callbacks that carry it can be, so they share it.
    // The guarded pointer beside it turns null once the socket is destroyed.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (response.ready) {
        // Asked again until it answers, as long as the client still waits.
        auto poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, guard, responder, ready = response.ready] {
            if (!guard) {
                poll->deleteLater();
                return;
            }
            if (const std::optional<FakeResponse> answer = ready()) {
                poll->deleteLater();
                // The answer may bring its own delay or gate, but a ready function in it is not
                // consulted.
                answerWith(guard, responder, *answer);
            }
        });
        poll->start();
        return;
    }
    answerWith(guard, responder, response);
}

void FakeEngine::answerWith(QPointer<QTcpSocket> guard, std::shared_ptr<QHttpServerResponder> responder,
                            const FakeResponse &response)
{
    // The order of the checks sets the precedence: a drop, then verbatim bytes, then a redirect.
    // The socket is checked again because it may have gone during the wait.
    auto send = [guard, responder, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        if (!response.verbatim.isEmpty()) {
            guard->write(response.verbatim);
            guard->flush();
            guard->disconnectFromHost();
            return;
        }
        const auto status = static_cast<QHttpServerResponder::StatusCode>(response.status);
        if (!response.location.isEmpty())
            responder->write(response.body, {{"Location", response.location}}, status);
        else if (response.contentType.isEmpty())
            responder->write(QByteArray(), QHttpServerResponder::HeaderList{}, status);
        else
            responder->write(response.body, response.contentType, status);
    };
    // The delay starts when the gate opens, not when the request arrives: with 100 ms and a gate,
    // the answer leaves 100 ms after the opening.
    auto answer = [this, send, delay = response.delay] {
        if (delay.count() > 0)
            QTimer::singleShot(delay, this, send);
        else
            send();
    };
    if (response.gate && !response.gate->isOpen()) {
        ++response.gate->m_held;
        // The single-shot connection keeps a held request from being answered twice.
        connect(response.gate, &AnswerGate::opened, this, answer, Qt::SingleShotConnection);
        return;
    }
    answer();
}
