#pragma once

// A request to the stand-in engine sent without waiting for its answer, for tests that act while
// the engine works on it.

#include "support/HangGuard.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace standin {

class PendingRequest
{
public:
    PendingRequest(QNetworkAccessManager &network, const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {})
    {
        QNetworkRequest request(url);
        request.setTransferTimeout(4 * testing::hangGuardMs);
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        m_reply.reset(network.sendCustomRequest(request, method, body));
    }
    bool answered() const { return m_reply->isFinished(); }
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    QByteArray body() { return m_reply->readAll(); }

private:
    std::unique_ptr<QNetworkReply> m_reply;
};

} // namespace standin
