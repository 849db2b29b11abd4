#pragma once

#include <QRect>
#include <QRegion>

// Views paint what changed one rectangle at a time, each clipped to it: under a clip of many
// rectangles the painter blends pictures and text span by span, waking its thread pool for every
// band of rows. A region of many pieces is painted as its bounding rectangle.
namespace PaintedParts {

inline constexpr int maxParts = 8;

template <class Paint>
void forEach(const QRegion &region, Paint &&paint, int most = maxParts)
{
    if (region.rectCount() > most) {
        paint(region.boundingRect());
        return;
    }
    for (const QRect &part : region)
        paint(part);
}

} // namespace PaintedParts
