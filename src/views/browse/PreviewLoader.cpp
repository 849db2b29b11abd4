#include "views/browse/PreviewLoader.h"

#include "views/browse/PictureDownload.h"

#include <QBuffer>
#include <QImageReader>

namespace {

constexpr int previewTransferTimeoutMs = 30000;

QImage paintable(QImage image)
{
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

PreviewLoader::PreviewLoader(QObject *parent) : QObject(parent), m_inbox(std::make_shared<PictureDownload::Inbox>(this)) {}

PreviewLoader::~PreviewLoader()
{
    m_inbox->close();
    PictureDownload::dropAll(m_jobs);
}

void PreviewLoader::fetch(const QUrl &url, Priority priority)
{
    if (!url.isValid() || m_pictures.contains(url) || m_jobs.contains(url))
        return;
    m_kept.insert(url);
    const quint64 serial = ++m_serial;
    const QSize fit = m_fitSize;
    // The pool thread the download ends on decodes the fitted copy first (quick: the decoder scales
    // while it reads), then the full picture, and hands each back as it is ready. Whatever came back
    // is tried as a picture: an error page is simply not one.
    const auto take = [this, inbox = m_inbox, url, serial, fit](std::optional<EngineReply> reply) {
        const QByteArray bytes = reply ? reply->body : QByteArray();
        if (!fit.isEmpty()) {
            QSize fullSize;
            const QImage fitted = decodeFitted(bytes, fit, &fullSize);
            inbox->post([this, url, serial, fitted, fullSize] { decoded(url, serial, fitted, fullSize, true); });
        }
        const QImage full = decodeFull(bytes);
        inbox->post([this, url, serial, full] { decoded(url, serial, full, full.size(), false); });
    };
    Job job;
    job.serial = serial;
    job.decodesLeft = fit.isEmpty() ? 1 : 2;
    job.read = PictureDownload::start(url, previewTransferTimeoutMs,
                                      priority == Priority::shown ? QNetworkRequest::HighPriority
                                                                  : QNetworkRequest::LowPriority,
                                      take);
    m_jobs.insert(url, job);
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
    PictureDownload::keepOnly(m_jobs, urls);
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
