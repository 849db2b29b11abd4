#include "views/browse/ThumbnailFrame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Scales each pixel of a `side` × `side` corner square by how much of it lies inside the rounded
// corner; (cx, cy) is the square's corner pixel nearest the frame's corner, (sx, sy) the
// direction into the frame. Pixels outside the picture are skipped.
void cutCorner(QImage &picture, const QPoint &offset, int cx, int cy, int sx, int sy, qreal radius)
{
    const int side = int(std::ceil(radius));
    for (int j = 0; j < side; ++j) {
        const int py = cy + sy * j - offset.y();
        if (py < 0 || py >= picture.height())
            continue;
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(py));
        for (int i = 0; i < side; ++i) {
            const int px = cx + sx * i - offset.x();
            if (px < 0 || px >= picture.width())
                continue;
            // Distance of the pixel's centre from the corner circle's centre, against the radius.
            const qreal dx = radius - (i + 0.5);
            const qreal dy = radius - (j + 0.5);
            const qreal coverage = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            if (dx <= 0 || dy <= 0 || coverage >= 1)
                continue;
            const QRgb p = line[px];
            const auto scaled = [coverage](int channel) { return int(std::lround(channel * coverage)); };
            line[px] = qRgba(scaled(qRed(p)), scaled(qGreen(p)), scaled(qBlue(p)), scaled(qAlpha(p)));
        }
    }
}

} // namespace

QString ThumbnailFrame::cacheKey(const QString &pictureKey) const
{
    return pictureKey + u'@' + QString::number(size.width()) + u'x' + QString::number(size.height()) + u'r'
           + QString::number(cornerRadius);
}

QPoint ThumbnailFrame::offset(const QSize &fitted) const
{
    return {(size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2};
}

QSize ThumbnailFrame::fittedSize(const QSize &picture) const
{
    return picture.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool ThumbnailFrame::cutsCorners(const QSize &fitted) const
{
    if (cornerRadius <= 0)
        return false;
    // A corner is cut where the picture reaches into the square of the radius at that corner.
    const int side = int(std::ceil(cornerRadius));
    const QPoint at = offset(fitted);
    const int horizontal = std::min(at.x(), size.width() - at.x() - fitted.width());
    const int vertical = std::min(at.y(), size.height() - at.y() - fitted.height());
    return horizontal < side && vertical < side;
}

QImage ThumbnailFrame::fit(const QImage &picture) const
{
    if (picture.isNull() || isEmpty())
        return {};
    const QSize fitted = fittedSize(picture.size());
    const bool cut = cutsCorners(fitted);
    // An opaque result lets the painter copy it and skip whatever lies beneath it.
    const QImage::Format format =
        cut || picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage result;
    if (picture.size() == fitted) {
        result = picture.convertToFormat(format);
    } else if (fitted.width() >= picture.width() && fitted.height() >= picture.height()) {
        // Enlarged (a small thumbnail in a large tile): the painter's bilinear filter looks the same
        // as QImage::scaled's here, takes half its time and writes the final format directly.
        result = QImage(fitted, format);
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), fitted), picture);
    } else {
        // Shrunk: QImage::scaled averages every source pixel, where a bilinear filter would skip some.
        result = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
    }
    result.setDevicePixelRatio(1);
    if (cut) {
        const QPoint at = offset(fitted);
        const int right = size.width() - 1;
        const int bottom = size.height() - 1;
        cutCorner(result, at, 0, 0, 1, 1, cornerRadius);
        cutCorner(result, at, right, 0, -1, 1, cornerRadius);
        cutCorner(result, at, 0, bottom, 1, -1, cornerRadius);
        cutCorner(result, at, right, bottom, -1, -1, cornerRadius);
    }
    return result;
}
