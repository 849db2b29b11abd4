/*
 * Shows face cells as a sideways strip or a wrapping grid and turns mouse releases into signals.
 * The delegate supplies the geometry for both the row height and the hit test, so the view knows
 * no cell layout of its own. Selection is off: marks live in the model's cells, and the owner
 * changes them in answer to the signals. When the model resets, the loader is told which persons
 * are left.
 */
#include "views/faces/FaceCellView.h"

#include "views/faces/FaceCellDelegate.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceImageLoader.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

FaceCellView::FaceCellView(FaceCellModel *model, FaceCellDelegate *delegate, FaceImageLoader *loader, bool wrapping,
                           QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(delegate), m_loader(loader), m_wrapping(wrapping)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(wrapping);
    setUniformItemSizes(true);
    setSpacing(6);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (wrapping) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        // A strip: scrolled sideways, without indicators.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Has to come after setSpacing, because rowHeight reads the spacing: a 100 px cell gives
        // 100 + 12 + 2 = 114.
        setFixedHeight(rowHeight());
    }
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setModel(model);
    setItemDelegate(delegate);
    connect(model, &QAbstractItemModel::modelReset, this, &FaceCellView::dropGoneFaces);
}

int FaceCellView::rowHeight() const
{
    return m_delegate->cellSize().height() + 2 * spacing() + 2;
}

QSize FaceCellView::sizeHint() const
{
    const QSize cell = m_delegate->cellSize();
    return QSize(cell.width() * 4, rowHeight());
}

void FaceCellView::dropGoneFaces()
{
    QSet<qint64> keep;
    for (const FaceCellModel::Cell &cell : m_model->cells())
        keep.insert(cell.person.id);
    // keepOnly drops all other keys, so a loader shared with another view would lose that view's
    // faces as well.
    m_loader->keepOnly(keep);
}

void FaceCellView::mousePressEvent(QMouseEvent *event)
{
    // Not passed to QListView, so its own press handling doesn't run; the release alone decides
    // about a click.
    event->accept();
}

void FaceCellView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void FaceCellView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of two quick taps: its release counts as the second tap.
    event->accept();
}

void FaceCellView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    const QRect cell = visualRect(index);
    const int action = m_delegate->actionAt(cell, at);
    // Buttons are tested before the face. A release on the caption or in a gap emits nothing.
    if (action >= 0)
        emit actionClicked(index.row(), action);
    else if (m_delegate->faceRect(cell).contains(at))
        emit faceClicked(index.row());
}

void FaceCellView::wheelEvent(QWheelEvent *event)
{
    if (m_wrapping) {
        QListView::wheelEvent(event);
        return;
    }
    // A strip scrolls sideways with the wheel too.
    QScrollBar *bar = horizontalScrollBar();
    const QPoint delta = event->angleDelta();
    // A sideways delta wins over a vertical one. A usual wheel notch of 120 moves the strip 60 px,
    // and the bar limits the value at both ends.
    bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
    event->accept();
}

#include "moc_FaceCellView.cpp"
