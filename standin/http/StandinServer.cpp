/*
 * Listens on the loopback addresses, passes each request that clears the checks to the router and
 * writes the reply to its socket. handleRequest() gives back the upload budget, checks size, Host
 * and origin, then builds the Request for dispatch(). Its replies go through respond(), which
 * waits for pending ones and may delay them, and then send(). start() has to run first, because
 * the Host check compares against the port it stores.
 */
#include "http/StandinServer.h"

#include "base/HandOff.h"
#include "http/BoundedTcpServer.h"
#include "http/WebPageRequests.h"

#include "core/HttpMethodName.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

std::optional<Reply> StandinServer::refusedRequest(const QHttpServerRequest &request) const
{
    // No web page may drive the engine.
    const QString path = request.url().path().mid(1);
    // Comes before the body check, so a request refused here gets 403 whatever its content type.
    if (const std::optional<QString> refused = WebPageRequests::refusal(path, request.headers(), m_options))
        return Reply::error(*refused, 403);
    // A body is JSON, and says so: a form or plain text (all a page may send without asking) is refused.
    if (!request.body().isEmpty()) {
        // Parameters and case are ignored: "Application/JSON; charset=utf-8" becomes
        // "application/json". A body without the header gives an empty type and is refused.
        const QByteArray type = headerValue(request, "Content-Type").split(';').value(0).trimmed().toLower();
        if (type != "application/json")
            return Reply::error(QStringLiteral("the body must be sent as application/json"), 415);
    }
    return std::nullopt;
}

StandinServer::StandinServer(ServeOptions options, int slowMs, QObject *parent)
    : QAbstractHttpServer(parent), m_options(std::move(options)), m_slowMs(slowMs)
{
}

// Only a failure on the first address is fatal, so nothing is bound when this returns false.
bool StandinServer::start(QString *message)
{
    const QList<QHostAddress> addresses = m_options.listenAddresses();
    quint16 port = m_options.port;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // The listener counts head and body together, hence the sum. The listeners share
        // m_uploads, so the budget covers both addresses at once.
        auto *listener = new BoundedTcpServer(maxBodyBytes + maxHeadBytes, m_uploads, {tooLargeReply().body, busyReply().body}, this);
        const quint16 bound = listener->listen(addresses.at(i), port) ? listener->serverPort() : 0;
        if (bound == 0)
            delete listener;
        else
            bind(listener);
        if (bound == 0) {
            // "localhost" also tries IPv6; a machine without it still serves IPv4.
            if (i > 0)
                continue;
            *message = QStringLiteral("cannot listen on %1 port %2 (is the port already in use?)")
                           .arg(addresses.at(i).toString())
                           .arg(port);
            return false;
        }
        port = bound;
    }
    // acceptsHostHeader() needs the real port; with 0 left here it would refuse the port that
    // clients use.
    m_options.port = port;
    return true;
}

// Used for bodies measured here and, through start(), for uploads the listener cuts off, so both
// give the same message.
Reply StandinServer::tooLargeReply()
{
    return Reply::error(QStringLiteral("the request is larger than %1 MiB").arg(maxBodyBytes / (1024 * 1024)), 413);
}

Reply StandinServer::busyReply()
{
    return Reply::error(QStringLiteral("the engine is receiving too many requests at once: send it again later"), 503);
}

bool StandinServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Stays ahead of every early return: otherwise a refused request would keep its share of the
    // budget while its connection stays open.
    BoundedTcpServer::requestHandled(socket);
    // The listener limits only the sum, so a request with a small head can still carry a body over
    // maxBodyBytes.
    if (request.body().size() > maxBodyBytes) {
        respond(request, socket, tooLargeReply());
        return true;
    }
    // Stays empty when the header is missing, and the check below then refuses the request.
    QByteArray host;
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Host", Qt::CaseInsensitive) == 0)
            host = value;
    }
    if (!m_options.acceptsHostHeader(host)) {
        respond(request, socket,
                Reply::error(QStringLiteral("this engine only answers requests addressed to its loopback address"), 421));
        return true;
    }
    if (const std::optional<Reply> refused = refusedRequest(request)) {
        respond(request, socket, *refused);
        return true;
    }
    Request req;
    req.method = httpMethodName(request.method());
    // Split while still encoded, then decoded piece by piece, so an encoded slash stays inside its
    // segment: "a%2Fb" is the one segment "a/b", not two.
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    for (const QString &segment : encodedPath.split(u'/', Qt::SkipEmptyParts))
        req.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    req.query = QUrlQuery(request.url());
    req.headers = request.headers();
    req.body = request.body();
    respond(request, socket, m_router.dispatch(req));
    return true;
}

void StandinServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    respond(request, socket, Reply::error(QStringLiteral("not found"), 404));
}

void StandinServer::respond(const QHttpServerRequest &request, QTcpSocket *socket, Reply reply)
{
    // The request object lives as long as its socket. The client may go away before a pending
    // reply is ready: the guard drops the reply then.
    if (reply.pending) {
        // The finished reply goes through respond() again, so it gets the same delay, and one that
        // is itself pending is waited for in turn.
        handOff(*reply.pending, this, [this, &request, guard = QPointer<QTcpSocket>(socket)](Reply done) {
            if (guard)
                respond(request, guard, std::move(done));
        });
        return;
    }
    if (m_slowMs > 0) {
        // With the socket as context, the timer is dropped if the socket is destroyed, so neither
        // the pointer nor the request is used after that. The reply is captured by copy because
        // the parameter ends with this call.
        QTimer::singleShot(m_slowMs, socket, [this, &request, socket, reply] { send(request, socket, reply); });
        return;
    }
    send(request, socket, reply);
}

void StandinServer::send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    // The short write() sets type and length by itself but takes no further headers; with those,
    // status line, headers and body must be written one by one in this order.
    if (reply.headers.isEmpty()) {
        responder.write(reply.body, reply.contentType, status);
    } else {
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", reply.contentType);
        // Tells the client where the body ends, since the connection may stay open.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &[name, value] : reply.headers)
            responder.writeHeader(name, value);
        responder.writeBody(reply.body);
    }
    if (reply.afterSent) {
        // Pushes the reply out before the callback, which may end the process. The wait blocks
        // this thread for at most a second, and the callback runs even if bytes are left.
        socket->flush();
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(1000);
        // Runs from the event loop, after the current request handling has returned.
        QTimer::singleShot(0, this, reply.afterSent);
    }
}

#include "moc_StandinServer.cpp"
