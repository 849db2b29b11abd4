/*
 * Composes a cell's picture in device pixels from the preview and images kept between calls.
 * picture() first has prepare() redraw the mask and outlines if the size, pixel ratio or
 * placeholder colour differs, then draws the preview, cuts it with the mask and lays one outline
 * on top.
 */
#include "views/inspector/SiblingCellPainter.h"

#include "views/common/SystemColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

namespace {

QPainterPath roundedSquare(QSizeF size)
{
    QPainterPath shape;
    // Half a point of inset keeps a 1-point outline, which straddles the path, inside the image:
    // at the left edge it covers 0 to 1.
    shape.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    return shape;
}

} // namespace

QImage SiblingCellPainter::blank() const
{
    QImage image(m_pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void SiblingCellPainter::prepare(QSize pixels, qreal dpr, const QColor &placeholder)
{
    if (pixels == m_pixels && dpr == m_dpr && placeholder.rgba() == m_placeholder && !m_shape.isNull())
        return;
    m_pixels = pixels;
    m_dpr = dpr;
    m_placeholder = placeholder.rgba();
    const QSizeF size = QSizeF(pixels) / dpr;
    const QPainterPath shape = roundedSquare(size);
    m_shape = blank();
    {
        QPainter p(&m_shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.fillPath(shape, Qt::white);
    }
    for (const bool keeper : {false, true}) {
        QImage &outline = m_outline[keeper];
        outline = blank();
        QPainter p(&outline);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QColor edge = keeper ? SystemColor::green() : placeholder;
        if (!keeper)
            edge.setAlphaF(0.3f);
        p.setPen(QPen(edge, keeper ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

QImage SiblingCellPainter::picture(const QImage &preview, bool keeper, QSize pixels, qreal dpr, const QColor &placeholder)
{
    prepare(pixels, dpr, placeholder);
    QImage drawn = blank();
    if (preview.isNull())
        drawn.fill(QColor(128, 128, 128, 38));
    QPainter p(&drawn);
    if (!preview.isNull()) {
        // The preview fills the square, centred; what lies outside the rounded square is cut off below.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Expanding covers the whole square: a 300 x 200 preview in 100 x 100 pixels becomes 150 x
        // 100, its corner at (-25, 0).
        const QSizeF size = QSizeF(preview.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
        const QPointF corner((pixels.width() - size.width()) / 2, (pixels.height() - size.height()) / 2);
        p.drawImage(QRectF(corner, size), preview);
    }
    // This mode scales what is drawn by the mask's alpha. It must be set back before the outline,
    // whose transparent middle would otherwise erase the picture.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, m_shape);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, m_outline[keeper]);
    p.end();
    // Set only after painting, because the drawing above counts in device pixels.
    drawn.setDevicePixelRatio(dpr);
    return drawn;
}
