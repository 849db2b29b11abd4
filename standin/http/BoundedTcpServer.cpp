#include "http/BoundedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Bytes a connection sent since its last request was read in full, all counted in the budget.
const char *const receivedProperty = "korimbelReceived";
// A refused client that sends nothing for this long is let go.
constexpr int drainIdleMs = 5000;

} // namespace

BoundedTcpServer::BoundedTcpServer(qint64 maxRequestBytes, std::shared_ptr<UploadBudget> budget, Refusals refusals,
                                   QObject *parent)
    : QTcpServer(parent), m_maxRequestBytes(maxRequestBytes), m_budget(std::move(budget)), m_refusals(std::move(refusals))
{
}

void BoundedTcpServer::requestHandled(QTcpSocket *socket)
{
    // The HTTP server keeps the connections this server accepted as they are, children of it.
    if (auto *server = dynamic_cast<BoundedTcpServer *>(socket->parent()))
        server->release(socket);
}

void BoundedTcpServer::release(QTcpSocket *socket)
{
    m_budget->giveBack(socket->property(receivedProperty).toLongLong());
    socket->setProperty(receivedProperty, 0);
}

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Replies go out at once: with Nagle's algorithm a reply written in pieces waits for the
    // client's delayed acknowledgement (about 40 ms) before its last piece leaves.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP server's own reader, so it sees each chunk before that reads it.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { received(socket); });
    // A connection that goes while a request is unfinished takes its share of the budget with it.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { release(socket); });
    addPendingConnection(socket);
}

void BoundedTcpServer::received(QTcpSocket *socket)
{
    const qint64 before = socket->property(receivedProperty).toLongLong();
    const qint64 received = before + socket->bytesAvailable();
    if (received > m_maxRequestBytes) {
        refuse(socket, "413 Payload Too Large", m_refusals.tooLarge);
        return;
    }
    if (!m_budget->take(before, received)) {
        refuse(socket, "503 Service Unavailable", m_refusals.busy);
        return;
    }
    socket->setProperty(receivedProperty, received);
}

void BoundedTcpServer::refuse(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &body)
{
    // The HTTP server reads no more of this connection; what it holds of the request goes with it.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    socket->write("HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // A client that is still sending reads the answer once its upload ends; closing now would
    // reset the connection under it and lose the answer.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(drainIdleMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, idle] {
        socket->readAll();
        idle->start();
    });
    idle->start();
}
