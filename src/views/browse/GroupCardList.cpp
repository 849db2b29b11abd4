/*
 * Paints photo groups as a vertical list of equal-height cards and turns mouse, wheel and key
 * input into cursor moves, selections and callbacks. setContent stores the groups, the
 * id-to-position map and the flat photo list together; the cursor indexes that flat list, and
 * positionOf, m_starts and groupAtPosition lead from a photo to its group. Painting and hit
 * testing both start from cardRect, which subtracts the scroll value, so clicks land on what is
 * drawn. A change in content height must be followed by updateScrollRange, because scrolling is
 * clamped to the bar's range.
 */
#include "views/browse/GroupCardList.h"

#include "store/LibraryStore.h"
#include "views/browse/AsyncImage.h"
#include "views/browse/Badge.h"
#include "views/browse/CullKeyMap.h"
#include "views/browse/CullTexts.h"
#include "views/browse/GroupTexts.h"
#include "views/browse/KeyPress.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/SelectClick.h"
#include "views/common/SteadyScrollBar.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QString reviewText = QStringLiteral("Review");

// Shared by reviewRect, which measures the label, and paintCard, which draws it; with different
// fonts the text could outgrow its button.
QFont reviewFont()
{
    return TextStyle::font(TextStyle::Font::caption, true);
}

} // namespace

