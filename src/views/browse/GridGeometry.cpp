/*
 * Converts between photo indexes and positions in a grid of equal tiles. Nothing is cached: each
 * answer is worked out from width, tileSize and count, so these may change between calls.
 * columns() is the base of the other measures, and the pitch, a tile plus its gap, is the step in
 * both directions.
 */
#include "views/browse/GridGeometry.h"

#include <algorithm>
#include <cmath>

int GridGeometry::columns() const
{
    const double pitch = tileSize + spacing;
    // Written as a negation so that NaN is caught too.
    if (!(pitch > 0))
        return 1;
    // Width 1000 with tiles of 170 gives 988 / 182 = 5.4, so 5 columns. The cap below keeps the
    // conversion to int in range.
    const double n = std::floor((width - spacing) / pitch);
    return n >= 1 ? int(std::min(n, 1e6)) : 1;
}

int GridGeometry::rows() const
{
    const int n = columns();
    // Rounds up: 11 photos in 5 columns need 15 / 5 = 3 rows.
    return count <= 0 ? 0 : (count + n - 1) / n;
}

double GridGeometry::usedWidth() const
{
    const int n = columns();
    return n * tileSize + (n - 1) * spacing;
}

QPointF GridGeometry::origin() const
{
    // A tile wider than the viewport would centre to a negative left edge; the margin is the
    // least.
    return {std::max(margin, (width - usedWidth()) / 2), margin};
}

QRectF GridGeometry::indexRect(int index) const
{
    if (index < 0 || index >= count)
        return {};
    const int n = columns();
    const QPointF o = origin();
    return {o.x() + (index % n) * (tileSize + spacing), o.y() + (index / n) * (tileSize + spacing), tileSize, tileSize};
}

int GridGeometry::indexAt(const QPointF &point) const
{
    const QPointF o = origin();
    const double pitch = tileSize + spacing;
    const double x = point.x() - o.x();
    const double y = point.y() - o.y();
    if (x < 0 || y < 0 || !(pitch > 0))
        return -1;
    const double column = std::floor(x / pitch);
    const double row = std::floor(y / pitch);
    // The remainder within a pitch tells tile from gap: 175 of 182 lies past a tile of 170.
    // Comparing as doubles keeps far-off points from overflowing int.
    if (column >= columns() || x - column * pitch >= tileSize || y - row * pitch >= tileSize || row >= rows())
        return -1;
    const int index = int(row) * columns() + int(column);
    return index < count ? index : -1;
}

GridGeometry::Range GridGeometry::visibleRange(double top, double height) const
{
    const int n = columns();
    const int total = rows();
    const double pitch = tileSize + spacing;
    if (total == 0 || !(pitch > 0) || height <= 0)
        return {};
    // With tiles of 170 in 5 columns, top 400 and height 600 give 388 to 988, so rows 2 up to 6
    // and indexes from 10 up to 30 or the count.
    const double start = top - margin;
    const double end = top + height - margin;
    const int firstRow = std::clamp(int(std::floor(start / pitch)), 0, total);
    // A row counts once any of its tile height is inside the band, not just its trailing gap.
    int firstShown = firstRow;
    if (firstShown < total && start - firstShown * pitch >= tileSize)
        ++firstShown;
    const int lastRow = std::clamp(int(std::ceil(end / pitch)), 0, total);
    if (lastRow <= firstShown)
        return {};
    return {firstShown * n, std::min(count, lastRow * n)};
}

double GridGeometry::contentHeight() const
{
    const int r = rows();
    if (r == 0)
        return 2 * margin;
    return 2 * margin + r * tileSize + (r - 1) * spacing;
}

double GridGeometry::centringOffset(int index, double viewportHeight) const
{
    const QRectF rect = indexRect(index);
    // An index outside the grid scrolls to the top.
    if (rect.isNull())
        return 0;
    // Content shorter than the viewport gives 0, which keeps the clamp's bounds in order.
    const double maximum = std::max(0.0, contentHeight() - viewportHeight);
    return std::clamp(rect.center().y() - viewportHeight / 2, 0.0, maximum);
}
