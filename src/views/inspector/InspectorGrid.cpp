#include "views/inspector/InspectorGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardItemModel>

InspectorGrid::InspectorGrid(QSize cellSize, int spacing, CellPainter paint, QWidget *parent)
    : QListView(parent), m_model(new QStandardItemModel(this)), m_cellSize(cellSize), m_spacing(spacing),
      m_paint(std::move(paint))
{
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setGridSize(cellSize + QSize(spacing, spacing));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void InspectorGrid::setCells(const QStringList &tooltips)
{
    m_model->clear();
    for (const QString &tip : tooltips) {
        auto *item = new QStandardItem;
        item->setToolTip(tip);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    updateGeometry();
    viewport()->update();
}

int InspectorGrid::cellCount() const
{
    return m_model->rowCount();
}

int InspectorGrid::heightForWidth(int width) const
{
    const int stride = m_cellSize.width() + m_spacing;
    const int columns = std::max(1, (width + m_spacing) / stride);
    const int rows = (cellCount() + columns - 1) / columns;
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

void InspectorGrid::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void InspectorGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The whole cell answers, not only what is drawn in it.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton)
        emit cellDoubleClicked(index.row());
    event->accept();
}

void InspectorGrid::Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect cell(option.rect.topLeft(), m_grid->m_cellSize);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    m_grid->m_paint(*painter, cell, index.row());
    painter->restore();
}

QSize InspectorGrid::Delegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_grid->m_cellSize;
}

#include "moc_InspectorGrid.cpp"
