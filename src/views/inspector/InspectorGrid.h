#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

class QStandardItemModel;

// A small grid of equal cells that grows to show all of them (the inspector column scrolls, not
// the grid): the people in a photo, the other frames of its group. The cells are painted by a
// function; a double-click reports the cell's row.
class InspectorGrid : public QListView {
    Q_OBJECT
public:
    using CellPainter = std::function<void(QPainter &painter, const QRect &cell, int row)>;

    InspectorGrid(QSize cellSize, int spacing, CellPainter paint, QWidget *parent = nullptr);

    // One cell per tooltip, in order.
    void setCells(const QStringList &tooltips);
    int cellCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cellDoubleClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    class Delegate : public QStyledItemDelegate {
    public:
        explicit Delegate(InspectorGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
        void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
        QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override;

    private:
        InspectorGrid *m_grid;
    };

    QStandardItemModel *m_model;
    QSize m_cellSize;
    int m_spacing;
    CellPainter m_paint;
};
