#include "views/browse/PreviewLoader.h"

#include "engine/EngineClient.h"

#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>

namespace {

constexpr int previewTransferTimeoutMs = 30000;

} // namespace

PreviewLoader::PreviewLoader(QObject *parent) : QObject(parent) {}

PreviewLoader::~PreviewLoader()
{
    for (QNetworkReply *reply : std::as_const(m_jobs)) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

void PreviewLoader::fetch(const QUrl &url, Priority priority)
{
    if (!url.isValid() || m_pictures.contains(url) || m_jobs.contains(url))
        return;
    m_kept.insert(url);
    QNetworkRequest request(url);
    request.setTransferTimeout(previewTransferTimeoutMs);
    request.setPriority(priority == Priority::shown ? QNetworkRequest::HighPriority : QNetworkRequest::LowPriority);
    QNetworkReply *reply = EngineClient::network().get(request);
    m_jobs.insert(url, reply);
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { downloaded(url, reply); });
}

void PreviewLoader::downloaded(const QUrl &url, QNetworkReply *reply)
{
    reply->deleteLater();
    const auto job = m_jobs.find(url);
    if (job == m_jobs.end() || *job != reply)
        return;
    *job = nullptr;
    // Whatever came back is tried as a picture: an error page is simply not one.
    const QByteArray bytes = reply->readAll();
    const QSize fit = m_fitSize;
    QtConcurrent::run([bytes, fit] { return decode(bytes, fit); }).then(this, [this, url](const Picture &picture) {
        const auto it = m_jobs.constFind(url);
        if (it == m_jobs.cend() || *it != nullptr)
            return; // dropped while decoding
        m_jobs.erase(it);
        if (!picture.isNull() && m_kept.contains(url))
            m_pictures.insert(url, picture);
        emit loaded(url, picture);
    });
}

void PreviewLoader::keepOnly(const QSet<QUrl> &urls)
{
    m_kept = urls;
    for (auto it = m_pictures.begin(); it != m_pictures.end();)
        it = urls.contains(it.key()) ? std::next(it) : m_pictures.erase(it);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (urls.contains(it.key())) {
            ++it;
            continue;
        }
        if (QNetworkReply *reply = *it) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        it = m_jobs.erase(it);
    }
}

PreviewLoader::Picture PreviewLoader::decode(const QByteArray &bytes, const QSize &fitSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    Picture picture{image, {}};
    if (!fitSize.isEmpty()) {
        const QSize fitted = image.size().scaled(fitSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        picture.fitted = fitted == image.size() ? image : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}
