#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

// Where a zoomable picture is shown: the picture fitted into the viewport (the document, as large
// as the viewport), magnified by 1 … the maximum around a point, and panned within its limits.
// Positions in the document are viewport pixels at magnification 1; the visible rectangle is the
// part of the document the viewport shows, `viewport / magnification` in size.
class ZoomGeometry {
public:
    explicit ZoomGeometry(double maxMagnification = 8) : m_max(std::max(1.0, maxMagnification)) {}

    QSizeF viewport() const { return m_viewport; }
    QSizeF pictureSize() const { return m_picture; }
    double magnification() const { return m_magnification; }
    double minMagnification() const { return 1; }
    double maxMagnification() const { return m_max; }
    // The document's origin at the viewport's top left corner.
    QPointF origin() const { return m_origin; }
    QRectF document() const { return QRectF(QPointF(), m_viewport); }
    QRectF visibleRect() const;

    // A new viewport size refits the picture; the point at the centre of the view stays there as
    // far as the pan limits allow.
    void viewportChanged(const QSizeF &viewport);
    void setPictureSize(const QSizeF &size);
    void setMaxMagnification(double value);

    // The picture fitted into the document, aspect kept, enlarged when smaller, centred. Empty
    // without a picture.
    QRectF pictureRect() const;
    // The picture's rectangle in view coordinates at the current magnification and pan.
    QRectF pictureRectInView() const;
    QPointF viewToDocument(const QPointF &view) const;
    QPointF documentToView(const QPointF &document) const;

    // Magnification kept to 1 … max, with the document point under `viewPoint` kept under it.
    void setMagnification(double value, const QPointF &viewPoint);
    void setMagnification(double value) { setMagnification(value, QPointF(m_viewport.width(), m_viewport.height()) / 2); }
    // One wheel step of `lines` (positive magnifies): factor e^(0.02 × lines) around `viewPoint`.
    void zoomByWheel(double lines, const QPointF &viewPoint);
    // Moves the picture by `viewDelta` view pixels (the drag direction), within the limits.
    void pan(const QPointF &viewDelta);
    // Magnification 1, no pan.
    void reset();

    // The visible rectangle kept inside the document; when it is wider (or higher) than the
    // document, the document sits in its middle.
    static QRectF constrainBoundsRect(const QRectF &proposed, const QSizeF &document);

private:
    void constrain();

    double m_max;
    QSizeF m_viewport;
    QSizeF m_picture;
    double m_magnification = 1;
    QPointF m_origin;
};
