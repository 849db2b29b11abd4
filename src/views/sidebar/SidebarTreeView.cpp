/*
 * Turns clicks, keys and drags on the sidebar's tree into calls on SidebarView and the model, and
 * keeps open rows, current row and scroll position steady while rows are replaced. A left press, a
 * release or a key raises m_userInput around the base handler, and selectionChanged passes a new
 * scope on while that flag is up. Expansion runs both ways: applyExpansion opens rows from the
 * sidebar's sets under m_applying, and rowExpansionChanged writes other changes back to those
 * sets. A drag over the list goes through hoverChanged, which may start the spring-load timer, and
 * a leave or a drop ends it in endHover.
 */
#include "views/sidebar/SidebarTreeView.h"

#include "views/common/ClickFocus.h"
#include "views/common/DragPayload.h"
#include "views/sidebar/SidebarDelegate.h"
#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/SpringLoadTimer.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <utility>

namespace {

using Kind = SidebarModel::RowKind;

Kind kindOf(const QModelIndex &index)
{
    // An invalid index yields an empty QVariant, which converts to 0 and so to allPhotos; callers
    // then fall into their default branch.
    return Kind(index.data(SidebarModel::KindRole).toInt());
}

} // namespace

SidebarTreeView::SidebarTreeView(SidebarView *sidebar, SidebarModel *model, QWidget *parent)
    : QTreeView(parent), m_sidebar(sidebar), m_model(model)
{
    setObjectName(QStringLiteral("sidebarList"));
    // Before the view's own handlers, which move the current row (and scroll) as rows go.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] {
        // One refresh can remove several groups of rows. The first removal saves the values; later
        // ones find m_savedScroll at 0 or more and leave them alone, until rowsReplaced sets it
        // back to -1.
        if (m_savedScroll < 0) {
            m_savedScroll = verticalScrollBar()->value();
            m_savedCurrent = m_model->itemAt(currentIndex());
        }
    });
    setModel(model);
    setItemDelegate(new SidebarDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(14);
    setUniformRowHeights(true);
    setAnimated(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(true); // drops land on rows, never between them
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A row's menu, or a header's info popover, leaves the keys with the photo view that had them.
    ClickFocus::takeOnPrimaryClick(this, [this](const QPoint &point) { return onInfoButton(point); });
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_Hover);

    setSpringLoadTimer(new SpringLoadTimer(this));

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) { rowExpansionChanged(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { rowExpansionChanged(index, false); });
    // Rows that come back are opened as before; the scroll position stays where it was.
    connect(model, &SidebarModel::rowsReplaced, this, [this](const QModelIndex &parent) {
        // Rows are opened before the scroll position is restored, because the length of the list
        // depends on which rows are open.
        applyExpansion(parent);
        if (m_savedScroll >= 0) {
            if (m_savedCurrent) {
                const QModelIndex current = m_model->indexFor(*m_savedCurrent);
                // NoUpdate moves the current row without touching the selection, so the scope is
                // not chosen anew.
                if (current.isValid() && current != currentIndex())
                    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
            }
            m_savedCurrent.reset();
            // The tree lays its rows out lazily. Without this call the scroll bar could still have
            // the range of the shorter list and cut the saved value down.
            executeDelayedItemsLayout();
            verticalScrollBar()->setValue(m_savedScroll);
            m_savedScroll = -1;
        }
    });
    // Rows that are in the model already send no rowsReplaced, so their open state is applied once
    // here.
    applyExpansion();
}

void SidebarTreeView::setSpringLoadTimer(SpringLoadTimer *timer)
{
    // A timer that this view is the parent of is deleted when another takes its place; one with a
    // different parent is left to its owner.
    if (m_springLoad && m_springLoad->parent() == this)
        m_springLoad->deleteLater();
    m_springLoad = timer;
    connect(timer, &SpringLoadTimer::fired, this, &SidebarTreeView::springLoadFired);
}

// ---- Expansion ----

