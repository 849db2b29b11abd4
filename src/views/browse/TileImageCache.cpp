/*
 * Makes transparent images sized for a display scale, finds areas of a single pixel value in them,
 * stores finished entries and paints them, whole or around a hole. Sizes and positions come in
 * points, while the areas found and the hole are in the image's own pixels; its device pixel ratio
 * converts between the two. An entry's uniform part is painted as a plain fill and the rest copied
 * from its image.
 */
#include "views/browse/TileImageCache.h"

#include <QRegion>

#include <optional>

QImage TileImageCache::blank(const QSizeF &size, qreal devicePixelRatio)
{
    // Rounds up so a fraction of a pixel still gets room; the 1e-6 absorbs floating-point noise,
    // so 100.0000001 gives 100 pixels, not 101.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio - 1e-6)),
                       int(std::ceil(size.height() * devicePixelRatio - 1e-6)));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

namespace {

// `points` in the image's pixels when the image is in `format` and every pixel there is `value`
// (the first one there, when `value` is empty), else an empty rectangle.
QRect partOfOneValue(const QImage &image, const QRectF &points, QImage::Format format, std::optional<QRgb> *value)
{
    if (points.isEmpty())
        return {};
    const qreal dpr = image.devicePixelRatio();
    // Rounded outwards, so partly covered edge pixels are tested too; the intersection keeps the
    // scan line reads inside the image.
    const QRect pixels = QRectF(points.topLeft() * dpr, points.size() * dpr).toAlignedRect().intersected(image.rect());
    if (pixels.isEmpty() || image.format() != format)
        return {};
    if (!*value)
        *value = reinterpret_cast<const QRgb *>(image.constScanLine(pixels.top()))[pixels.left()];
    const QRgb expected = **value;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (line[x] != expected)
                return {};
        }
    }
    return pixels;
}

} // namespace

QRect TileImageCache::transparentPart(const QImage &image, const QRectF &points)
{
    std::optional<QRgb> transparent = QRgb(0);
    return partOfOneValue(image, points, QImage::Format_ARGB32_Premultiplied, &transparent);
}

QRect TileImageCache::uniformPart(const QImage &image, const QRectF &points, QRgb *colour)
{
    std::optional<QRgb> found;
    const QRect part = partOfOneValue(image, points, QImage::Format_RGB32, &found);
    // With no uniform part, `colour` keeps the caller's value.
    if (!part.isEmpty())
        *colour = *found;
    return part;
}

TileImageCache::Kept TileImageCache::store(const Key &key, Kept *kept)
{
    // Copied before the insert, which may delete `kept` at once.
    const Kept made = *kept;
    m_images.insert(key, kept); // the cache owns it, or deletes it when it cannot hold it
    return made;
}

namespace {

QPointF snapped(const QPointF &topLeft, qreal dpr)
{
    // Rounds to whole device pixels: at a ratio of 2, x = 10.3 becomes 20.6, then 21, and returns
    // as 10.5.
    return {std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr};
}

} // namespace

void TileImageCache::draw(QPainter &painter, const QPointF &topLeft, const QImage &image)
{
    if (image.isNull())
        return;
    painter.drawImage(QRectF(snapped(topLeft, image.devicePixelRatio()), image.deviceIndependentSize()), image);
}

void TileImageCache::drawAround(QPainter &painter, const QPointF &topLeft, const QImage &image, const QRect &hole)
{
    // An empty uniform part makes every piece come from the image.
    drawAround(painter, topLeft, Kept{image, {}, {}, 0}, hole);
}

void TileImageCache::drawAround(QPainter &painter, const QPointF &topLeft, const Kept &kept, const QRect &hole)
{
    const QImage &image = kept.image;
    if (image.isNull())
        return;
    const qreal dpr = image.devicePixelRatio();
    const QPointF origin = snapped(topLeft, dpr);
    const auto at = [&](const QRect &pixels) {
        return QRectF(origin + QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr);
    };
    // The remainder splits into rectangles that don't overlap, so no pixel is painted twice, which
    // would show where the image is translucent.
    const QRegion shown = QRegion(image.rect()).subtracted(hole);
    const QRegion filled = shown.intersected(kept.uniform);
    for (const QRect &pixels : shown.subtracted(filled))
        painter.drawImage(at(pixels), image, QRectF(pixels));
    const QColor colour = QColor::fromRgb(kept.colour);
    for (const QRect &pixels : filled)
        painter.fillRect(at(pixels), colour);
}
