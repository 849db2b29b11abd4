#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

#include <array>
#include <vector>

// Makes a smaller picture from rows that come one at a time, top to bottom, so that a decoder never
// holds more than one row of the large picture: every pixel of the result is the average of the
// block of rows and columns it covers (a box filter). Rows are 32-bit pixels (QRgb); with `alpha`
// they carry straight alpha and are averaged premultiplied.
class RowShrinker
{
public:
    RowShrinker(QSize from, QSize to, bool alpha);

    // What it holds while it works, the picture it makes included, and that picture's format.
    static qint64 bytesFor(QSize from, QSize to);
    static QImage::Format formatFor(bool alpha);

    // The next row, from.width() pixels.
    void addRow(const QRgb *row);
    // The picture once every row came: RGB32, or ARGB32_Premultiplied with alpha; null before.
    QImage take();

private:
    void finishRow();
    // For each of the result's columns, 2^32 over its block's size, rounded up, for blocks of `rows`.
    const quint64 *reciprocalsFor(quint32 rows);

    struct Reciprocals
    {
        quint32 rows = 0; // 0: not worked out yet
        std::vector<quint64> values;
    };

    QSize m_from;
    QSize m_to;
    bool m_alpha;
    QImage m_made;
    std::vector<int> m_columnOf; // the result's column each source column falls in
    std::vector<quint32> m_columns; // source columns per result column (at least one each)
    std::vector<qint64> m_sums;     // 4 channels per result column, of the rows gathered
    // Blocks of rows come in at most two heights: the reciprocals of each are worked out once.
    std::array<Reciprocals, 2> m_reciprocals;
    size_t m_olderReciprocals = 0;
    int m_rowsIn = 0;      // source rows read
    int m_rowsGathered = 0; // source rows in m_sums
    int m_rowOut = 0;      // the result's row being gathered
};
