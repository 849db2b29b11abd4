#include "views/browse/OverviewView.h"

#include "store/LibraryStore.h"
#include "views/browse/CullKeyMap.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/SelectClick.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/common/DragPayload.h"
#include "views/common/EmptyStateView.h"
#include "views/common/PaintedParts.h"
#include "views/common/SteadyScrollBar.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextPromptDialog.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Pages start this many tiles before the end, so the next page usually arrives in time.
constexpr int overviewPagingLead = 60;

QString overviewMenuTitle(const QString &name)
{
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

} // namespace

OverviewView::OverviewView(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : OverviewView(store, std::move(bindings), ThumbnailLoader::shared(), parent)
{
}

OverviewView::OverviewView(LibraryStore *store, CullBindings bindings, ThumbnailLoader &loader, QWidget *parent)
    : QAbstractItemView(parent), m_store(store), m_bindings(std::move(bindings)), m_loader(loader),
      m_model(new PhotoListModel(this)), m_tiles(new PhotoTileView(store->defaults(), this)),
      m_delegate(new PhotoTileDelegate(m_tiles, loader, this)),
      m_emptyState(new EmptyStateView(QStringLiteral("photo.on.rectangle"), QString(), QString(), viewport())),
      m_scroll(this, Qt::Vertical)
{
    setObjectName(QStringLiteral("OverviewView"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(false);
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    CullKeyMap::guardShortcuts(this);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_delegate->setTileSize(m_tileSize);

    if (m_bindings.observeCursor)
        m_bindings.observeCursor(this, [this] { cursorDidChange(); });
    if (m_bindings.observeSelection)
        m_bindings.observeSelection(this, [this] { viewport()->update(); });
    connect(m_store, &LibraryStore::bookmarkedPhotoIDChanged, viewport(), qOverload<>(&QWidget::update));
    // The wheel, a drag of the handle or a click in the bar: the centring leaves the user's scroll alone.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        if (m_centringOnAppearance)
            m_userScrolledOnAppearance = true;
    });
    connect(m_store, &LibraryStore::hasMoreImagesChanged, this, &OverviewView::updateEmptyState);
    connect(m_store, &LibraryStore::imagesChanged, this, &OverviewView::emptyStateMayPage);
    connect(m_tiles, &PhotoTileView::changed, viewport(), qOverload<>(&QWidget::update));
    connect(m_delegate, &PhotoTileDelegate::thumbnailChanged, this, &OverviewView::thumbnailDidChange);
    // Removed and moved rows shift the photos after them into other tiles; a new order moves them all.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int) { rowsShifted(first); });
    connect(m_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int, const QModelIndex &, int to) { rowsShifted(std::min(first, to)); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        relayout();
        updateEmptyState();
    });

    updateEmptyState();
}

OverviewView::~OverviewView()
{
    // The delegate's thumbnail states give up their requests before the loader sees them go.
    setItemDelegate(nullptr);
    delete m_delegate;
    m_delegate = nullptr;
}

// ---- Items and layout ----

void OverviewView::setItems(const PhotoRowList &items)
{
    m_model->setItems(items);
}

const PhotoRowList &OverviewView::items() const
{
    return m_model->items();
}

void OverviewView::setTileSize(double points)
{
    if (points == m_tileSize)
        return;
    m_tileSize = points;
    m_delegate->setTileSize(points);
    relayout();
}

GridGeometry OverviewView::gridGeometry() const
{
    return GridGeometry{double(viewport()->width()), m_tileSize, int(m_model->items().size())};
}

GridGeometry::Range OverviewView::visibleRange() const
{
    return gridGeometry().visibleRange(verticalOffset(), viewport()->height());
}

int OverviewView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void OverviewView::updateGeometries()
{
    const GridGeometry g = gridGeometry();
    const int height = viewport()->height();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(g.contentHeight())) - height));
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(std::max(1, int(m_tileSize + GridGeometry::spacing) / 4));
    m_emptyState->setGeometry(viewport()->rect());
}

void OverviewView::relayout()
{
    updateGeometries();
    visibleRangeChanged();
    viewport()->update();
}

