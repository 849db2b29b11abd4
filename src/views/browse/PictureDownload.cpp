/*
 * Sends picture requests on the transfer thread's pictures lane and passes the taker only the
 * optional reply, so a failure arrives as an empty one.
 */
#include "views/browse/PictureDownload.h"

#include "engine/EngineClient.h"

namespace PictureDownload {

Read start(const QUrl &url, int timeoutMs, QNetworkRequest::Priority priority, Take take)
{
    QNetworkRequest request = EngineClient::engineRequest(url);
    request.setTransferTimeout(timeoutMs);
    request.setPriority(priority);
    return TransferThread::get(
        request, [take = std::move(take)](std::optional<EngineReply> reply, const QString &) { take(std::move(reply)); },
        TransferThread::Lane::pictures);
}

void drop(Read read)
{
    // 0 stands for no download, so keepOnly and dropAll pass each entry's read unchecked.
    if (read != 0)
        TransferThread::abort(read);
}

} // namespace PictureDownload
