#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

// Draws the picture of one cell of the inspector's siblings: the frame's preview (or a grey
// placeholder) cut to a rounded square, and its outline, green for the keeper. The square's shape
// and the two outlines are drawn once per size and colour and then laid over each preview as
// images: cutting every preview with an antialiased path would cost the UI thread far more.
class SiblingCellPainter {
public:
    // The cell's picture at `pixels` (device pixels of a square `pixels / dpr` points wide).
    QImage picture(const QImage &preview, bool keeper, QSize pixels, qreal dpr, const QColor &placeholder);

private:
    void prepare(QSize pixels, qreal dpr, const QColor &placeholder);
    QImage blank() const;

    QSize m_pixels;
    qreal m_dpr = 0;
    QRgb m_placeholder = 0;
    QImage m_shape;      // opaque inside the rounded square, transparent outside
    QImage m_outline[2]; // another frame's, the keeper's
};