void SidebarTreeView::applyExpansion(const QModelIndex &parent)
{
    // setExpanded emits expanded or collapsed, which lands in rowExpansionChanged. The flag makes
    // that return early, so the sets being read here are not rewritten during the walk.
    m_applying = true;
    QList<QModelIndex> stack;
    for (int row = 0; row < m_model->rowCount(parent); ++row)
        stack.append(m_model->index(row, 0, parent));
    // The walk below covers the rows under the parent but not the parent itself, so a section
    // header whose rows came back is opened here.
    if (parent.isValid() && kindOf(parent) == Kind::header)
        setExpanded(parent, true);
    while (!stack.isEmpty()) {
        const QModelIndex index = stack.takeLast();
        if (!m_model->hasChildren(index))
            continue;
        const qint64 id = index.data(SidebarModel::IDRole).toLongLong();
        bool open = false;
        switch (kindOf(index)) {
        case Kind::header:
            open = true;
            break;
        case Kind::collection:
            open = m_sidebar->expandedCollections().contains(id);
            break;
        case Kind::album:
            open = m_sidebar->expandedAlbums().contains(id);
            break;
        // This set records the closed nodes, the reverse of the two above: an id it has never seen
        // starts open, while an unknown collection or album starts closed.
        case Kind::dupNode:
            open = !m_sidebar->collapsedDupes().contains(id);
            break;
        default:
            break;
        }
        // Rows already in the right state are skipped. When the user opens a row and the set's
        // change signal leads back here, nothing moves a second time.
        if (isExpanded(index) != open)
            setExpanded(index, open);
        // Children are visited even below a closed row, so a nested row already has its own state
        // when its parent is opened later.
        for (int row = 0; row < m_model->rowCount(index); ++row)
            stack.append(m_model->index(row, 0, index));
    }
    m_applying = false;
}

void SidebarTreeView::rowExpansionChanged(const QModelIndex &index, bool expanded)
{
    if (m_applying)
        return;
    const qint64 id = index.data(SidebarModel::IDRole).toLongLong();
    switch (kindOf(index)) {
    case Kind::header:
        // This emits expanded, which comes back here with expanded true and ends at the return
        // below.
        if (!expanded)
            setExpanded(index, true); // sections stay open
        return;
    case Kind::collection: {
        QSet<qint64> set = m_sidebar->expandedCollections();
        if (expanded)
            set.insert(id);
        else
            set.remove(id);
        m_sidebar->setExpandedCollections(set);
        return;
    }
    case Kind::album: {
        QSet<qint64> set = m_sidebar->expandedAlbums();
        if (expanded)
            set.insert(id);
        else
            set.remove(id);
        m_sidebar->setExpandedAlbums(set);
        return;
    }
    case Kind::dupNode: {
        QSet<qint64> set = m_sidebar->collapsedDupes();
        // Opening removes the id, since the set holds the closed nodes.
        if (expanded)
            set.remove(id);
        else
            set.insert(id);
        m_sidebar->setCollapsedDupes(set);
        return;
    }
    default:
        return;
    }
}

// ---- Selection and clicks ----

void SidebarTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Only the user's clicks and keys choose a scope; rows coming and going never do.
    if (m_sidebar->isSyncingSelection() || !m_userInput)
        return;
    if (selected.isEmpty()) {
        m_sidebar->syncSelection(); // a header or a button took the click: the scope stays highlighted
        return;
    }
    // The selection holds at most one row, so the first index is enough. For a row without a
    // selection value itemAt gives none, and setSelection returns without touching the store.
    m_sidebar->setSelection(m_model->itemAt(selected.indexes().value(0)));
}

void SidebarTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        event->accept(); // a context click shows the row's menu without choosing the row
        return;
    }
    // m_pressed is a persistent index: if a refresh removes the row before the button is released,
    // it turns invalid and no click follows.
    m_pressed = index;
    m_pressPosition = event->position().toPoint();
    m_keyboardInUse = false;
    const std::optional<SidebarItem> before = m_sidebar->selection();
    {
        const QScopedValueRollback input(m_userInput, true);
        QTreeView::mousePressEvent(event);
    }
    // The scope changes inside the base handler, through selectionChanged, so comparing before and
    // after tells whether this press did it. Pressing the row already on screen gives false,
    // pressing another album gives true.
    m_pressChoseScope = m_sidebar->selection() != before;
}

void SidebarTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // Headers cannot be selected, so drags start here rather than from the selection.
    if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid() && (m_model->flags(m_pressed) & Qt::ItemIsDragEnabled) &&
        (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // startDrag reads m_pressed and returns when the drag is over, so the index is cleared
        // afterwards. Clearing it keeps further moves from starting a second drag and a later
        // release from counting as a click.
        startDrag(Qt::MoveAction);
        m_pressed = QModelIndex();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void SidebarTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click needs the press and the release on the same row. m_pressed is cleared next, whatever
    // the outcome.
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    m_pressed = QModelIndex();
    {
        const QScopedValueRollback input(m_userInput, true);
        QTreeView::mouseReleaseEvent(event);
    }
    m_sidebar->syncSelection(); // a click on a header or a button leaves the scope highlighted
    if (click)
        rowClicked(index, event->position().toPoint());
    // A scope chosen with the pointer is done with here: its photos take the keys. A smart
    // collection is chosen by its click alone.
    const bool chose = std::exchange(m_pressChoseScope, false);
    if (click && (chose || kindOf(index) == Kind::smart))
        emit m_sidebar->scopeChosen();
}