void OverviewView::scrollContentsBy(int, int dy)
{
    // Most steps of a glide keep the same rows in view: the thumbnails to keep stay as they are.
    if (!(visibleRange() == m_shownRange))
        visibleRangeChanged();
    // The pixels on screen move; only the rows that come into view are painted (the empty state,
    // a child of the viewport, stays where it is). Only the columns move: the margins beside them
    // show the ground alone, and copying them on every step of a glide would be wasted.
    const GridGeometry g = gridGeometry();
    const int left = std::max(0, int(std::floor(g.origin().x())) - 1);
    const int right = std::min(viewport()->width(), int(std::ceil(g.origin().x() + g.usedWidth())) + 1);
    viewport()->scroll(0, dy, QRect(left, 0, std::max(0, right - left), viewport()->height()));
}

void OverviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void OverviewView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &)
{
    // A decision changes one photo: only its tile, when in view, is painted again.
    const GridGeometry::Range shown = visibleRange();
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        viewport()->update();
        return;
    }
    const int first = std::max(topLeft.row(), shown.first);
    const int last = std::min(bottomRight.row() + 1, shown.last);
    if (last - first > 8) {
        viewport()->update();
        return;
    }
    for (int row = first; row < last; ++row)
        viewport()->update(visualRect(m_model->index(row)));
}

void OverviewView::rowsInserted(const QModelIndex &, int first, int)
{
    // The scroll position stays; a page appended past the screen paints nothing.
    rowsShifted(first);
}

void OverviewView::rowsShifted(int first)
{
    // The tiles before `first` show the photos they showed; every tile from its line on may show
    // another photo, or none. The scroll range follows first, so the band is painted where it ends up.
    updateGeometries();
    visibleRangeChanged();
    updateEmptyState();
    const GridGeometry g = gridGeometry();
    const int lineTop = int(std::floor(g.indexRect(std::max(0, first)).top() - GridGeometry::spacing)) - verticalOffset();
    const int top = std::max(0, lineTop);
    if (top < viewport()->height())
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void OverviewView::reset()
{
    QAbstractItemView::reset();
    m_shownRange = {};
    relayout();
    updateEmptyState();
}

void OverviewView::visibleRangeChanged()
{
    const GridGeometry::Range range = visibleRange();
    const int count = int(m_model->items().size());
    // Thumbnails: requests only for what is on screen; states kept a screenful either side.
    QSet<qint64> shown;
    QSet<qint64> kept;
    const int span = std::max(range.last - range.first, 1);
    const int keptFirst = std::max(0, range.first - span);
    const int keptLast = std::min(count, range.last + span);
    for (int i = keptFirst; i < keptLast; ++i) {
        const qint64 id = m_model->item(i).id;
        if (range.contains(i))
            shown.insert(id);
        else
            kept.insert(id);
    }
    m_delegate->retainThumbnails(shown, kept);

    // A tile near the end that comes into view asks for the next page.
    const int lead = std::max(range.first, count - overviewPagingLead);
    const bool newTileNearEnd =
        lead < range.last && !(m_shownRange.first <= lead && range.last <= m_shownRange.last);
    m_shownRange = range;
    if (newTileNearEnd)
        loadMore();
}

void OverviewView::loadMore()
{
    m_store->loadMoreImages();
}

// ---- Empty list ----

void OverviewView::updateEmptyState()
{
    const bool empty = m_model->items().isEmpty();
    if (m_store->hasMoreImages()) {
        m_emptyState->setTitle(QStringLiteral("Loading…"));
        m_emptyState->setDescription(QStringLiteral("Finding matches…"));
    } else {
        m_emptyState->setTitle(QStringLiteral("No images"));
        m_emptyState->setDescription(QStringLiteral("Ingest the library, or change the filter."));
    }
    const bool appearing = empty && m_emptyState->isHidden();
    m_emptyState->setVisible(empty);
    if (appearing) {
        m_pagedAtImageCount = -1;
        emptyStateMayPage();
    }
}

void OverviewView::emptyStateMayPage()
{
    // While nothing matches, each change in the number of loaded photos pages in more, until a
    // photo matches or no page is left.
    if (!m_model->items().isEmpty() || !isVisible())
        return;
    const qsizetype loaded = m_store->images().size();
    if (loaded == m_pagedAtImageCount)
        return;
    m_pagedAtImageCount = loaded;
    if (m_store->hasMoreImages())
        loadMore();
}

// ---- Painting ----

bool OverviewView::isTileSelected(int index, const QSet<qint64> &selection, int cursor) const
{
    if (!selection.isEmpty())
        return selection.contains(m_model->item(index).id);
    return index == cursor;
}

void OverviewView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const GridGeometry g = gridGeometry();
    const int top = verticalOffset();
    const GridGeometry::Range range = g.visibleRange(top, viewport()->height());
    m_delegate->setBaseURL(m_store->engineBaseURL());
    m_delegate->setBookmarkedID(m_store->bookmarkedPhotoID());
    const QSet<qint64> selection = m_bindings.isBound() ? m_bindings.selection() : QSet<qint64>();
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : -1;
    m_paintedCursor = cursor;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.state.setFlag(QStyle::State_HasFocus, hasFocus());
    int painted = 0;
    for (int i = range.first; i < range.last; ++i) {
        const QRect rect = g.indexRect(i).translated(0, -top).toRect();
        if (!event->region().intersects(rect))
            continue;
        // The tile's own part of the region: its frame for a cursor move, a band for a scroll.
        option.rect = rect;
        option.state.setFlag(QStyle::State_Selected, isTileSelected(i, selection, cursor));
        PaintedParts::forEach(event->region() & rect, [&](const QRect &exposed) {
            painter.setClipRect(exposed);
            m_delegate->paint(&painter, option, m_model->index(i), exposed);
        });
        ++painted;
    }
    m_lastPainted = painted;
}

