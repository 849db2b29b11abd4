/*
 * Forwards each request to the engine and decides, before the engine has answered, whether that
 * answer will reach the client. The exchange is recorded at once, and its status and answer are
 * filled in when the engine's reply finishes. Then the answer is passed back, cut short or dropped
 * with the connection. The serial number ties the late reply to its record, since the list may
 * have been cleared or have grown in between.
 */
#include "support/LosingProxy.h"

#include "core/HttpMethodName.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace {

// Headers that belong to one connection, or that the proxy's own client writes.
bool passedOn(const QByteArray &name)
{
    // Names are kept in lower case because the lookup lowers its argument. Setting accept-encoding
    // by hand would stop Qt from decompressing the reply, and content-length is written anew for
    // the body actually sent.
    static const QSet<QByteArray> own = {"host", "connection", "content-length", "transfer-encoding", "keep-alive", "accept-encoding"};
    return !own.contains(name.toLower());
}

} // namespace

LosingProxy::LosingProxy(QUrl engine, QObject *parent) : QAbstractHttpServer(parent), m_engine(std::move(engine))
{
    // Port 0 lets the system pick a free port; a result of 0 means listening failed.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        qFatal("LosingProxy: cannot listen on 127.0.0.1");
}

QUrl LosingProxy::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QList<LosingProxy::Exchange> LosingProxy::writesWithoutKey() const
{
    QList<Exchange> found;
    for (const Exchange &exchange : m_exchanges) {
        if (exchange.method != "GET" && exchange.key.isEmpty())
            found.append(exchange);
    }
    return found;
}

bool LosingProxy::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Exchange exchange;
    exchange.method = httpMethodName(request.method());
    exchange.path = request.url().path(QUrl::FullyEncoded).mid(1);
    exchange.body = request.body();
    QUrl target = m_engine;
    // Encoded on both sides, so that an escape such as %2F in a path segment reaches the engine as
    // it was sent and does not turn into a separator.
    target.setPath(request.url().path(QUrl::FullyEncoded), QUrl::StrictMode);
    if (request.url().hasQuery())
        target.setQuery(request.url().query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkRequest forward(target);
    // A redirect goes back to the client as an answer; followed here, the client would never see
    // it.
    forward.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Idempotency-Key", Qt::CaseInsensitive) == 0)
            exchange.key = value;
        if (passedOn(name))
            forward.setRawHeader(name, value);
    }
    // The first answers under each key are lost; a later repeat's passes.
    bool lose = false;
    if (m_losing && exchange.method != "GET" && !exchange.key.isEmpty()) {
        // Counted before this exchange is appended. With one loss per key, the first request finds
        // 0 earlier ones and is lost, and the repeat finds 1 and passes. Clearing the record
        // starts the count again.
        const auto earlier = std::count_if(m_exchanges.cbegin(), m_exchanges.cend(),
                                           [&](const Exchange &sent) { return sent.key == exchange.key; });
        lose = earlier < m_losses;
    }
    exchange.lost = lose;
    exchange.serial = ++m_serial;
    const quint64 serial = exchange.serial;
    m_exchanges.append(exchange);

    // The client may disconnect while the engine is still working, so the socket is checked again
    // before it is used.
    QPointer<QTcpSocket> client(socket);
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QNetworkReply *reply = m_network.sendCustomRequest(forward, exchange.method, exchange.body);
    // Settled now, so switching the cutting setting later does not change a request already on its
    // way.
    const bool cut = lose && m_cutting;
    connect(reply, &QNetworkReply::finished, this, [this, reply, client, responder, serial, lose, cut] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        Exchange done;
        // Without an HTTP status the engine never answered, for example because it refused the
        // connection.
        done.status = status.isValid() ? status.toInt() : -1;
        done.answer = reply->readAll();
        // Recorded unless the test cleared the record meanwhile.
        for (Exchange &recorded : m_exchanges) {
            if (recorded.serial == serial) {
                recorded.status = done.status;
                recorded.answer = done.answer;
            }
        }
        // Announced before the client's connection is closed, so a directly connected slot runs
        // before the client can notice the loss.
        if (lose) {
            for (const Exchange &recorded : std::as_const(m_exchanges)) {
                if (recorded.serial == serial)
                    emit answerLost(recorded);
            }
        }
        if (!client)
            return;
        // The head and half the body pass, with the whole body's length, and the connection closes.
        if (cut && status.isValid()) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(done.status) + " Cut\r\n";
            for (const auto &[name, value] : reply->rawHeaderPairs()) {
                if (passedOn(name))
                    head += name + ": " + value + "\r\n";
            }
            // Two bytes more than the answer has, so that even an empty body falls short. An
            // answer of 10 bytes announces 12 and sends 5.
            head += "Content-Length: " + QByteArray::number(done.answer.size() + 2) + "\r\n\r\n";
            client->write(head + done.answer.left(done.answer.size() / 2));
            client->flush();
            // Closes only after the pending bytes are written; an abort here could throw away the
            // head that is meant to pass.
            client->disconnectFromHost();
            return;
        }
        // Nothing of the answer has passed: the client sees its connection close.
        if (lose || !status.isValid()) {
            client->abort();
            return;
        }
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(done.status));
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            if (passedOn(name))
                responder->writeHeader(name, value);
        }
        // The engine's own length was filtered out above, so it is set here from the bytes that
        // were read.
        responder->writeHeader("Content-Length", QByteArray::number(done.answer.size()));
        responder->writeBody(done.answer);
    });
    // The request counts as handled although its answer comes later; the lambda keeps the
    // responder alive until then.
    return true;
}

void LosingProxy::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    socket->abort();
}