// Acts on the rows that a click does something to beyond choosing a scope; collection, album and
// duplicates rows were dealt with by the selection during the press.
void SidebarTreeView::rowClicked(const QModelIndex &index, const QPoint &position)
{
    switch (kindOf(index)) {
    case Kind::smart:
        m_sidebar->rowActivated(index);
        return;
    case Kind::button:
        m_sidebar->rowActivated(index);
        return;
    case Kind::header:
        if (onInfoButton(position))
            m_sidebar->toggleInfo(index.data(SidebarModel::SectionRole).toString());
        return;
    default:
        return;
    }
}

bool SidebarTreeView::onInfoButton(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || kindOf(index) != Kind::header)
        return false;
    // The rectangle has to be set by hand, since initViewItemOption knows nothing of a particular
    // row. Both it and the position are in viewport coordinates.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return SidebarDelegate::onInfoButton(option, index, position);
}

void SidebarTreeView::keyPressEvent(QKeyEvent *event)
{
    // Set before the base handler, so that anything reacting to the scope change it causes already
    // sees the keyboard in use.
    m_keyboardInUse = true;
    const QScopedValueRollback input(m_userInput, true);
    QTreeView::keyPressEvent(event);
}

// ---- Drag and drop ----

void SidebarTreeView::startDrag(Qt::DropActions)
{
    // The dragged row is the pressed one and not the selected one, so mousePressEvent must have
    // set m_pressed first.
    const QModelIndex index = m_pressed;
    if (!index.isValid())
        return;
    QMimeData *data = m_model->mimeData({index});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data here; nothing else deletes it.
    drag->setMimeData(data);
    // The row itself as the drag image.
    const QRect rect = visualRect(index);
    // The pixmap is sized in device pixels and painted in logical ones: a row of 220 by 28 at a
    // ratio of 2 gets 440 by 56 pixels and stays sharp.
    QPixmap image(rect.size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setOpacity(0.85);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(QPoint(0, 0), rect.size());
        itemDelegate()->paint(&painter, option, index);
    }
    drag->setPixmap(image);
    // The point where the row was grabbed, relative to its corner, so the image does not jump
    // under the pointer.
    drag->setHotSpot(m_pressPosition - rect.topLeft());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void SidebarTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    QTreeView::dragEnterEvent(event);
    // Only the kinds the sidebar knows; a drop target decides per row.
    for (const QString &type : m_model->mimeTypes())
        if (event->mimeData()->hasFormat(type)) {
            event->accept();
            return;
        }
    event->ignore();
}

void SidebarTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeView::dragMoveEvent(event);
    hoverChanged(indexAt(event->position().toPoint()), event->mimeData());
}

void SidebarTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTreeView::dragLeaveEvent(event);
    endHover();
}

void SidebarTreeView::dropEvent(QDropEvent *event)
{
    // Ends the hover first, so a pending spring-load cannot open a row after the drop.
    endHover();
    const QModelIndex index = indexAt(event->position().toPoint());
    // Onto rows only; the model answers at once and calls the store afterwards.
    if (index.isValid() && m_model->dropMimeData(event->mimeData(), event->dropAction(), -1, -1, index)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    // The base dropEvent is not called, so its clean-up is done here: auto-scroll ends, the
    // dragging state is left and the drop indicator is painted away.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

bool SidebarTreeView::springLoads(const QModelIndex &index, const QMimeData *data) const
{
    if (!index.isValid() || !data || !m_model->hasChildren(index))
        return false;
    // The drag must belong to the row's own tree: a dragged album opens album parents but not
    // collections, and other drags open nothing.
    switch (kindOf(index)) {
    case Kind::collection:
        return data->hasFormat(DraggedCollection::mimeType());
    case Kind::album:
        return data->hasFormat(DraggedAlbum::mimeType());
    default:
        return false;
    }
}

void SidebarTreeView::hoverChanged(const QModelIndex &index, const QMimeData *data)
{
    // Drag moves arrive continuously. Returning while the row is the same lets the timer run from
    // the moment the row was entered instead of starting over with each move.
    if (index == m_hover)
        return;
    endHover();
    m_hover = index;
    m_hoverSprings = springLoads(index, data);
    if (m_hoverSprings && !isExpanded(index)) {
        m_springLoad->cancel();
        m_springTarget = index;
        m_springLoad->start();
    }
}

void SidebarTreeView::endHover()
{
    // Leaving a parent row cancels the pending opening, whichever row started it.
    if (m_hoverSprings) {
        m_springLoad->cancel();
        m_springTarget = QModelIndex();
    }
    m_hover = QModelIndex();
    m_hoverSprings = false;
}

void SidebarTreeView::springLoadFired()
{
    // The target is a persistent index, so a row removed while the timer ran is invalid here and
    // nothing is opened.
    if (m_springTarget.isValid())
        setExpanded(m_springTarget, true); // recorded in the sidebar's set by the expanded signal
    m_springTarget = QModelIndex();
}

#include "moc_SidebarTreeView.cpp"