// The button is a child of the viewport, so it lies over the painted content and has to be moved
// by hand in placeResume. The body must use m_bindings, since the parameter has been moved from.
GroupCardList::GroupCardList(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : QAbstractScrollArea(parent), m_store(store), m_bindings(std::move(bindings)), m_previews(new AsyncImage(this)),
      m_resume(new QPushButton(SystemSymbol::icon(QStringLiteral("bookmark.fill")), QStringLiteral("Resume"), viewport())),
      m_scroll(this, Qt::Vertical)
{
    setObjectName(QStringLiteral("groupCards"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Replaces the bar before the single step is set below; a step set earlier would go to the old
    // bar.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the line wrapping
    // that headerHeight measures.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setMouseTracking(false);
    CullKeyMap::guardShortcuts(this);

    m_resume->setObjectName(QStringLiteral("resumeGroup"));
    m_resume->setToolTip(QStringLiteral("Open the group you bookmarked"));
    TextStyle::apply(m_resume, TextStyle::Font::caption);
    QPalette orange = m_resume->palette();
    orange.setColor(QPalette::ButtonText, SystemColor::orange());
    m_resume->setPalette(orange);
    // A click on the button leaves the keyboard focus with the list.
    m_resume->setFocusPolicy(Qt::NoFocus);
    m_resume->hide();
    connect(m_resume, &QPushButton::clicked, this, [this] {
        // Looked up at the time of the click, so the group comes from the present content and
        // bookmark; without a match or a callback nothing happens.
        if (const auto group = GroupTexts::resumeGroup(m_groups, m_store->bookmarkedGroupID()); group && m_onOpen)
            m_onOpen(*group);
    });

    // A finished load just schedules a repaint; paintCard then fetches the picture from
    // m_previews.
    connect(m_previews, &AsyncImage::loaded, viewport(), qOverload<>(&QWidget::update));
    // Unbound bindings are allowed: the cards are then painted without cursor or selection, and
    // keyPressEvent ignores its keys.
    if (m_bindings.isBound()) {
        m_bindings.observeCursor(this, [this] { cursorDidChange(); });
        m_bindings.observeSelection(this, [this] { viewport()->update(); });
    }
    connect(store, &LibraryStore::bookmarkedGroupIDChanged, this, [this] {
        placeResume();
        viewport()->update();
    });
}

GroupCardList::~GroupCardList() = default;

// The three arguments must describe the same content, as positions found through indexByID are
// compared with starts counted from groups. Sideways offsets are kept, being stored by group id,
// so a group that is still present stays where it was scrolled.
void GroupCardList::setContent(const QList<PhotoGroup> &groups, const QHash<qint64, qint64> &indexByID,
                               const PhotoRowList &items)
{
    m_groups = groups;
    m_index = indexByID;
    m_items = items;
    m_starts.clear();
    m_starts.reserve(groups.size());
    qsizetype start = 0;
    for (const PhotoGroup &group : groups) {
        // Groups of 3, 2 and 4 members give the starts 0, 3 and 5.
        m_starts.append(start);
        start += group.members.size();
    }
    updateScrollRange();
    placeResume();
    viewport()->update();
}

void GroupCardList::setTileSize(double points)
{
    const double tile = std::max(40.0, points);
    if (tile == m_tile)
        return;
    m_tile = tile;
    // The offsets are pixel distances measured with the old tile size and would point at other
    // frames now.
    m_memberOffsets.clear();
    updateScrollRange();
    viewport()->update();
}

// While hidden, the id is just remembered and showEvent uses it when the list is first shown. When
// visible, the list jumps at once; an id that matches no group leaves the scroll position alone.
void GroupCardList::setScrollTo(const std::optional<QString> &groupID)
{
    m_scrollTo = groupID;
    if (!isVisible() || !groupID)
        return;
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        if (m_groups.at(g).id == *groupID) {
            scrollToGroup(g, true, false);
            return;
        }
    }
}

QString GroupCardList::headerText() const
{
    return GroupTexts::listHeader(m_groups.size());
}

// ---- Geometry ----

int GroupCardList::cardHeight() const
{
    // With the default tile of 240 this is 10 + 24 + 8 + 240 + 10 = 292, so one card follows the
    // next every 304 pixels.
    return cardPadding + cardHeaderHeight + thumbSpacing + int(std::ceil(m_tile)) + cardPadding;
}

// Room for the button is set aside even while it is hidden, so the cards don't shift when a
// bookmark comes or goes. The floor of 100 keeps the text wrappable in a very narrow viewport.
int GroupCardList::headerHeight() const
{
    const int width = std::max(100, viewport()->width() - 2 * inset - m_resume->sizeHint().width() - 8);
    const QFontMetrics metrics(TextStyle::font(TextStyle::Font::callout));
    const QRect text = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, headerText());
    return std::max(text.height(), m_resume->sizeHint().height());
}

int GroupCardList::contentHeight() const
{
    const qsizetype n = m_groups.size();
    // The spacing counted with each card is the gap above it, the first one separating the header
    // from the cards, so the last card is followed by the bottom inset alone.
    return inset + headerHeight() + int(n) * (cardHeight() + rowSpacing) + inset;
}

int GroupCardList::cardTop(qsizetype group) const
{
    return inset + headerHeight() + rowSpacing + int(group) * (cardHeight() + rowSpacing);
}

int GroupCardList::rowWidth() const
{
    return std::max(0, viewport()->width() - 2 * inset - 2 * cardPadding);
}

QRect GroupCardList::cardRect(qsizetype group) const
{
    // Subtracting the scroll value turns cardTop's content coordinates into viewport coordinates;
    // the other rectangles build on this one.
    return QRect(inset, cardTop(group) - verticalScrollBar()->value(), viewport()->width() - 2 * inset, cardHeight());
}

QRect GroupCardList::reviewRect(qsizetype group) const
{
    const QRect card = cardRect(group);
    const QFontMetrics metrics(reviewFont());
    const int width = metrics.horizontalAdvance(reviewText) + 16;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 that makes the button
    // end exactly cardPadding before the card's right edge.
    return QRect(card.right() - cardPadding - width + 1, card.top() + cardPadding + 2, width, cardHeaderHeight - 4);
}

QRect GroupCardList::thumbRect(qsizetype group, qsizetype member) const
{
    const QRect card = cardRect(group);
    const int tile = int(std::ceil(m_tile));
    // The tile is rounded up here as in cardHeight, so a fractional tile size can't make a frame
    // taller than its card allows.
    const int x = card.left() + cardPadding - memberOffset(group) + int(member) * (tile + thumbSpacing);
    return QRect(x, card.top() + cardPadding + cardHeaderHeight + thumbSpacing, tile, tile);
}

qsizetype GroupCardList::groupAtPosition(qsizetype position) const
{
    if (position < 0 || m_starts.isEmpty())
        return -1;
    // Finds the last group that starts at or before the position. With starts 0, 3 and 5, position
    // 4 stops at the 5 and steps back to group 1. An empty group shares its start with the next
    // one, and the step back then lands on the later of the two.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), position);
    const qsizetype group = (after - m_starts.cbegin()) - 1;
    // Rejects positions past the last member of the last group.
    if (group < 0 || position >= m_starts.at(group) + m_groups.at(group).members.size())
        return -1;
    return group;
}

// Plain division is enough because the cards share one height. With a stride of 304, a top of 700
// and a viewport of 600, first is 2 and last is 1300 / 304 + 1 = 5, so cards 2 to 4 are handled.
// While the header is in view top may be negative, which the clamp turns into group 0.
std::pair<qsizetype, qsizetype> GroupCardList::visibleGroups() const
{
    const int stride = cardHeight() + rowSpacing;
    const int top = verticalScrollBar()->value() - (inset + headerHeight() + rowSpacing);
    const qsizetype first = std::clamp<qsizetype>(top / stride, 0, m_groups.size());
    const qsizetype last = std::clamp<qsizetype>((top + viewport()->height()) / stride + 1, 0, m_groups.size());
    return {first, last};
}

int GroupCardList::memberOffset(qsizetype group) const
{
    return m_memberOffsets.value(m_groups.at(group).id, 0);
}

void GroupCardList::setMemberOffset(qsizetype group, int offset)
{
    const int tile = int(std::ceil(m_tile));
    const qsizetype members = m_groups.at(group).members.size();
    // There is no gap after the last frame. Five frames of 240 take 5 * 248 - 8 = 1232 pixels, so
    // a row 800 wide scrolls by at most 432; a row that fits stays at 0.
    const int full = int(members) * (tile + thumbSpacing) - thumbSpacing;
    offset = std::clamp(offset, 0, std::max(0, full - rowWidth()));
    // Zero is what memberOffset returns for a missing id, so unscrolled cards need no entry.
    if (offset == 0)
        m_memberOffsets.remove(m_groups.at(group).id);
    else
        m_memberOffsets.insert(m_groups.at(group).id, offset);
    viewport()->update();
}

// Moves the row by the least that shows the whole frame and leaves it alone if the frame is
// already in view. In a row 800 wide at offset 0, member 4 spans 992 to 1232, so the offset
// becomes 432.
void GroupCardList::revealMember(qsizetype group, qsizetype member)
{
    if (group < 0 || group >= m_groups.size())
        return;
    const int tile = int(std::ceil(m_tile));
    const int left = int(member) * (tile + thumbSpacing);
    const int offset = memberOffset(group);
    if (left < offset)
        setMemberOffset(group, left);
    else if (left + tile > offset + rowWidth())
        setMemberOffset(group, left + tile - rowWidth());
}

void GroupCardList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Qt keeps the bar's value inside the new range, so shrinking content also pulls the scroll
    // position back.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

// Has to run whenever the scroll value, the viewport's width, the groups or the bookmark changes,
// since no layout manages the button.
void GroupCardList::placeResume()
{
    const bool shown = !m_groups.isEmpty() && GroupTexts::resumeGroup(m_groups, m_store->bookmarkedGroupID()).has_value();
    m_resume->setVisible(shown);
    if (!shown)
        return;
    const QSize size = m_resume->sizeHint();
    m_resume->setGeometry(viewport()->width() - inset - size.width(), inset - verticalScrollBar()->value(), size.width(),
                          size.height());
}

void GroupCardList::scrollToGroup(qsizetype group, bool centre, bool animated)
{
    if (group < 0 || group >= m_groups.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = cardTop(group);
    const int height = cardHeight();
    // Stays the target when the card is already in full view, with rowSpacing to spare above and
    // below.
    int target = bar->value();
    if (centre) {
        target = top + height / 2 - viewport()->height() / 2;
    } else if (top - rowSpacing < bar->value()) {
        target = top - rowSpacing;
    } else if (top + height + rowSpacing > bar->value() + viewport()->height()) {
        // With a viewport of 600 scrolled to 500, a card at 900 of height 292 ends at 1204
        // including its margin, beyond 1100, so the target is 604.
        target = top + height + rowSpacing - viewport()->height();
    }
    m_scroll.scrollTo(std::clamp(target, bar->minimum(), bar->maximum()), animated);
}

bool GroupCardList::isScrolling() const
{
    return m_scroll.isRunning();
}

std::optional<qsizetype> GroupCardList::positionOf(const ImageItem &member) const
{
    const auto it = m_index.constFind(member.id);
    // A group's member may be absent from the index; callers then skip the cursor move.
    if (it == m_index.cend())
        return std::nullopt;
    return qsizetype(*it);
}

// ---- Reacting ----

void GroupCardList::cursorDidChange()
{
    // The repaint comes first because the cursor's frame has to be redrawn even when no scrolling
    // follows.
    viewport()->update();
    if (!isVisible())
        return;
    const int cursor = m_bindings.cursor();
    // The cursor may lie outside the list, for instance at -1; then there is no group to reveal.
    const qsizetype group = cursor >= 0 && cursor < m_items.size() ? groupAtPosition(positionOf(m_items.at(cursor)).value_or(-1)) : -1;
    if (group < 0)
        return;
    scrollToGroup(group, false, true);
    // The position less the group's start is the member index: position 4 in a group starting at 3
    // is member 1.
    revealMember(group, positionOf(m_items.at(cursor)).value_or(0) - m_starts.at(group));
}

void GroupCardList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeResume();
}

void GroupCardList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // Later showings keep the scroll position the user left.
    if (m_placed)
        return;
    m_placed = true;
    // scrollToGroup clamps to the bar's range, so the range must match the present viewport first.
    updateScrollRange();
    // On screen: centred on the group asked for, else on the focused one, without animation.
    qsizetype target = -1;
    for (qsizetype g = 0; m_scrollTo && g < m_groups.size(); ++g) {
        if (m_groups.at(g).id == *m_scrollTo)
            target = g;
    }
    if (target < 0 && m_bindings.isBound()) {
        const int cursor = m_bindings.cursor();
        if (cursor >= 0 && cursor < m_items.size())
            target = groupAtPosition(positionOf(m_items.at(cursor)).value_or(-1));
    }
    // A target still at -1 is ignored by scrollToGroup, which leaves the list at its present
    // position.
    scrollToGroup(target, true, false);
}

