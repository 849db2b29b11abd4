#pragma once

#include <QPointF>
#include <QRectF>

// The layout of the photo grid, in points: square-ish tiles of one size in centred columns, 12
// points apart, with a margin all round. Every answer is O(1), whatever the number of photos.
//
// Columns: n = max(1, floor((width − 12) / (tileSize + 12))), width being the viewport's.
struct GridGeometry {
    static constexpr double spacing = 12;
    static constexpr double margin = 12;

    double width = 0;
    double tileSize = 170;
    int count = 0;

    // The index range [first, last) of the tiles in rows that meet a band of the content.
    struct Range {
        int first = 0;
        int last = 0;
        bool isEmpty() const { return last <= first; }
        bool contains(int index) const { return index >= first && index < last; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    int columns() const;
    int rows() const;
    // The width the columns of tiles take, spacing included.
    double usedWidth() const;
    // The top-left corner of the first tile.
    QPointF origin() const;
    QRectF indexRect(int index) const;
    // The tile under a content point; -1 between tiles, outside the grid or past the last photo.
    int indexAt(const QPointF &point) const;
    Range visibleRange(double top, double height) const;
    double contentHeight() const;
    // The scroll position that centres the tile vertically, clamped to what the content allows.
    double centringOffset(int index, double viewportHeight) const;
};
