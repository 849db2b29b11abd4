#include "views/browse/PreviewLoader.h"

#include "views/browse/PictureDownload.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkReply>
#include <QtConcurrent>

namespace {

constexpr int previewTransferTimeoutMs = 30000;

QImage paintable(QImage image)
{
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

PreviewLoader::PreviewLoader(QObject *parent) : QObject(parent) {}

PreviewLoader::~PreviewLoader()
{
    PictureDownload::dropAll(m_jobs, this);
}

void PreviewLoader::fetch(const QUrl &url, Priority priority)
{
    if (!url.isValid() || m_pictures.contains(url) || m_jobs.contains(url))
        return;
    m_kept.insert(url);
    QNetworkReply *reply = PictureDownload::start(
        url, previewTransferTimeoutMs,
        priority == Priority::shown ? QNetworkRequest::HighPriority : QNetworkRequest::LowPriority);
    Job job;
    job.serial = ++m_serial;
    job.reply = reply;
    m_jobs.insert(url, job);
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { downloaded(url, reply); });
}

void PreviewLoader::downloaded(const QUrl &url, QNetworkReply *reply)
{
    reply->deleteLater();
    const auto it = m_jobs.find(url);
    if (it == m_jobs.end() || it->reply != reply)
        return;
    it->reply = nullptr;
    const quint64 serial = it->serial;
    // Whatever came back is tried as a picture: an error page is simply not one.
    const QByteArray bytes = reply->readAll();
    const QSize fit = m_fitSize;
    it->decodesLeft = fit.isEmpty() ? 1 : 2;
    // One task decodes the fitted copy first (quick: the decoder scales while it reads), then the
    // full picture; a watcher, a child of the loader, brings each back, so a loader gone by then
    // hears nothing and the task only ever touches its own bytes.
    struct Decoded {
        QImage image;
        QSize fullSize;
        bool fitted = false;
    };
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, url, serial](int index) {
        const Decoded result = watcher->resultAt(index);
        decoded(url, serial, result.image, result.fullSize, result.fitted);
    });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QtConcurrent::run([bytes, fit](QPromise<Decoded> &promise) {
        if (!fit.isEmpty()) {
            QSize fullSize;
            QImage image = decodeFitted(bytes, fit, &fullSize);
            promise.addResult(Decoded{std::move(image), fullSize, true});
        }
        const QImage full = decodeFull(bytes);
        promise.addResult(Decoded{full, full.size(), false});
    }));
}

void PreviewLoader::decoded(const QUrl &url, quint64 serial, const QImage &image, const QSize &fullSize, bool fitted)
{
    const auto it = m_jobs.find(url);
    if (it == m_jobs.end() || it->serial != serial)
        return; // dropped, or fetched anew, while decoding
    Picture &picture = it->picture;
    if (!image.isNull()) {
        (fitted ? picture.fitted : picture.full) = image;
        picture.fullSize = fullSize;
    }
    const bool last = --it->decodesLeft == 0;
    const Picture result = picture;
    if (last)
        m_jobs.erase(it);
    if (!result.isNull() && m_kept.contains(url))
        m_pictures.insert(url, result);
    // Each picture shows as it comes (the fitted copy first, as a rule); a failure of both is
    // told with the last.
    if (last || !image.isNull())
        emit loaded(url, result);
}

void PreviewLoader::keepOnly(const QSet<QUrl> &urls)
{
    m_kept = urls;
    for (auto it = m_pictures.begin(); it != m_pictures.end();)
        it = urls.contains(it.key()) ? std::next(it) : m_pictures.erase(it);
    PictureDownload::keepOnly(m_jobs, urls, this);
}

QImage PreviewLoader::decodeFull(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return paintable(reader.read());
}

QImage PreviewLoader::decodeFitted(const QByteArray &bytes, const QSize &fitSize, QSize *fullSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    // The scaled size is the stored picture's; a quarter turn swaps the sides it must fit.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize frame = turned ? fitSize.transposed() : fitSize;
    if (stored.width() > frame.width() || stored.height() > frame.height())
        reader.setScaledSize(stored.scaled(frame, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = paintable(reader.read());
    if (image.isNull())
        return {};
    *fullSize = turned ? stored.transposed() : stored;
    return image;
}

#include "moc_PreviewLoader.cpp"
