#include "views/browse/ReviewerView.h"

#include "store/LibraryStore.h"
#include "views/browse/CullTexts.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/RatingColor.h"
#include "views/browse/SelectClick.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/common/ElidedLineLabel.h"
#include "views/common/ElidedText.h"
#include "views/common/EmptyStateView.h"
#include "views/common/LayoutFence.h"
#include "views/common/PaintedParts.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int reviewerPadding = 16; // the default padding beside the header and the grid
constexpr qsizetype shortVerdict = 48;

void setLabelColor(QLabel *label, const QColor &color)
{
    if (label->palette().color(QPalette::WindowText) == color)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void setLabelText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

const QString ReviewerView::keyHint = QStringLiteral(
    "← → select   ·   Enter keep   ·   X delete   ·   C clear   ·   1–5 quality   ·   Space preview");

ReviewerView::ReviewerView(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : ReviewerView(store, std::move(bindings), ThumbnailLoader::shared(), parent)
{
}

ReviewerView::ReviewerView(LibraryStore *store, CullBindings bindings, ThumbnailLoader &loader, QWidget *parent)
    : QWidget(parent), m_store(store), m_bindings(std::move(bindings)), m_model(new PhotoListModel(this)),
      m_tileView(new PhotoTileView(store->defaults(), this)), m_delegate(new PhotoTileDelegate(m_tileView, loader, this)),
      m_empty(new EmptyStateView(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing to review here"),
                                 QStringLiteral("Switch the filter, or ingest the library first."), this)),
      m_header(new QWidget(this)), m_position(new QLabel(m_header)), m_verdict(new QLabel(m_header)),
      m_decision(new QLabel(m_header)), m_hint(new ElidedLineLabel(keyHint, m_header)), m_grid(new QWidget(this))
{
    setObjectName(QStringLiteral("ReviewerView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    CullKeyMap::guardShortcuts(this);
    m_empty->setObjectName(QStringLiteral("reviewerEmptyState"));

    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(reviewerPadding, 0, reviewerPadding, 8);
    header->setSpacing(16);
    TextStyle::makeSecondary(m_position);
    auto *divider = new QFrame(m_header);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(16);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, dividerPalette.color(QPalette::Mid));
    divider->setPalette(dividerPalette);
    setLabelColor(m_hint, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.8f));
    TextStyle::apply(m_hint, TextStyle::Font::caption);
    header->addWidget(m_position, 0, Qt::AlignVCenter);
    header->addWidget(divider, 0, Qt::AlignVCenter);
    header->addWidget(m_verdict, 0, Qt::AlignVCenter);
    header->addWidget(m_decision, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_hint, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(12);
    // The header's texts change with every step of the cursor; their relayouts stay in the header.
    m_headerFence = new LayoutFence(m_header, this);
    // Drawn on its own ground, a new text repaints the header alone and none of the window's
    // containers behind it.
    m_headerFence->setAutoFillBackground(true);
    column->addWidget(m_headerFence);
    column->addWidget(m_grid, 1);

    if (m_bindings.observeCursor)
        m_bindings.observeCursor(this, [this] { cursorDidChange(); });
    if (m_bindings.observeSelection)
        m_bindings.observeSelection(this, [this] { updateTiles(); });
    connect(m_store, &LibraryStore::bookmarkedPhotoIDChanged, this, &ReviewerView::updateTiles);
    connect(m_tileView, &PhotoTileView::changed, this, &ReviewerView::updateTiles);
    connect(m_delegate, &PhotoTileDelegate::thumbnailChanged, this, &ReviewerView::thumbnailDidChange);
    // The tiles ask for their longer side, so a landscape photo in a tall tile is shown at half that
    // or less: it is read at the size it is shown.
    m_delegate->setReadToFrame(true);
    setPerPage(3);
    refresh();
}

ReviewerView::~ReviewerView()
{
    // The thumbnail states give up their requests while the loader still knows them.
    delete m_delegate;
    m_delegate = nullptr;
}

// ---- Page maths ----

int ReviewerView::clampedCursor(int cursor, int count)
{
    return count <= 0 ? 0 : std::clamp(cursor, 0, count - 1);
}

int ReviewerView::pageStart(int cursor, int count, int perPage)
{
    const int size = std::max(1, perPage);
    return size * (clampedCursor(cursor, count) / size);
}

std::pair<int, int> ReviewerView::pageRange(int cursor, int count, int perPage)
{
    if (count <= 0)
        return {0, 0};
    const int start = pageStart(cursor, count, perPage);
    return {start, std::min(start + std::max(1, perPage), count)};
}

int ReviewerView::columns(int perPage)
{
    return std::min(std::max(1, perPage), 3);
}

int ReviewerView::rows(int perPage)
{
    const int size = std::max(1, perPage);
    return (size + columns(size) - 1) / columns(size);
}

double ReviewerView::tileHeight(double gridHeight, int rows)
{
    const int count = std::max(1, rows);
    return std::max(80.0, (gridHeight - spacing * (count - 1)) / count);
}

// ---- Items ----

void ReviewerView::setItems(const PhotoRowList &items)
{
    // A decision changes one photo and a page adds photos after the page shown: only the tiles
    // whose photo changed are painted again.
    const std::pair<int, int> pageBefore = m_page;
    QList<ImageItem> shownBefore;
    shownBefore.reserve(pageBefore.second - pageBefore.first);
    for (int row = pageBefore.first; row < pageBefore.second && row < int(m_model->items().size()); ++row)
        shownBefore.append(m_model->item(row));
    m_model->setItems(items);
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : 0;
    const bool samePage = pageBefore.first < pageBefore.second && shownBefore.size() == pageBefore.second - pageBefore.first
                          && pageRange(cursor, int(items.size()), m_perPage) == pageBefore;
    bool samePhotos = samePage;
    bool sameRecords = samePage;
    for (int slot = 0; samePage && slot < int(shownBefore.size()); ++slot) {
        const ImageItem &shown = m_model->item(pageBefore.first + slot);
        samePhotos = samePhotos && shown.id == shownBefore.at(slot).id;
        sameRecords = sameRecords && shown == shownBefore.at(slot);
    }
    if (samePhotos) {
        // The same photos in the same tiles (a decision, a page after the one shown): the tiles keep
        // their places and thumbnails; only the header and a changed photo's tile follow.
        refreshHeader();
        if (!sameRecords && !m_keyRepeating)
            loadPageThumbnails();
    } else {
        refresh(false);
    }
    for (ReviewerTile *tile : std::as_const(m_tiles)) {
        const int slot = tile->slot();
        const int row = m_page.first + slot;
        const bool same = m_page == pageBefore && slot < shownBefore.size() && row < m_page.second
                          && m_model->item(row) == shownBefore.at(slot);
        if (!same)
            tile->update();
    }
}

const PhotoRowList &ReviewerView::items() const
{
    return m_model->items();
}

void ReviewerView::setPerPage(int perPage)
{
    const int size = std::max(1, perPage);
    if (size == m_perPage && m_tiles.size() == size)
        return;
    m_perPage = size;
    while (m_tiles.size() > size)
        delete m_tiles.takeLast();
    while (m_tiles.size() < size)
        m_tiles.append(new ReviewerTile(this, int(m_tiles.size()), m_grid));
    refresh();
}

QList<ImageItem> ReviewerView::pageItems() const
{
    return items().mid(m_page.first, m_page.second - m_page.first).toList();
}

// ---- Refresh ----

void ReviewerView::cursorDidChange()
{
    // Hidden behind the grid, the reviewer catches up once when it is shown again.
    if (!isVisible()) {
        m_cursorMovedWhileHidden = true;
        return;
    }
    const int count = int(items().size());
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : 0;
    if (count == 0 || pageRange(cursor, count, m_perPage) != m_page) {
        refresh();
        return;
    }
    // On the same page only the header and the two tiles the cursor left and reached change, and
    // of those tiles only their frame.
    refreshHeader();
    for (ReviewerTile *tile : std::as_const(m_tiles)) {
        const bool selected = isTileSelected(tile->slot());
        if (selected != tile->shownSelected())
            tile->selectionChanged();
    }
}

void ReviewerView::refresh(bool repaintTiles)
{
    const int count = int(items().size());
    const bool empty = count == 0;
    m_empty->setVisible(empty);
    m_headerFence->setVisible(!empty);
    m_grid->setVisible(!empty);
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : 0;
    m_page = pageRange(cursor, count, m_perPage);

    // Thumbnails only for the page shown: the states of pages passed on the way are given up.
    QSet<qint64> shown;
    for (int i = m_page.first; i < m_page.second; ++i)
        shown.insert(m_model->item(i).id);
    m_delegate->retainThumbnails(shown, {});
    m_delegate->setBaseURL(m_store->engineBaseURL());
    for (ReviewerTile *tile : std::as_const(m_tiles))
        tile->setVisible(m_page.first + tile->slot() < m_page.second);
    if (!empty)
        refreshHeader();
    layoutTiles();
    if (!m_keyRepeating)
        loadPageThumbnails();
    if (repaintTiles)
        updateTiles();
}

void ReviewerView::loadPageThumbnails()
{
    // Before a tile has its final size the paint asks, in the frame it paints.
    if (!isVisible())
        return;
    for (ReviewerTile *tile : std::as_const(m_tiles)) {
        const int row = m_page.first + tile->slot();
        if (row < m_page.second)
            m_delegate->loadThumbnail(m_model->item(row), row, tile->rect(), tile->devicePixelRatioF());
    }
}

void ReviewerView::refreshHeader()
{
    const int count = int(items().size());
    const int cursor = clampedCursor(m_bindings.isBound() ? m_bindings.cursor() : 0, count);
    const ImageItem &item = m_model->item(cursor);
    setLabelText(m_position, QString::number(cursor + 1) + QStringLiteral(" of ") + QString::number(count));
    // The engine's reasons are cut to the room the header has (a short verdict always fits).
    const QString verdict = CullTexts::aiVerdict(item);
    setLabelText(m_verdict, verdict.size() <= shortVerdict
                                ? verdict
                                : ElidedText::line(verdict, m_verdict->fontMetrics(), std::max(200, width() / 2)));
    setLabelColor(m_verdict, ratingColor(item));
    const auto decision = CullTexts::reviewerDecision(item, palette().color(QPalette::WindowText));
    m_decision->setVisible(bool(decision));
    if (decision) {
        setLabelText(m_decision, decision->first);
        setLabelColor(m_decision, decision->second);
    }
}

QRect ReviewerView::tileRect(int slot) const
{
    const int columnCount = columns(m_perPage);
    const int rowCount = rows(m_perPage);
    const double height = tileHeight(m_grid->height(), rowCount);
    const double width = std::max(10.0, (m_grid->width() - 2.0 * reviewerPadding - spacing * (columnCount - 1)) / columnCount);
    const int row = slot / columnCount;
    const int column = slot % columnCount;
    return QRectF(reviewerPadding + column * (width + spacing), row * (height + spacing), width, height).toRect();
}

double ReviewerView::thumbnailPoints(const QSizeF &tile)
{
    // The thumbnail's pixel budget rounds this up to steps of 256 px, a rule made for scale-2
    // screens: at scale 1 a step is a whole 256 points, so a tile may get up to that much more
    // than it shows, never less.
    const QSizeF picture = PhotoTileView::geometry(QRectF(QPointF(), tile)).picture.size();
    return std::max(picture.width(), picture.height());
}

void ReviewerView::layoutTiles()
{
    // Every tile of a page has the same size; the thumbnails are asked for at it.
    m_delegate->setTileSize(thumbnailPoints(tileRect(0).size()));
    for (ReviewerTile *tile : std::as_const(m_tiles))
        tile->setGeometry(tileRect(tile->slot()));
}

void ReviewerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_empty->setGeometry(rect());
    layoutTiles();
}

void ReviewerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_empty->setGeometry(rect());
    if (std::exchange(m_cursorMovedWhileHidden, false))
        refresh();
    layoutTiles();
    setFocus(Qt::OtherFocusReason);
}

void ReviewerView::updateTiles()
{
    for (ReviewerTile *tile : std::as_const(m_tiles))
        tile->update();
}

void ReviewerView::thumbnailDidChange(int row, qint64)
{
    const int slot = row - m_page.first;
    if (slot >= 0 && slot < m_tiles.size())
        m_tiles.at(slot)->pictureChanged();
}

// ---- Tiles ----

bool ReviewerView::isTileSelected(int slot) const
{
    const int row = m_page.first + slot;
    if (row >= m_page.second)
        return false;
    const QSet<qint64> selection = m_bindings.isBound() ? m_bindings.selection() : QSet<qint64>();
    if (!selection.isEmpty())
        return selection.contains(m_model->item(row).id);
    // A tile's index is its position on the page: the list's ids are unique.
    return row == clampedCursor(m_bindings.isBound() ? m_bindings.cursor() : 0, int(items().size()));
}

void ReviewerView::paintTile(int slot, QPainter &painter, const QRect &rect, const QRect &exposed)
{
    const int row = m_page.first + slot;
    if (row >= m_page.second)
        return;
    const bool selected = isTileSelected(slot);
    m_delegate->setBookmarkedID(m_store->bookmarkedPhotoID());
    QStyleOptionViewItem option;
    option.rect = rect;
    option.palette = palette();
    option.state.setFlag(QStyle::State_Selected, selected);
    option.state.setFlag(QStyle::State_HasFocus, hasFocus());
    m_delegate->paint(&painter, option, m_model->index(row), QRectF(exposed));
}

QRect ReviewerView::pictureShownRect(int slot, const QRect &rect) const
{
    const int row = m_page.first + slot;
    if (row >= m_page.second)
        return {};
    const ThumbnailImage *thumbnail = m_delegate->existingThumbnail(m_model->item(row).id);
    // Whole pixels around it, and one more for the edge a fractional scale may blend.
    return PhotoTileView::pictureShownRect(rect, thumbnail, devicePixelRatioF()).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void ReviewerView::tileClicked(int slot, Qt::KeyboardModifiers modifiers)
{
    const int row = m_page.first + slot;
    if (row >= m_page.second || !m_bindings.isBound())
        return;
    setFocus(Qt::MouseFocusReason);
    selectClick(row, items(), m_bindings, modifiers);
}

void ReviewerView::tileDoubleClicked(int slot)
{
    const int row = m_page.first + slot;
    if (row >= m_page.second || !m_bindings.isBound())
        return;
    m_bindings.setSelection({});
    m_bindings.setCursor(row);
    m_bindings.setAnchor(row);
    if (m_onPreview)
        m_onPreview();
}

void ReviewerView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The frames show who has the keys.
    for (ReviewerTile *tile : std::as_const(m_tiles))
        tile->selectionChanged();
}

void ReviewerView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    for (ReviewerTile *tile : std::as_const(m_tiles))
        tile->selectionChanged();
}

