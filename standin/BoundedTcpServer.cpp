#include "BoundedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Bytes a connection sent since its last request was read in full.
const char *const receivedProperty = "korimbelReceived";
// A refused client that sends nothing for this long is let go.
constexpr int drainIdleMs = 5000;

} // namespace

BoundedTcpServer::BoundedTcpServer(qint64 maxRequestBytes, QByteArray tooLargeBody, QObject *parent)
    : QTcpServer(parent), m_maxRequestBytes(maxRequestBytes), m_tooLargeBody(std::move(tooLargeBody))
{
}

void BoundedTcpServer::requestHandled(QTcpSocket *socket)
{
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
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        const qint64 received = socket->property(receivedProperty).toLongLong() + socket->bytesAvailable();
        socket->setProperty(receivedProperty, received);
        if (received > m_maxRequestBytes)
            refuse(socket);
    });
    addPendingConnection(socket);
}

void BoundedTcpServer::refuse(QTcpSocket *socket) const
{
    // The HTTP server reads no more of this connection; what it holds of the request goes with it.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(m_tooLargeBody.size()) + "\r\nConnection: close\r\n\r\n" + m_tooLargeBody);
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
