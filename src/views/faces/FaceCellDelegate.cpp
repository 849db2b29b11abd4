/*
 * Lays out and paints one cell of a face view: the face on top, the caption beneath it, the
 * buttons in a centred row under that. The rectangles build on one another, faceRect, then
 * captionRect, then actionRect, and both paint and the hit test in actionAt go through them, so
 * drawing and clicking use the same geometry. cellSize adds up the same parts on its own and has
 * to be changed along with them. Painting also drives the loading, since paint asks the loader for
 * the face it is about to draw.
 */
#include "views/faces/FaceCellDelegate.h"

#include "views/common/ElidedText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int spacing = 4;
constexpr int actionSpacing = 10;
constexpr int iconSize = 14;

QFont captionFont(bool small)
{
    return TextStyle::font(small ? TextStyle::Font::caption2 : TextStyle::Font::callout);
}

QFont actionFont()
{
    return TextStyle::font(TextStyle::Font::caption2);
}

} // namespace

FaceCellDelegate::FaceCellDelegate(FaceImageLoader *loader, const Style &style, QObject *parent)
    : QStyledItemDelegate(parent), m_loader(loader), m_style(style)
{
}

int FaceCellDelegate::actionsHeight() const
{
    if (m_style.actions.isEmpty())
        return 0;
    // The taller of icon and button text sets the height, so a row that mixes both kinds fits
    // either.
    return std::max(iconSize, QFontMetrics(actionFont()).height()) + 4;
}

int FaceCellDelegate::actionWidth(int action) const
{
    const Action &a = m_style.actions.at(action);
    if (!a.symbol.isEmpty())
        return iconSize + 4;
    return QFontMetrics(actionFont()).horizontalAdvance(a.text) + 8;
}

QSize FaceCellDelegate::cellSize() const
{
    int width = m_style.cellWidth > 0 ? m_style.cellWidth : m_style.faceSize + 12;
    int actionsWidth = 0;
    for (int i = 0; i < m_style.actions.size(); ++i)
        actionsWidth += actionWidth(i) + (i ? actionSpacing : 0);
    // cellWidth is a minimum: a button row that needs more room widens the cell. With the default
    // 72 px face the cell is 84 px wide; two icon buttons need 18 + 10 + 18 + 4 = 50, so it stays
    // at 84.
    width = std::max(width, actionsWidth + 4);
    int height = 2 + m_style.faceSize + (m_style.captions ? spacing + QFontMetrics(captionFont(m_style.captionSmall)).height() : 0);
    if (!m_style.actions.isEmpty())
        height += spacing + actionsHeight();
    return QSize(width, height + 4);
}

QRect FaceCellDelegate::faceRect(const QRect &cell) const
{
    // center() rounds down for an even width, which the + 1 makes up for: an 84 px cell at x = 0
    // has its centre at 41, so a 72 px face starts at 41 - 36 + 1 = 6 and leaves 6 px on both
    // sides.
    return QRect(cell.center().x() - m_style.faceSize / 2 + 1, cell.top() + 2, m_style.faceSize, m_style.faceSize);
}

QRect FaceCellDelegate::captionRect(const QRect &cell) const
{
    const QRect face = faceRect(cell);
    // The empty rectangle is moved up by one spacing, which cancels the spacing actionRect adds,
    // so without captions the buttons start right below the face.
    if (!m_style.captions)
        return QRect(cell.left() + 2, face.bottom() + 1 - spacing, cell.width() - 4, 0);
    return QRect(cell.left() + 2, face.bottom() + 1 + spacing, cell.width() - 4,
                 QFontMetrics(captionFont(m_style.captionSmall)).height());
}

QRect FaceCellDelegate::actionRect(const QRect &cell, int action) const
{
    int total = 0;
    for (int i = 0; i < m_style.actions.size(); ++i)
        total += actionWidth(i) + (i ? actionSpacing : 0);
    // Two icon buttons take 46 px together; in an 84 px cell at x = 0 the first starts at 41 - 23
    // + 1 = 19 and the second at 19 + 18 + 10 = 47.
    int x = cell.center().x() - total / 2 + 1;
    for (int i = 0; i < action; ++i)
        x += actionWidth(i) + actionSpacing;
    const QRect caption = captionRect(cell);
    return QRect(x, caption.bottom() + 1 + spacing, actionWidth(action), actionsHeight());
}

int FaceCellDelegate::actionAt(const QRect &cell, const QPoint &point) const
{
    for (int i = 0; i < m_style.actions.size(); ++i) {
        if (actionRect(cell, i).contains(point))
            return i;
    }
    return -1;
}

