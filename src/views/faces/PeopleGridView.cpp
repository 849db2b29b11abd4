/*
 * Arranges persons in equal columns that share the viewport's width, turns mouse releases and
 * double clicks into signals for the cell parts they hit, and limits which faces the loader holds.
 * Column count, cell size and row ranges derive from the same viewport width, so visibleRows finds
 * its rows by arithmetic without asking the layout. Scrolling, resizing and a model reset start
 * one timer; when it runs out, faces outside keptRows are dropped.
 */
#include "views/faces/PeopleGridView.h"

#include "views/faces/FaceImageLoader.h"
#include "views/faces/PeopleGridDelegate.h"
#include "views/faces/PeopleGridModel.h"

#include <QMouseEvent>
#include <QScrollBar>

PeopleGridView::PeopleGridView(PeopleGridModel *model, PeopleGridDelegate *delegate, FaceImageLoader *loader,
                               QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(delegate), m_loader(loader)
{
    setObjectName(QStringLiteral("peopleGrid"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Always there, so the columns never change when the list grows past the screen.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(8, 8, 8, 8);
    setModel(model);
    setItemDelegate(delegate);
    verticalScrollBar()->setSingleStep(24);
    m_dropTimer.setSingleShot(true);
    m_dropTimer.setInterval(150);
    connect(&m_dropTimer, &QTimer::timeout, this, &PeopleGridView::dropFarFaces);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_dropTimer.start(); });
    updateGrid();
}

int PeopleGridView::columnCount(int width)
{
    const int step = PeopleGridDelegate::minimumColumnWidth + PeopleGridDelegate::columnSpacing;
    // n columns need n * 110 + (n - 1) * 16, so one spacing is added before dividing by 126: a
    // width of 700 gives 716 / 126 = 5. A width too small for one column still gives 1.
    return std::max(1, (width + PeopleGridDelegate::columnSpacing) / step);
}

void PeopleGridView::updateGrid()
{
    const int width = viewport()->width();
    const int columns = columnCount(width);
    // One pixel is held back so that several columns together stay narrower than the viewport: at
    // 700, 699 / 5 gives 139 each, 695 in all.
    const int cell = std::max(PeopleGridDelegate::minimumColumnWidth, (width - 1) / columns);
    const QSize grid(cell, PeopleGridDelegate::cellHeight());
    if (gridSize() != grid) {
        // Set before the grid size, whose change has the items laid out again with the delegate's
        // size hint.
        m_delegate->setCellSize(grid);
        setGridSize(grid);
    }
}

void PeopleGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateGrid();
    m_dropTimer.start();
}

QPair<int, int> PeopleGridView::visibleRows() const
{
    const int rows = m_model->rowCount();
    if (rows == 0 || gridSize().height() <= 0)
        return {0, -1};
    const int columns = columnCount(viewport()->width());
    const int top = verticalScrollBar()->value();
    const int firstLine = top / gridSize().height();
    const int lastLine = (top + viewport()->height()) / gridSize().height();
    return {std::min(rows - 1, firstLine * columns), std::min(rows - 1, (lastLine + 1) * columns - 1)};
}

QPair<int, int> PeopleGridView::keptRows() const
{
    const auto [first, last] = visibleRows();
    if (last < first)
        return {0, -1};
    // Rows 10 to 29 make a screenful of 20, so rows 0 to 49 are kept.
    const int screenful = last - first + 1;
    return {std::max(0, first - screenful), std::min(m_model->rowCount() - 1, last + screenful)};
}

void PeopleGridView::dropFarFaces()
{
    // An empty range skips the loop, and the loader is told to keep nothing.
    const auto [first, last] = keptRows();
    QSet<qint64> keep;
    for (int row = first; row <= last; ++row)
        keep.insert(m_model->person(row).id);
    m_loader->keepOnly(keep);
}

void PeopleGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The faces scrolled past are let go a moment after scrolling stops, and at once when a long
    // scroll has gathered twice as many as are kept: memory follows the screen, however long the
    // scroll goes on.
    const auto [first, last] = keptRows();
    if (m_loader->keptCount() > 2 * qsizetype(last - first + 1))
        dropFarFaces();
    else
        m_dropTimer.start();
}

void PeopleGridView::mousePressEvent(QMouseEvent *event)
{
    // Clicks are the owner's: no current item, no selection, no drag.
    event->accept();
}

void PeopleGridView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void PeopleGridView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The place of the release decides; a click beside the face, on the name or the count, is not
    // reported.
    if (index.isValid() && PeopleGridDelegate::faceRect(visualRect(index)).contains(event->position().toPoint()))
        emit faceClicked(index);
}

void PeopleGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    const QPoint at = event->position().toPoint();
    // On a face, the release that follows counts as the second click.
    if (PeopleGridDelegate::nameRect(visualRect(index)).contains(at))
        emit nameDoubleClicked(index);
}

#include "moc_PeopleGridView.cpp"
