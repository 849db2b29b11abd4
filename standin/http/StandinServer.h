#pragma once

#include "http/Router.h"
#include "http/ServeOptions.h"
#include "http/UploadBudget.h"

#include <QAbstractHttpServer>

#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

// The HTTP front of the engine: checks the Host header, dispatches to the router and
// sends the reply, after an optional artificial delay used by tests of slow engines.
// A request body of more than 32 MiB is answered 413 and never read whole; all the requests not
// yet read in full hold at most maxPendingBytes together beyond their first maxHeadBytes each, and
// a connection that would pass that is answered 503.
class StandinServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    static constexpr qint64 maxHeadBytes = 64 * 1024; // the request line and headers
    // Two bodies of the largest size at once, beyond the first maxHeadBytes of every request.
    static constexpr qint64 maxPendingBytes = 2 * maxBodyBytes;

    StandinServer(ServeOptions options, int slowMs, QObject *parent = nullptr);

    Router &router() { return m_router; }
    // Listens on every address of the options; false with *message when one is taken.
    bool start(QString *message);
    quint16 port() const { return m_options.port; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // Requests no route may see: from a web page, or with a body that is not JSON.
    std::optional<Reply> refusedRequest(const QHttpServerRequest &request) const;
    static Reply tooLargeReply();
    static Reply busyReply();
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, Reply reply);
    void send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply);

    ServeOptions m_options;
    int m_slowMs = 0;
    Router m_router;
    std::shared_ptr<UploadBudget> m_uploads = std::make_shared<UploadBudget>(maxPendingBytes, maxHeadBytes);
};
