#pragma once

#include <QByteArray>
#include <QTcpServer>

class QTcpSocket;

// The listening socket of the HTTP front. A connection may send at most `maxRequestBytes` for one
// request (its head and body together): past that the request is answered 413 at once, and what
// the client still sends is read and dropped until it stops, so no request ever costs more memory
// than the limit. The HTTP server calls requestHandled() for every request it reads in full.
class BoundedTcpServer : public QTcpServer
{
public:
    BoundedTcpServer(qint64 maxRequestBytes, QByteArray tooLargeBody, QObject *parent = nullptr);

    static void requestHandled(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(QTcpSocket *socket) const;

    qint64 m_maxRequestBytes;
    QByteArray m_tooLargeBody;
};