void ReviewerView::keyPressEvent(QKeyEvent *event)
{
    m_keyRepeating = event->isAutoRepeat();
    const bool handled = m_bindings.isBound()
                         && CullKeyMap::handleReviewerKey(KeyPress::from(*event), items(), m_bindings, m_store,
                                                          m_onPreview, columns(m_perPage), m_onBoundary)
                                == CullKeyMap::Result::handled;
    m_keyRepeating = false;
    event->setAccepted(handled);
}

ReviewerTile::ReviewerTile(ReviewerView *reviewer, int slot, QWidget *parent)
    : QWidget(parent), m_reviewer(reviewer), m_slot(slot)
{
    setObjectName(QStringLiteral("reviewerTile%1").arg(slot));
    // The tile paints its own ground, so a change in it repaints nothing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ReviewerTile::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The picture's area is the backdrop's, drawn opaque; the ground shows around the caption.
    const qreal pictureBottom = PhotoTileView::geometry(QRectF(rect())).picture.bottom();
    const QRect ground = QRectF(0, pictureBottom, width(), height() - pictureBottom).toAlignedRect();
    // A cursor move repaints the frame: a ring of four rectangles.
    PaintedParts::forEach(event->region(), [&](const QRect &part) {
        painter.setClipRect(part);
        painter.fillRect(ground.intersected(part), palette().color(QPalette::Window));
        m_reviewer->paintTile(m_slot, painter, rect(), part);
    });
    m_pictureShown = m_reviewer->pictureShownRect(m_slot, rect());
    m_shownSelected = m_reviewer->isTileSelected(m_slot);
}

void ReviewerTile::selectionChanged()
{
    update(PhotoTileView::frameRegion(rect()));
    m_shownSelected = m_reviewer->isTileSelected(m_slot);
}

void ReviewerTile::pictureChanged()
{
    // Nothing else in the tile depends on the picture; the rest is the same pixels again.
    update(m_pictureShown.united(m_reviewer->pictureShownRect(m_slot, rect())));
}

void ReviewerTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_reviewer->tileClicked(m_slot, event->modifiers());
}

void ReviewerTile::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_reviewer->tileDoubleClicked(m_slot);
}

bool ReviewerTile::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = m_reviewer->m_page.first + m_slot;
        QString text;
        if (row < m_reviewer->m_page.second) {
            const ImageItem &item = m_reviewer->m_model->item(row);
            const std::optional<qint64> bookmark = m_reviewer->m_store->bookmarkedPhotoID();
            text = m_reviewer->m_tileView->toolTipAt(help->pos(), rect(), item, bookmark && *bookmark == item.id);
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

#include "moc_ReviewerView.cpp"
