#pragma once

#include "http/UploadBudget.h"

#include <QByteArray>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// The listening socket of the HTTP front. A connection may send at most `maxRequestBytes` for one
// request (its head and body together): past that the request is answered 413 at once, and what
// the client still sends is read and dropped until it stops, so no request ever costs more memory
// than the limit. All connections together hold at most the shared budget of requests not yet read
// in full: a connection whose bytes would pass it is answered 503 the same way. The HTTP server
// calls requestHandled() for every request it reads in full.
class BoundedTcpServer : public QTcpServer
{
public:
    // The JSON bodies of the two refusals.
    struct Refusals
    {
        QByteArray tooLarge; // 413: the request passes its own limit
        QByteArray busy;     // 503: it would pass what all connections may hold together
    };

    BoundedTcpServer(qint64 maxRequestBytes, std::shared_ptr<UploadBudget> budget, Refusals refusals,
                     QObject *parent = nullptr);

    static void requestHandled(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void received(QTcpSocket *socket);
    // Gives back what the connection held of its unfinished request.
    void release(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QByteArray &statusLine, const QByteArray &body);

    qint64 m_maxRequestBytes;
    std::shared_ptr<UploadBudget> m_budget;
    Refusals m_refusals;
};