void GroupCardList::scrollContentsBy(int, int)
{
    placeResume();
    viewport()->update();
}

// ---- Painting ----

void GroupCardList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int scrolled = verticalScrollBar()->value();

    // The header line, beside "Resume".
    const int resumeWidth = m_resume->isVisible() ? m_resume->sizeHint().width() + 8 : 0;
    const QRect header(inset, inset - scrolled, viewport()->width() - 2 * inset - resumeWidth, headerHeight());
    if (header.bottom() >= 0) {
        painter.setFont(TextStyle::font(TextStyle::Font::callout));
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, headerText());
    }

    // paintCard adds the URL of each frame it draws. keepOnly must wait until the last card is
    // painted, or pictures still in use would be dropped.
    QSet<QUrl> shown;
    const auto [first, last] = visibleGroups();
    for (qsizetype g = first; g < last; ++g)
        paintCard(painter, g, shown);
    // Pictures of cards that left the screen are let go.
    m_previews->keepOnly(shown);
}

void GroupCardList::paintCard(QPainter &painter, qsizetype g, QSet<QUrl> &shown)
{
    const PhotoGroup &group = m_groups.at(g);
    const QRect card = cardRect(g);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(card), 10, 10);

    // Header: kind badge, bookmark, size; "Review" at the end.
    const QRect head(card.left() + cardPadding, card.top() + cardPadding, card.width() - 2 * cardPadding, cardHeaderHeight);
    const Badge kind{GroupTexts::kindTitle(group.kind), GroupTexts::kindColor(group.kind), {}};
    const QSizeF kindSize = kind.size();
    const QRectF kindRect = kind.paint(painter, QPointF(head.left(), head.center().y() - kindSize.height() / 2));
    qreal x = kindRect.right() + 8;
    if (m_store->bookmarkedGroupID() == group.id) {
        const QPixmap mark = SystemSymbol::pixmap(QStringLiteral("bookmark.fill"), 13, SystemColor::orange(), devicePixelRatioF());
        // Half of the 13 pixel symbol centres it on the header line; the 19 added below is its
        // width plus a gap of 6.
        painter.drawPixmap(QPointF(x, head.center().y() - 6.5), mark);
        x += 19;
    }
    painter.setFont(TextStyle::font(TextStyle::Font::callout));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The 80 pixels keep the label clear of the button at the right end.
    painter.drawText(QRectF(x, head.top(), head.right() - x - 80, head.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     group.countLabel());
    const QRect review = reviewRect(g);
    const QColor accent = SystemColor::accent(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(QRectF(review), 5, 5);
    painter.setFont(reviewFont());
    painter.setPen(Qt::white);
    painter.drawText(review, Qt::AlignCenter, reviewText);

    // The frames, clipped to the card.
    const QRect row(card.left() + cardPadding, card.top() + cardPadding + cardHeaderHeight + thumbSpacing,
                    card.width() - 2 * cardPadding, int(std::ceil(m_tile)));
    // The clip cuts off frames scrolled partly out of the row. Without the matching restore it
    // would also cut the next card.
    painter.save();
    painter.setClipRect(row);
    const std::optional<ImageItem> keeper = group.representativeItem();
    const QSet<qint64> selection = m_bindings.isBound() ? m_bindings.selection() : QSet<qint64>();
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : -1;
    const QUrl base = m_store->engineBaseURL();
    const qreal dpr = devicePixelRatioF();
    // Pictures are requested in device pixels: a tile of 240 at a ratio of 2 asks for 480.
    const QSize pixels(int(std::ceil(m_tile * dpr)), int(std::ceil(m_tile * dpr)));
    const int tile = int(std::ceil(m_tile));
    // Skips frames wholly off the left side: an offset of 432 with a step of 248 starts at member
    // 1.
    const qsizetype firstMember = std::max<qsizetype>(0, memberOffset(g) / (tile + thumbSpacing));
    for (qsizetype m = firstMember; m < group.members.size(); ++m) {
        const QRect cell = thumbRect(g, m);
        if (cell.left() > row.right())
            break;
        const ImageItem &member = group.members.at(m);
        const QUrl url = CullTexts::previewURL(base, member);
        shown.insert(url);
        m_previews->request(url, pixels);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(cell), 6, 6);
        AsyncImage::paintFilling(painter, shape, cell, m_previews->image(url));
        const bool selected = GroupTexts::thumbSelected(positionOf(member), m_items, cursor, selection);
        if (selected) {
            painter.setPen(QPen(PhotoTileView::frameColour(hasFocus(), accent), 4));
            painter.setBrush(Qt::NoBrush);
            // The pen is centred on its path, so insetting by half its width of 4 keeps the whole
            // stroke inside the cell, where its neighbours and the clip can't cut it.
            painter.drawRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), 5, 5);
        } else {
            QColor edge = palette().color(QPalette::PlaceholderText);
            edge.setAlphaF(0.25f);
            painter.setPen(QPen(edge, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        if (keeper && keeper->id == member.id)
            Badge{QStringLiteral("AI pick"), SystemColor::purple(), {}}.paint(painter, QPointF(cell.left() + 4, cell.top() + 4));
        if (const std::optional<Badge> decision = GroupTexts::decisionBadge(member))
            decision->paint(painter, QPointF(cell.right() - 3 - decision->size().width(), cell.top() + 4));
    }
    painter.restore();
}

// ---- Input ----

GroupCardList::Hit GroupCardList::hitTest(const QPoint &point) const
{
    // The defaults mean no hit, which is the answer for the header line and the gaps between
    // cards. A point on a card's own background sets the group but leaves member at -1.
    Hit hit;
    const auto [first, last] = visibleGroups();
    for (qsizetype g = first; g < last; ++g) {
        const QRect card = cardRect(g);
        if (!card.contains(point))
            continue;
        hit.group = g;
        if (reviewRect(g).contains(point)) {
            hit.review = true;
            return hit;
        }
        const QRect row(card.left() + cardPadding, card.top() + cardPadding + cardHeaderHeight + thumbSpacing,
                        card.width() - 2 * cardPadding, int(std::ceil(m_tile)));
        if (row.contains(point)) {
            const int tile = int(std::ceil(m_tile));
            const int along = point.x() - row.left() + memberOffset(g);
            const qsizetype member = along / (tile + thumbSpacing);
            // The remainder tells a frame from the gap after it. With tiles of 240 and a step of
            // 248, 260 pixels along is 12 into member 1, while 245 falls in the gap behind member
            // 0.
            if (along % (tile + thumbSpacing) < tile && member < m_groups.at(g).members.size())
                hit.member = member;
        }
        if (m_store->bookmarkedGroupID() == m_groups.at(g).id) {
            const QRect head(card.left() + cardPadding, card.top() + cardPadding, card.width() / 2, cardHeaderHeight);
            hit.bookmark = head.contains(point) && hit.member < 0;
        }
        return hit;
    }
    return hit;
}

void GroupCardList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the frames show who has the keys
}

