#include "views/browse/TileImageCache.h"

QImage TileImageCache::blank(const QSizeF &size, qreal devicePixelRatio)
{
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio - 1e-6)),
                       int(std::ceil(size.height() * devicePixelRatio - 1e-6)));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

QImage TileImageCache::store(const Key &key, QImage *image)
{
    const QImage made = *image;
    m_images.insert(key, image); // the cache owns it, or deletes it when it cannot hold it
    return made;
}

void TileImageCache::draw(QPainter &painter, const QPointF &topLeft, const QImage &image)
{
    if (image.isNull())
        return;
    const qreal dpr = image.devicePixelRatio();
    const QPointF snapped(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr);
    painter.drawImage(QRectF(snapped, image.deviceIndependentSize()), image);
}
