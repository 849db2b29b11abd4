/*
 * Paints photo groups as a horizontal row of square cells, one of them current, and reports clicks
 * on the others or on it through m_onSelect. setGroups and setCurrentID feed the state, and the
 * current group is kept as an id and looked up in the list when needed, so either may be set
 * first. cellRect and groupAt are inverse views of the same layout, one for painting and one for
 * the mouse. The scroll bars are hidden, but the horizontal one still holds the scroll position
 * and its range.
 */
#include "views/browse/GroupStrip.h"

#include "store/LibraryStore.h"
#include "views/browse/AsyncImage.h"
#include "views/browse/CullTexts.h"
#include "views/browse/GroupTexts.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

GroupStrip::GroupStrip(LibraryStore *store, QWidget *parent)
    : QAbstractScrollArea(parent), m_store(store), m_previews(new AsyncImage(this)), m_scroll(this, Qt::Horizontal)
{
    setObjectName(QStringLiteral("GroupStrip"));
    setFrameShape(QFrame::NoFrame);
    // Clicking the strip leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed to that of sizeHint, one cell and its insets, while the width takes what
    // the layout offers.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    connect(m_previews, &AsyncImage::loaded, viewport(), qOverload<>(&QWidget::update));
}

QSize GroupStrip::sizeHint() const
{
    return {sideInset * 2 + 6 * (cellSize + spacing), verticalInset * 2 + cellSize};
}

QSize GroupStrip::minimumSizeHint() const
{
    return {cellSize + 2 * sideInset, verticalInset * 2 + cellSize};
}

// The scroll position is not centred anew here; the bar merely keeps its value inside the new
// range.
void GroupStrip::setGroups(const QList<PhotoGroup> &groups)
{
    m_groups = groups;
    updateScrollRange();
    viewport()->update();
}

void GroupStrip::setCurrentID(const std::optional<QString> &groupID)
{
    // Setting the same id again must not pull the strip back after the user has scrolled it.
    if (groupID == m_currentID)
        return;
    m_currentID = groupID;
    viewport()->update();
    // A hidden strip is centred later by showEvent, without animation.
    if (groupID && isVisible())
        centreCurrent(true);
}

qsizetype GroupStrip::currentIndex() const
{
    if (!m_currentID)
        return -1;
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        if (m_groups.at(g).id == *m_currentID)
            return g;
    }
    // The id may name a group that isn't in the list; then no cell is highlighted and
    // centreCurrent does nothing.
    return -1;
}

QRect GroupStrip::cellRect(qsizetype group) const
{
    return QRect(sideInset + int(group) * (cellSize + spacing) - horizontalScrollBar()->value(), verticalInset, cellSize,
                 cellSize);
}

void GroupStrip::updateScrollRange()
{
    // Three cells have two gaps between them, so one spacing comes off, except for an empty list,
    // which has none to remove.
    const int content = sideInset * 2 + int(m_groups.size()) * (cellSize + spacing) - (m_groups.isEmpty() ? 0 : spacing);
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, content - viewport()->width()));
}

void GroupStrip::centreCurrent(bool animated)
{
    const qsizetype index = currentIndex();
    if (index < 0)
        return;
    QScrollBar *bar = horizontalScrollBar();
    const int centre = sideInset + int(index) * (cellSize + spacing) + cellSize / 2;
    // The clamp lets cells near either end sit off centre rather than scrolling past the content.
    m_scroll.scrollTo(std::clamp(centre - viewport()->width() / 2, bar->minimum(), bar->maximum()), animated);
}

bool GroupStrip::isScrolling() const
{
    return m_scroll.isRunning();
}

void GroupStrip::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void GroupStrip::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The range must be up to date before centreCurrent clamps its target to it.
    updateScrollRange();
    centreCurrent(false);
}

qsizetype GroupStrip::groupAt(const QPoint &point) const
{
    const int along = point.x() + horizontalScrollBar()->value() - sideInset;
    // Negative values are rejected before the division, which rounds towards zero and would count
    // a point in the left inset as group 0.
    if (along < 0 || point.y() < verticalInset || point.y() >= verticalInset + cellSize)
        return -1;
    const qsizetype group = along / (cellSize + spacing);
    // A remainder of cellSize or more lies in the gap after a cell.
    if (along % (cellSize + spacing) >= cellSize || group >= m_groups.size())
        return -1;
    return group;
}

void GroupStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const qsizetype current = currentIndex();
    const QUrl base = m_store->engineBaseURL();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(cellSize * dpr)), int(std::ceil(cellSize * dpr)));
    const qsizetype first = std::max<qsizetype>(0, (horizontalScrollBar()->value() - sideInset) / (cellSize + spacing));
    QSet<QUrl> shown;
    QFont count = font();
    count.setPixelSize(9);
    count.setBold(true);
    for (qsizetype g = first; g < m_groups.size(); ++g) {
        const QRect cell = cellRect(g);
        if (cell.left() > viewport()->width())
            break;
        const PhotoGroup &group = m_groups.at(g);
        const bool isCurrent = g == current;
        // Set for each cell because the painter keeps its opacity; it dims the picture, count and
        // edge of the cells that aren't current.
        painter.setOpacity(isCurrent ? 1.0 : 0.7);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(cell), 5, 5);
        QImage image;
        // A group without a representative requests nothing and passes an empty image on, yet
        // still gets its count and edge.
        if (const std::optional<ImageItem> representative = group.representativeItem()) {
            const QUrl url = CullTexts::previewURL(base, *representative);
            shown.insert(url);
            m_previews->request(url, pixels);
            image = m_previews->image(url);
        }
        AsyncImage::paintFilling(painter, shape, cell, image);
        // The number of frames at the bottom-right corner.
        painter.setFont(count);
        const QString members = QString::number(group.members.size());
        // The 6 leaves 3 pixels on either side of the number, so the label widens with its digits.
        const int width = QFontMetrics(count).horizontalAdvance(members) + 6;
        const QRect label(cell.right() - width - 2, cell.bottom() - 14, width, 13);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawRoundedRect(QRectF(label), 3, 3);
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, members);
        if (isCurrent) {
            painter.setPen(QPen(GroupTexts::kindColor(group.kind), 3));
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width of 3, so the stroke stays inside the cell.
            painter.drawRoundedRect(QRectF(cell).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
        } else {
            QColor edge = palette().color(QPalette::PlaceholderText);
            edge.setAlphaF(0.25f);
            painter.setPen(QPen(edge, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
    }
    // Runs after the loop, once shown holds the URLs of the cells in view; the other pictures are
    // released.
    m_previews->keepOnly(shown);
}

void GroupStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype group = groupAt(event->position().toPoint());
    // Just reports the id. The highlight moves when setCurrentID is called with it.
    if (group >= 0 && m_onSelect)
        m_onSelect(m_groups.at(group).id);
}

void GroupStrip::wheelEvent(QWheelEvent *event)
{
    // The strip scrolls sideways, whichever way the wheel turns.
    const QPoint delta = event->angleDelta();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (delta.x() != 0 ? delta.x() : delta.y()));
    // Accepted even at either end of the range, so the wheel doesn't start scrolling a parent
    // widget.
    event->accept();
}

bool GroupStrip::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype group = groupAt(help->pos());
        // Over a gap or an inset an open tooltip is hidden, so it doesn't linger with the text of
        // the last cell.
        if (group >= 0)
            QToolTip::showText(help->globalPos(), GroupTexts::stripTooltip(m_groups.at(group)), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

#include "moc_GroupStrip.cpp"
