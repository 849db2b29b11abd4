#pragma once

// A request to the stand-in engine sent without waiting for its answer, for tests that act while
// the engine works on it.

#include "support/HangGuard.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <memory>

namespace standin {

class PendingRequest
{
public:
    PendingRequest(QNetworkAccessManager &network, const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {},
                   const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url);
        request.setTransferTimeout(4 * testing::hangGuardMs);
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        m_reply.reset(network.sendCustomRequest(request, method, body));
        QObject::connect(m_reply.get(), &QNetworkReply::uploadProgress, m_reply.get(), [this](qint64 sent, qint64 total) {
            m_sent = m_sent || (total > 0 && sent == total);
        });
    }
    PendingRequest(const PendingRequest &) = delete;
    PendingRequest &operator=(const PendingRequest &) = delete;

    bool answered() const { return m_reply->isFinished(); }
    // Whether all of its body went out (a request with a body only).
    bool sent() const { return m_sent || answered(); }
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    QByteArray body() { return m_reply->readAll(); }

private:
    std::unique_ptr<QNetworkReply> m_reply;
    bool m_sent = false;
};

} // namespace standin
