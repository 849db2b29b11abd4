/*
 * Turns zoom, pan and resize requests into one magnification and one origin, from which the
 * visible rectangle and both coordinate conversions are computed. Each of these requests first
 * moves the origin freely, then constrain pulls it back inside the document. The picture size
 * affects only the fitted rectangles; the pan limits follow the viewport.
 */
#include "views/browse/ZoomGeometry.h"

#include <algorithm>
#include <cmath>

QRectF ZoomGeometry::visibleRect() const
{
    return QRectF(m_origin, m_viewport / m_magnification);
}

void ZoomGeometry::viewportChanged(const QSizeF &viewport)
{
    const QSizeF size = viewport.expandedTo(QSizeF(0, 0));
    if (size == m_viewport)
        return;
    // The centre keeps its share of the document across the refit.
    const QRectF before = visibleRect();
    // An empty viewport has no centre to keep and would divide by zero, so the middle is taken.
    // Example: 400 wide at magnification 2 with origin x 100 has its centre at 200, a share of
    // 0.5; at 800 wide the origin becomes 400 - 200 = 200.
    const QPointF share = m_viewport.isEmpty()
                              ? QPointF(0.5, 0.5)
                              : QPointF(before.center().x() / m_viewport.width(), before.center().y() / m_viewport.height());
    m_viewport = size;
    const QSizeF visible = m_viewport / m_magnification;
    m_origin = QPointF(share.x() * m_viewport.width() - visible.width() / 2,
                       share.y() * m_viewport.height() - visible.height() / 2);
    constrain();
}

void ZoomGeometry::setPictureSize(const QSizeF &size)
{
    m_picture = size.expandedTo(QSizeF(0, 0));
}

void ZoomGeometry::setMaxMagnification(double value)
{
    m_max = std::max(1.0, value);
    if (m_magnification > m_max)
        setMagnification(m_max);
}

QRectF ZoomGeometry::pictureRect() const
{
    if (m_picture.isEmpty() || m_viewport.isEmpty())
        return {};
    const QSizeF fitted = m_picture.scaled(m_viewport, Qt::KeepAspectRatio);
    return QRectF(QPointF((m_viewport.width() - fitted.width()) / 2, (m_viewport.height() - fitted.height()) / 2),
                  fitted);
}

QRectF ZoomGeometry::pictureRectInView() const
{
    const QRectF picture = pictureRect();
    if (picture.isEmpty())
        return {};
    return QRectF(documentToView(picture.topLeft()), picture.size() * m_magnification);
}

QPointF ZoomGeometry::viewToDocument(const QPointF &view) const
{
    return m_origin + view / m_magnification;
}

QPointF ZoomGeometry::documentToView(const QPointF &document) const
{
    return (document - m_origin) * m_magnification;
}

void ZoomGeometry::setMagnification(double value, const QPointF &viewPoint)
{
    // std::clamp lets NaN through, and the origin would then become NaN too.
    if (std::isnan(value))
        return;
    const double magnification = std::clamp(value, 1.0, m_max);
    // Taken before the magnification changes, since viewToDocument divides by it. Going from 1 to
    // 2 around view x 100 with origin 0, the anchor is 100 and the origin becomes 100 - 50 = 50.
    const QPointF anchor = viewToDocument(viewPoint);
    m_magnification = magnification;
    m_origin = anchor - viewPoint / magnification;
    constrain();
}

void ZoomGeometry::zoomByWheel(double lines, const QPointF &viewPoint)
{
    if (lines == 0)
        return;
    setMagnification(m_magnification * std::exp(0.02 * lines), viewPoint);
}

void ZoomGeometry::pan(const QPointF &viewDelta)
{
    m_origin -= viewDelta / m_magnification;
    constrain();
}

void ZoomGeometry::reset()
{
    m_magnification = 1;
    m_origin = QPointF();
    constrain();
}

QRectF ZoomGeometry::constrainBoundsRect(const QRectF &proposed, const QSizeF &document)
{
    QRectF rect = proposed;
    const auto axis = [](qreal origin, qreal extent, qreal documentExtent) {
        // An extent of 500 in a document of 400 gives -50, which leaves 50 on either side. This
        // case also keeps std::clamp from getting an upper bound below 0.
        if (extent > documentExtent)
            return (documentExtent - extent) * 0.5;
        return std::clamp(origin, 0.0, documentExtent - extent);
    };
    rect.moveLeft(axis(rect.left(), rect.width(), document.width()));
    rect.moveTop(axis(rect.top(), rect.height(), document.height()));
    return rect;
}

void ZoomGeometry::constrain()
{
    m_origin = constrainBoundsRect(visibleRect(), m_viewport).topLeft();
}
