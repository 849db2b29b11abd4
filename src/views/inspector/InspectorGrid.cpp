/*
 * Lays out equal cells in lines from left to right and draws them through the callback given at
 * construction. columns() decides how many fit a width, and cellRect() builds on it for painting,
 * for partial updates and, through rowAt(), for tooltips and double clicks, so these agree on
 * where a cell is. A `row` passed between the methods is the index of a cell, not a line of the
 * grid.
 */
#include "views/inspector/InspectorGrid.h"

#include "views/common/PaintedParts.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>

#include <algorithm>
#include <utility>

InspectorGrid::InspectorGrid(QSize cellSize, int spacing, CellPainter paint, QWidget *parent)
    : QWidget(parent), m_cellSize(cellSize), m_spacing(spacing), m_paint(std::move(paint))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // It paints its own ground: a cell that changes repaints nothing beneath the grid.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InspectorGrid::setCells(const QStringList &tooltips, const QStringList &looks)
{
    if (tooltips == m_tooltips && looks == m_looks)
        return;
    const bool sameCount = tooltips.size() == m_tooltips.size();
    // The next frame of a burst changes one cell of its mates: the others stay as painted.
    const bool compared = sameCount && !looks.isEmpty() && looks.size() == m_looks.size() && looks.size() == tooltips.size();
    const QStringList wasTooltips = std::exchange(m_tooltips, tooltips);
    const QStringList wasLooks = std::exchange(m_looks, looks);
    if (!sameCount)
        updateGeometry();
    // Without looks, or with another count, nothing tells which cells changed, so the whole grid
    // is repainted.
    if (!compared) {
        update();
        return;
    }
    for (int row = 0; row < cellCount(); ++row) {
        if (wasTooltips.at(row) != m_tooltips.at(row) || wasLooks.at(row) != m_looks.at(row))
            updateCell(row);
    }
}

int InspectorGrid::columns(int width) const
{
    // The last column needs no gap after it, so one spacing is added first: with cells of 60 and a
    // gap of 4, a width of 188 gives 192 / 64 = 3. At least 1, because cellRect() and
    // heightForWidth() divide by it.
    const int stride = m_cellSize.width() + m_spacing;
    return std::max(1, (width + m_spacing) / stride);
}

QRect InspectorGrid::cellRect(int row) const
{
    if (row < 0 || row >= cellCount())
        return {};
    const int perRow = columns(width());
    return QRect(QPoint((row % perRow) * (m_cellSize.width() + m_spacing), (row / perRow) * (m_cellSize.height() + m_spacing)),
                 m_cellSize);
}

void InspectorGrid::updateCell(int row)
{
    const QRect cell = cellRect(row);
    if (!cell.isEmpty())
        update(cell);
}

int InspectorGrid::rowAt(const QPoint &point) const
{
    for (int row = 0; row < cellCount(); ++row) {
        // The whole cell answers, not only what is drawn in it.
        if (cellRect(row).contains(point))
            return row;
    }
    return -1;
}

int InspectorGrid::heightForWidth(int width) const
{
    // Rounded up, so that 7 cells in 3 columns take 9 / 3 = 3 lines; no cells take 0.
    const int rows = (cellCount() + columns(width) - 1) / columns(width);
    return rows * (m_cellSize.height() + m_spacing);
}

QSize InspectorGrid::sizeHint() const
{
    return {m_cellSize.width() * 3, heightForWidth(width() > 0 ? width() : m_cellSize.width() * 3)};
}

QSize InspectorGrid::minimumSizeHint() const
{
    return {m_cellSize.width(), heightForWidth(width() > 0 ? width() : m_cellSize.width())};
}

void InspectorGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor ground = palette().color(backgroundRole());
    const int stride = m_cellSize.height() + m_spacing;
    const int perRow = columns(width());
    // Painted one row of cells at a time, clipped to one rectangle: under a clip of many rectangles
    // the painter blends pictures span by span, and a fill of more than about a hundred lines
    // wakes its thread pool.
    const auto paintPart = [&](const QRect &part) {
        // A band is a cell and the gap below it, and bands run on past the last cell, so the
        // ground is filled there too. With a stride of 64, a part from 70 to 130 covers bands 1
        // and 2.
        for (int band = std::max(0, part.top()) / stride; band * stride <= part.bottom(); ++band) {
            const QRect clip = part.intersected(QRect(0, band * stride, width(), stride));
            if (clip.isEmpty())
                continue;
            painter.setClipRect(clip);
            painter.fillRect(clip, ground);
            for (int row = band * perRow; row < std::min((band + 1) * perRow, cellCount()); ++row) {
                const QRect cell = cellRect(row);
                if (!clip.intersects(cell))
                    continue;
                // The callback may change the painter's state; restoring it keeps that from the
                // next cell and the next clip.
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                m_paint(painter, cell, row);
                painter.restore();
            }
        }
    };
    PaintedParts::forEach(event->region(), paintPart);
}

bool InspectorGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAt(help->pos());
        // A gap between cells or an empty tooltip hides a tip still showing from another cell.
        // Passing the cell's rectangle lets Qt hide the tip once the pointer leaves it.
        if (row < 0 || m_tooltips.at(row).isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_tooltips.at(row), this, cellRect(row));
        return true;
    }
    return QWidget::event(event);
}

void InspectorGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton)
        emit cellDoubleClicked(row);
    event->accept();
}
