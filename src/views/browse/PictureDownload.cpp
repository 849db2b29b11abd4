#include "views/browse/PictureDownload.h"

#include "engine/EngineClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace PictureDownload {

QNetworkReply *start(const QUrl &url, int timeoutMs, QNetworkRequest::Priority priority)
{
    QNetworkRequest request = EngineClient::engineRequest(url);
    request.setTransferTimeout(timeoutMs);
    request.setPriority(priority);
    return EngineClient::network().get(request);
}

void drop(QNetworkReply *reply, QObject *receiver)
{
    reply->disconnect(receiver);
    reply->abort();
    reply->deleteLater();
}

} // namespace PictureDownload