QSize FaceCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return cellSize();
}

void FaceCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view has to use a FaceCellModel directly: a proxy model in between fails this cast and
    // nothing is painted.
    const auto *model = qobject_cast<const FaceCellModel *>(index.model());
    if (!model)
        return;
    const FaceCellModel::Cell &cell = model->cell(index.row());
    // Cheap to repeat on each repaint, because the loader returns at once while the person's cover
    // is unchanged.
    m_loader->request(cell.person.id, cell.person);
    const QRect face = faceRect(option.rect);
    painter->save();
    // The restore after the face ends the opacity, so the badge and caption of a dimmed cell keep
    // their full strength.
    if (cell.dimmed)
        painter->setOpacity(0.3);
    FaceThumbnail::paint(*painter, QRectF(face), cell.person, m_loader->image(cell.person.id));
    painter->restore();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QColor accent = SystemColor::accent(option.widget);
    const int badge = 18;
    // right() is the last pixel inside the face, hence the + 1: with the face's right at 77 the
    // badge covers 57 to 74 and leaves 3 px free.
    const QRect badgeRect(face.right() - 3 - badge + 1, face.top() + 3, badge, badge);
    const auto drawBadge = [&](const QString &symbol, const QColor &colour) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        // The white disc backs the symbol so that the photo doesn't show through it; it is inset
        // by a pixel to stay within the symbol's edge.
        painter->drawEllipse(QRectF(badgeRect).adjusted(1, 1, -1, -1));
        painter->drawPixmap(badgeRect.topLeft(), SystemSymbol::pixmap(symbol, badge, colour, dpr));
    };
    switch (m_style.mark) {
    case Mark::accentCheck:
    case Mark::greenCheck:
        if (cell.marked) {
            const QColor colour = m_style.mark == Mark::greenCheck ? SystemColor::green() : accent;
            painter->setPen(QPen(colour, 4));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(face), FaceThumbnail::cornerRadius, FaceThumbnail::cornerRadius);
            drawBadge(QStringLiteral("checkmark.circle.fill"), colour);
        }
        break;
    case Mark::included:
        if (cell.marked)
            drawBadge(QStringLiteral("checkmark.circle.fill"), accent);
        else
            drawBadge(QStringLiteral("circle"), option.palette.color(QPalette::PlaceholderText));
        break;
    }
    painter->restore();

    painter->save();
    if (!cell.caption.isEmpty()) {
        painter->setFont(captionFont(m_style.captionSmall));
        painter->setPen(option.palette.color(cell.captionPrimary ? QPalette::WindowText : QPalette::PlaceholderText));
        const QRect caption = captionRect(option.rect);
        // Small faces still get up to 72 px of text, but not more than the caption rectangle
        // holds. The text is elided to this same width.
        const int width = std::min(caption.width(), std::max(m_style.faceSize, 72));
        const QRect line(caption.center().x() - width / 2 + 1, caption.top(), width, caption.height());
        painter->drawText(line, Qt::AlignCenter, ElidedText::line(cell.caption, painter->fontMetrics(), width, Qt::ElideRight));
    }
    painter->setFont(actionFont());
    for (int i = 0; i < m_style.actions.size(); ++i) {
        const Action &action = m_style.actions.at(i);
        const QRect r = actionRect(option.rect, i);
        const QColor colour = action.tint.isValid() ? action.tint : option.palette.color(QPalette::WindowText);
        if (!action.symbol.isEmpty()) {
            const QPoint at(r.center().x() - iconSize / 2 + 1, r.center().y() - iconSize / 2 + 1);
            painter->drawPixmap(at, SystemSymbol::pixmap(action.symbol, iconSize, colour, dpr));
        } else {
            // Text buttons take the palette's link colour; the tint goes to icons.
            painter->setPen(option.palette.color(QPalette::Link));
            painter->drawText(r, Qt::AlignCenter, action.text);
        }
    }
    painter->restore();
}

bool FaceCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (!event)
        return false;
    const int action = actionAt(option.rect, event->pos());
    QString text;
    if (action >= 0)
        text = m_style.actions.at(action).tooltip;
    else if (faceRect(option.rect).contains(event->pos()))
        text = index.data(Qt::ToolTipRole).toString();
    // A button without a tooltip hides the tip too and doesn't fall back to the face's. Returning
    // true in both cases marks the event as handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

#include "moc_FaceCellDelegate.cpp"