void OverviewView::thumbnailDidChange(int row, qint64 id)
{
    if (row >= 0 && row < m_model->items().size() && m_model->item(row).id == id)
        viewport()->update(visualRect(m_model->index(row)));
    else
        viewport()->update();
}

// ---- Geometry for QAbstractItemView ----

QRect OverviewView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return gridGeometry().indexRect(index.row()).translated(0, -verticalOffset()).toRect();
}

QModelIndex OverviewView::indexAt(const QPoint &point) const
{
    const int row = gridGeometry().indexAt(QPointF(point) + QPointF(0, verticalOffset()));
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void OverviewView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (index.isValid())
        scrollToIndex(index.row(), false);
}

void OverviewView::scrollToIndex(int index, bool animated)
{
    if (index < 0 || index >= m_model->items().size())
        return;
    updateGeometries();
    const int target = int(std::round(gridGeometry().centringOffset(index, viewport()->height())));
    m_scroll.scrollTo(target, animated);
}

void OverviewView::cursorDidChange()
{
    // Only the frames of the tiles the cursor left and reached change: the rest of the grid is not
    // painted again.
    const int cursor = m_bindings.cursor();
    for (const int index : {m_paintedCursor, cursor}) {
        if (index >= 0 && index < m_model->items().size())
            viewport()->update(PhotoTileView::frameRegion(visualRect(m_model->index(index))));
    }
    m_paintedCursor = cursor;
    // A held key moves the grid at once: an animation per step would trail behind the key.
    scrollToIndex(cursor, !m_keyRepeating);
}

// ---- Focus and keys ----

void OverviewView::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    relayout();
    if (!m_appeared) {
        m_appeared = true;
        setFocus(Qt::OtherFocusReason);
        // The first layout may not be final yet: centre the cursor now and twice more shortly,
        // unless the user scrolls meanwhile: their scroll stays.
        if (m_bindings.isBound()) {
            scrollToIndex(m_bindings.cursor(), false);
            m_centringOnAppearance = true;
            m_userScrolledOnAppearance = false;
            QTimer::singleShot(60, this, [this] {
                if (!m_userScrolledOnAppearance)
                    scrollToIndex(m_bindings.cursor(), false);
                QTimer::singleShot(180, this, [this] {
                    if (!m_userScrolledOnAppearance)
                        scrollToIndex(m_bindings.cursor(), false);
                    m_centringOnAppearance = false;
                });
            });
        }
    }
    updateEmptyState();
    emptyStateMayPage();
}

void OverviewView::focusInEvent(QFocusEvent *event)
{
    // No current item, no focus frame of the style's: the framed tiles show who has the keys.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void OverviewView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void OverviewView::keyPressEvent(QKeyEvent *event)
{
    // Every press, auto-repeats too, goes to the culling key map unless the owner handles keys itself.
    m_keyRepeating = event->isAutoRepeat();
    const bool handled = m_keyHandler ? m_keyHandler(event, columnCount())
                                      : m_bindings.isBound()
                                            && CullKeyMap::handleCullKey(KeyPress::from(*event), items(), m_bindings,
                                                                         m_store, m_onPreview, columnCount())
                                                   == CullKeyMap::Result::handled;
    m_keyRepeating = false;
    event->setAccepted(handled);
}

// ---- Mouse ----

void OverviewView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_pressIndex = -1;
    if (event->button() != Qt::LeftButton)
        return;
    m_pressIndex = indexAt(event->position().toPoint()).row();
    m_pressPos = event->position().toPoint();
}

