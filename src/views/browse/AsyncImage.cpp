/*
 * Fetches pictures by URL, decodes them just large enough to fill a cell, and paints them cropped
 * to a shape. request() either takes the picture at once from m_source or starts a download, whose
 * decoded image travels through the inbox to decoded(). Both ways record the image or the failure
 * with the size asked for, then emit loaded(). keepOnly() forgets whatever belongs to URLs no
 * longer wanted.
 */
#include "views/browse/AsyncImage.h"

#include "views/browse/PictureDownload.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

AsyncImage::AsyncImage(QObject *parent) : QObject(parent), m_inbox(std::make_shared<PictureDownload::Inbox>(this)) {}

AsyncImage::~AsyncImage()
{
    // The download callbacks share ownership of the inbox and can outlast this object, while what
    // they post uses it; the inbox is therefore closed before the loads are dropped.
    m_inbox->close();
    PictureDownload::dropAll(m_loading);
}

void AsyncImage::request(const QUrl &url, const QSize &pixels)
{
    // A URL already loading is not started again, even for a larger size; that size has to be
    // requested once more after the load ends.
    if (!url.isValid() || pixels.isEmpty() || m_loading.contains(url) || m_failed.contains(url))
        return;
    // A picture decoded for a smaller cell is shown until the sharper one arrives.
    if (const auto held = m_decodedFor.constFind(url);
        held != m_decodedFor.cend() && held->width() >= pixels.width() && held->height() >= pixels.height())
        return;
    if (m_source) {
        const QImage image = m_source(url, pixels);
        if (image.isNull())
            m_failed.insert(url);
        else
            m_images.insert(url, image);
        m_decodedFor.insert(url, pixels);
        emit loaded(url);
        return;
    }
    // The serial tells this load from an earlier one of the same URL that keepOnly() dropped.
    const quint64 serial = ++m_serial;
    // Read and decoded on the pool thread the download ends on; a failed one comes back null.
    const auto take = [this, inbox = m_inbox, url, serial, pixels](std::optional<EngineReply> reply) {
        const QImage image = reply && reply->status >= 200 && reply->status <= 299 ? decodeFilling(reply->body, pixels) : QImage();
        // The callback changes no member itself; the maps and sets are updated in decoded().
        inbox->post([this, url, serial, image] { decoded(url, serial, image); });
    };
    m_loading.insert(url, Load{serial, PictureDownload::start(url, transferTimeoutMs, QNetworkRequest::NormalPriority, take), pixels});
}

void AsyncImage::decoded(const QUrl &url, quint64 serial, const QImage &image)
{
    const auto it = m_loading.find(url);
    if (it == m_loading.end() || it->serial != serial)
        return; // dropped while it was on its way
    // The size is copied out of the load before the erase below invalidates the iterator.
    m_decodedFor.insert(url, it->pixels);
    m_loading.erase(it);
    if (image.isNull())
        m_failed.insert(url);
    else
        m_images.insert(url, image);
    emit loaded(url);
}

void AsyncImage::paintFilling(QPainter &painter, const QPainterPath &shape, const QRect &cell, const QImage &image)
{
    if (image.isNull()) {
        painter.fillPath(shape, QColor(128, 128, 128, 38));
        return;
    }
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    // The picture covers the whole cell and the clip cuts off the excess: a 300 by 200 image in a
    // 100 by 100 cell is drawn 150 by 100, losing about 25 at each side.
    const QSizeF size = QSizeF(image.size()).scaled(QSizeF(cell.size()), Qt::KeepAspectRatioByExpanding);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(cell.center()) - QPointF(size.width() / 2, size.height() / 2), size), image);
    painter.restore();
}

void AsyncImage::keepOnly(const QSet<QUrl> &urls)
{
    for (auto it = m_images.begin(); it != m_images.end();)
        it = urls.contains(it.key()) ? std::next(it) : m_images.erase(it);
    for (auto it = m_decodedFor.begin(); it != m_decodedFor.end();)
        it = urls.contains(it.key()) ? std::next(it) : m_decodedFor.erase(it);
    // Forgetting a failure lets a later request() try that URL again.
    for (auto it = m_failed.begin(); it != m_failed.end();)
        it = urls.contains(*it) ? std::next(it) : m_failed.erase(it);
    PictureDownload::keepOnly(m_loading, urls);
}

QImage AsyncImage::decodeFilling(const QByteArray &bytes, const QSize &pixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && !size.isEmpty() && !pixels.isEmpty()) {
        // A quarter-turn in the EXIF turns the picture's sides.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        // The larger ratio makes both sides reach the target: 400 by 200 for 100 by 100 gives
        // max(0.25, 0.5), so the picture is decoded at 200 by 100. A scale of 1 or more leaves it
        // at its own size, so nothing is enlarged here.
        const double scale = std::max(double(pixels.width()) / size.width(), double(pixels.height()) / size.height());
        if (scale < 1) {
            QSize scaled(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
            // The reader scales before it applies the rotation, so the size worked out for the
            // upright picture is turned back to the stored orientation.
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                scaled.transpose();
            reader.setScaledSize(scaled);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // QPainter draws these two formats quickly, so converting once here spares work at each paint.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

#include "moc_AsyncImage.cpp"