void GroupCardList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// The base class is not called, so its own scrolling by arrow and page keys doesn't compete with
// the cursor. A key the map doesn't handle is left unaccepted and goes on to the parent widget.
void GroupCardList::keyPressEvent(QKeyEvent *event)
{
    if (m_groups.isEmpty() || !m_bindings.isBound()) {
        event->ignore();
        return;
    }
    const bool handled =
        CullKeyMap::handleCullKey(KeyPress::from(*event), m_items, m_bindings, m_store, m_onPreview, 1) == CullKeyMap::Result::handled;
    event->setAccepted(handled);
}

void GroupCardList::mousePressEvent(QMouseEvent *event)
{
    // Taken for whichever button is pressed, so that keys work after a click anywhere on the list.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position().toPoint());
    if (hit.group < 0)
        return;
    if (hit.review) {
        if (m_onOpen)
            m_onOpen(m_groups.at(hit.group));
        return;
    }
    if (hit.member < 0 || !m_bindings.isBound())
        return;
    // selectClick receives the position in the flat list, not the member index, along with the
    // modifiers.
    if (const auto position = positionOf(m_groups.at(hit.group).members.at(hit.member)))
        selectClick(int(*position), m_items, m_bindings, event->modifiers());
}

void GroupCardList::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position().toPoint());
    // The first press of the double click has already opened the group through "Review"; going on
    // would open it twice.
    if (hit.group < 0 || hit.review)
        return;
    if (hit.member < 0) {
        if (m_onOpen)
            m_onOpen(m_groups.at(hit.group));
        return;
    }
    if (const auto position = positionOf(m_groups.at(hit.group).members.at(hit.member)); position && m_bindings.isBound()) {
        // The first press went through selectClick and may have changed the selection, so it is
        // reset here. Cursor and anchor are set before m_onPreview runs, because that callback is
        // given no photo.
        m_bindings.setSelection({});
        m_bindings.setCursor(int(*position));
        m_bindings.setAnchor(int(*position));
    }
    if (m_onPreview)
        m_onPreview();
}

// A horizontal delta, or Shift with a vertical one, scrolls the row of the card under the pointer;
// anything else scrolls the list.
void GroupCardList::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const bool sideways = delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier);
    const Hit hit = hitTest(event->position().toPoint());
    if (sideways && hit.group >= 0) {
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        // A positive delta moves towards the first frame: offset 100 with a step of 120 gives -20,
        // which setMemberOffset clamps to 0.
        setMemberOffset(hit.group, memberOffset(hit.group) - step);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool GroupCardList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Hit hit = hitTest(help->pos());
        QString text;
        if (hit.group >= 0 && hit.member >= 0) {
            const PhotoGroup &group = m_groups.at(hit.group);
            const ImageItem &member = group.members.at(hit.member);
            const std::optional<ImageItem> keeper = group.representativeItem();
            text = GroupTexts::thumbTooltip(QFileInfo(member.path).fileName(), keeper && keeper->id == member.id,
                                            member.userDecision == u"keep");
        } else if (hit.bookmark) {
            text = QStringLiteral("Where you left off");
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    // The base class passes paint, mouse and wheel events of the viewport on to the handlers
    // above, so they must reach it.
    return QAbstractScrollArea::viewportEvent(event);
}

#include "moc_GroupCardList.cpp"
