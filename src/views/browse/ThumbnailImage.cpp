#include "views/browse/ThumbnailImage.h"

#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailLoader.h"

#include <cmath>

ThumbnailImage::ThumbnailImage(ThumbnailLoader &loader, QObject *parent) : QObject(parent), m_loader(loader)
{
    // A failure while the engine could not be reached is not this photo's: the view that shows it
    // paints it again, which loads it again.
    connect(&m_loader, &ThumbnailLoader::unreachedForgotten, this, [this](const QSet<QString> &keys) {
        if (!m_failed || !keys.contains(m_doneKey))
            return;
        m_failed = false;
        m_doneKey.clear();
        emit changed();
    });
}

ThumbnailImage::~ThumbnailImage()
{
    cancel();
}

int ThumbnailImage::pixelSize(double targetPoints, double scale)
{
    const double product = scale * targetPoints;
    if (std::isnan(product) || product <= 256)
        return 256;
    if (product > 2048)
        return 2048;
    return int(std::ceil(product / 256)) * 256;
}

QUrl ThumbnailImage::requestURL(const QUrl &url, int pixelSize)
{
    if (!url.isValid())
        return url;
    const QString item = QStringLiteral("w=") + QString::number(pixelSize);
    const QString query = url.query(QUrl::FullyEncoded);
    QUrl request = url;
    request.setQuery(query.isEmpty() ? item : query + u'&' + item, QUrl::StrictMode);
    return request.isValid() ? request : url;
}

QString ThumbnailImage::cacheKey(const QUrl &requestURL, int pixelSize)
{
    return requestURL.toString(QUrl::FullyEncoded) + u'#' + QString::number(pixelSize);
}

QString ThumbnailImage::currentKey() const
{
    return m_url ? cacheKey(requestURL(*m_url, m_pixelSize), m_pixelSize) : QString();
}

void ThumbnailImage::setSource(const std::optional<QUrl> &url, double targetPoints)
{
    const int pixels = pixelSize(targetPoints, m_loader.displayScale());
    if (url == m_url && pixels == m_pixelSize) {
        m_targetPoints = targetPoints;
        return;
    }
    // The old request is no longer this state's; a download already running still fills the cache.
    if (!m_requestedKey.isEmpty()) {
        m_loader.release(this, m_requestedKey, false);
        m_requestedKey.clear();
    }
    if (url != m_url) {
        m_image = QImage();
        // Without a URL the placeholder keeps the failure look it had.
        if (url)
            m_failed = false;
    }
    m_url = url;
    m_targetPoints = targetPoints;
    m_pixelSize = pixels;
    m_key = currentKey();
    m_doneKey.clear();
}

void ThumbnailImage::load()
{
    if (!m_url) {
        m_image = QImage();
        return;
    }
    const QString &key = m_key;
    if (key == m_requestedKey || (key == m_doneKey && !tooSmallFor(m_frame)))
        return;
    // A kept picture shows at once when there is no frame to fit it to, or its fitted copy is kept
    // too; else the loader fits it off the UI thread. A fitted copy alone (its picture was read
    // only at the frame's size, or has left the cache) shows as it is.
    const std::optional<QImage> cached = m_loader.cache().find(key);
    const std::optional<QImage> fitted =
        m_frame.isEmpty() ? std::nullopt : m_loader.fittedCache().find(m_frame.cacheKey(key));
    if ((cached && (m_frame.isEmpty() || fitted)) || fitted) {
        m_image = cached ? *cached : *fitted;
        m_reduced = !cached;
        m_imageKey = key;
        m_failed = false;
        m_doneKey = key;
        if (fitted) {
            m_fitted = *fitted;
            m_fittedFrom = m_image.cacheKey();
            m_fittedFrame = m_frame;
        }
        return;
    }
    m_requestedKey = key;
    m_loader.request(this, requestURL(*m_url, m_pixelSize), key, m_pixelSize, m_frame);
}

void ThumbnailImage::cancel()
{
    if (m_requestedKey.isEmpty())
        return;
    const QString key = m_requestedKey;
    m_requestedKey.clear();
    m_loader.release(this, key, true);
}

bool ThumbnailImage::tooSmallFor(const ThumbnailFrame &frame) const
{
    if (!m_reduced || m_image.isNull() || frame.isEmpty())
        return false;
    const QSize shown = frame.fittedSize(m_image.size());
    return shown.width() > m_image.width() || shown.height() > m_image.height();
}

void ThumbnailImage::deliver(const QString &key, const QImage &image, const ThumbnailFrame &frame, const QImage &fitted,
                             bool reduced)
{
    // A late answer for a source this state no longer shows is only cached.
    if (key != m_requestedKey)
        return;
    m_requestedKey.clear();
    m_doneKey = key;
    if (image.isNull()) {
        m_failed = true;
    } else {
        m_image = image;
        m_imageKey = key;
        m_reduced = reduced;
        m_failed = false;
        if (!fitted.isNull()) {
            m_fitted = fitted;
            m_fittedFrom = image.cacheKey();
            m_fittedFrame = frame;
        }
    }
    emit changed();
}

QImage ThumbnailImage::fittedImage(const ThumbnailFrame &frame) const
{
    if (m_image.isNull() || frame.isEmpty())
        return {};
    if (m_fittedFrom != m_image.cacheKey() || m_fittedFrame != frame || m_fitted.isNull()) {
        m_fitted = frame.fit(m_image);
        m_fittedFrom = m_image.cacheKey();
        m_fittedFrame = frame;
        // An enlarged stand-in is not kept: the state loads the picture this frame needs.
        if (!m_imageKey.isEmpty() && !tooSmallFor(frame))
            m_loader.fittedCache().insert(frame.cacheKey(m_imageKey), m_fitted);
    }
    return m_fitted;
}

#include "moc_ThumbnailImage.cpp"
