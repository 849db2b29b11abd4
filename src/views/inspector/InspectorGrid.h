#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// A small grid of equal cells that grows to show all of them (the inspector column scrolls, not
// the grid): the people in a photo, the other frames of its group. One widget paints every cell
// through a function (no widget or item per cell); a double-click reports the cell's row.
class InspectorGrid : public QWidget {
    Q_OBJECT
public:
    using CellPainter = std::function<void(QPainter &painter, const QRect &cell, int row)>;

    InspectorGrid(QSize cellSize, int spacing, CellPainter paint, QWidget *parent = nullptr);

    // One cell per tooltip, in order. `looks`, when given, names what each cell shows: with as many
    // cells as before, only the cells whose look or tooltip changed are painted again.
    void setCells(const QStringList &tooltips, const QStringList &looks = {});
    int cellCount() const { return int(m_tooltips.size()); }
    QString toolTipOf(int row) const { return m_tooltips.value(row); }
    // Where the cell of `row` is; empty outside the grid.
    QRect cellRect(int row) const;
    // Paints the cell of `row` again.
    void updateCell(int row);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cellDoubleClicked(int row);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int columns(int width) const;
    int rowAt(const QPoint &point) const;

    QStringList m_tooltips;
    QStringList m_looks;
    QSize m_cellSize;
    int m_spacing;
    CellPainter m_paint;
};
