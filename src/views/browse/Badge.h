#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QPixmap;
class TileTextCache;

// A small status label: white semibold caption text on a capsule of its colour at 90 % opacity,
// optionally led by a symbol.
struct Badge {
    QString text;
    QColor color;
    QString symbol; // empty: text only

    static constexpr qreal horizontalInset = 6;
    static constexpr qreal verticalInset = 2;

    // The badge font: caption size, semibold.
    static const QFont &font();

    // The badge's size; a positive `maxWidth` bounds it (the text is then cut short with "…").
    // With `texts`, the text is measured once and kept there.
    QSizeF size(qreal maxWidth = 0, TileTextCache *texts = nullptr) const;
    // Draws the badge with its top-left corner at `topLeft`; returns the rectangle it covers.
    // With `texts`, the text is shaped once and kept there.
    QRectF paint(QPainter &painter, QPointF topLeft, qreal maxWidth = 0, TileTextCache *texts = nullptr) const;

    friend bool operator==(const Badge &, const Badge &) = default;
};