void OverviewView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressIndex < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int index = m_pressIndex;
    m_pressIndex = -1;
    startPhotoDrag(index);
}

void OverviewView::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressIndex;
    m_pressIndex = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || indexAt(event->position().toPoint()).row() != pressed)
        return;
    if (m_bindings.isBound())
        selectClick(pressed, m_model->items(), m_bindings, event->modifiers());
}

void OverviewView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressIndex = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint()).row();
    if (index < 0 || !m_bindings.isBound())
        return;
    m_bindings.setSelection({});
    m_bindings.setCursor(index);
    m_bindings.setAnchor(index);
    if (m_onPreview)
        m_onPreview();
}

QList<qint64> OverviewView::targetPhotos(int index) const
{
    if (index < 0 || index >= m_model->items().size())
        return {};
    const qint64 id = m_model->item(index).id;
    const QSet<qint64> selection = m_bindings.isBound() ? m_bindings.selection() : QSet<qint64>();
    if (selection.isEmpty() || !selection.contains(id))
        return {id};
    // The selection in list order; a selected id no longer in the list is left out.
    QList<qint64> ordered;
    ordered.reserve(selection.size());
    const PhotoRowList &items = m_model->items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qint64 shown = items.factsAt(i).id;
        if (selection.contains(shown))
            ordered.append(shown);
    }
    return ordered;
}

void OverviewView::startPhotoDrag(int index)
{
    const QList<qint64> photos = targetPhotos(index);
    if (photos.isEmpty())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(DragPayload::mimeData(DraggedPhotos{photos}));
    const QRect rect = visualRect(m_model->index(index));
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(m_pressPos - rect.topLeft());
    drag->exec(Qt::CopyAction);
}

// ---- Context menu and new album ----

QMenu *OverviewView::makeContextMenu(int index, QWidget *parent)
{
    const QList<qint64> photos = targetPhotos(index);
    if (photos.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    const QString title = photos.size() == 1 ? QStringLiteral("Add to Album")
                                             : QStringLiteral("Add %1 to Album").arg(photos.size());
    QMenu *albums = menu->addMenu(SystemSymbol::icon(QStringLiteral("rectangle.stack.badge.plus")), title);
    albums->setObjectName(QStringLiteral("addToAlbumMenu"));
    const QPointer<LibraryStore> store(m_store);
    for (const Album &album : m_store->albums()) {
        const qint64 albumID = album.id;
        albums->addAction(overviewMenuTitle(album.name), this, [store, albumID, photos] {
            if (store)
                store->addToAlbum(albumID, photos);
        });
    }
    if (!m_store->albums().isEmpty())
        albums->addSeparator();
    albums->addAction(QStringLiteral("New Album…"), this, [this, photos] { promptNewAlbum(photos); });
    return menu;
}

void OverviewView::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = indexAt(event->pos()).row();
    QMenu *menu = makeContextMenu(index, this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OverviewView::promptNewAlbum(const QList<qint64> &photos)
{
    if (m_newAlbumPrompt)
        m_newAlbumPrompt->reject();
    const QString message = QStringLiteral("Create a new album containing the selected photo")
                            + (photos.size() == 1 ? QString() : QStringLiteral("s")) + u'.';
    auto *prompt = new TextPromptDialog(QStringLiteral("New album"), message, QStringLiteral("Name"),
                                        QStringLiteral("Create & Add"), window());
    prompt->setObjectName(QStringLiteral("newAlbumPrompt"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    m_newAlbumPrompt = prompt;
    const QPointer<LibraryStore> store(m_store);
    connect(prompt, &TextPromptDialog::submitted, this, [store, photos](const QString &name) {
        // The store trims the name and creates nothing when it is blank.
        if (store)
            store->createAlbum(name, photos);
    });
    prompt->open();
}

// ---- Tooltips ----

bool OverviewView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString text;
        if (index.isValid()) {
            const ImageItem &item = m_model->item(index.row());
            const std::optional<qint64> bookmark = m_store->bookmarkedPhotoID();
            text = m_tiles->toolTipAt(help->pos(), visualRect(index), item, bookmark && *bookmark == item.id);
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

#include "moc_OverviewView.cpp"
