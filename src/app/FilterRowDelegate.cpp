/*
 * Measures and paints the rows of the filter lists. sizeHint() and paint() both work from the
 * constants below and the same two fonts, so a change to the height in one must be made in the
 * other. Painting places the leading picture at the left and the mark at the right, then gives the
 * text what is left between them. The picture comes from the function passed in; the texts and the
 * tick come from the model's roles.
 */
#include "app/FilterRowDelegate.h"

#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 6;
constexpr int gap = 8;
constexpr int markSize = 18;

} // namespace

FilterRowDelegate::FilterRowDelegate(int leadingSize, LeadingPainter leading, QObject *parent)
    : QStyledItemDelegate(parent), m_leadingSize(leadingSize), m_leading(std::move(leading))
{
}

// The taller of picture and text sets the height. With a picture of 28, a title of 16 and a
// caption of 13, the text takes 16 + 1 + 13 = 30, and the row 30 + 12 + 1 = 43; the last 1 is the
// divider. The width equals that of the popover's content.
QSize FilterRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics title(option.font);
    const QFontMetrics caption(TextStyle::font(TextStyle::Font::caption2));
    const int text = title.height() + 1 + caption.height();
    return {300, std::max(m_leadingSize, text) + 2 * verticalPadding + 1};
}

void FilterRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its rows with one painter, so the font and pen set here must not reach the
    // next row.
    painter->save();
    const QRect row = option.rect;
    const QPalette &palette = option.palette;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, SystemColor::withOpacity(palette.color(QPalette::WindowText), 0.06));

    // The extra 1 at the bottom keeps the divider's line free. A row of 300 by 43 at the origin
    // leaves x 10 to 289 and y 6 to 35.
    const QRect content = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding - 1);
    // QRect's centre rounds down, here to 20, so the 1 is added back: a picture of 28 starts at 20
    // - 14 + 1 = 7 and ends at 34, one pixel inside the content on either side.
    const QRect leading(content.left(), content.center().y() - m_leadingSize / 2 + 1, m_leadingSize, m_leadingSize);
    if (m_leading)
        m_leading(*painter, leading, index);

    // right() is the last pixel inside the rectangle, hence the + 1: the mark covers x 272 to 289.
    const QRect mark(content.right() - markSize + 1, content.center().y() - markSize / 2 + 1, markSize, markSize);
    const bool selected = index.data(SelectedRole).toBool();
    const QColor secondary = SystemColor::withOpacity(palette.color(QPalette::WindowText), 0.55);
    painter->drawPixmap(mark, SystemSymbol::pixmap(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                                   markSize,
                                                   selected ? SystemColor::accent() : SystemColor::withOpacity(secondary, 0.5),
                                                   painter->device()->devicePixelRatioF()));

    // The picture ends at x 37, so the text starts at 37 + 1 + 8 = 46 and is 272 - 8 - 46 = 218
    // wide. Longer texts are cut with an ellipsis rather than running under the mark.
    const int textLeft = leading.right() + 1 + gap;
    const int textWidth = mark.left() - gap - textLeft;
    const QFont titleFont = option.font;
    const QFont captionFont = TextStyle::font(TextStyle::Font::caption2);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int textHeight = titleMetrics.height() + 1 + captionMetrics.height();
    // The two lines are centred as one block: 20 - 15 + 1 = 6 for the title, which puts the
    // caption at 6 + 16 + 1 = 23.
    int y = content.center().y() - textHeight / 2 + 1;
    painter->setFont(titleFont);
    painter->setPen(index.data(SecondaryTitleRole).toBool() ? secondary : palette.color(QPalette::WindowText));
    painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 1;
    painter->setFont(captionFont);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, y, textWidth, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(CaptionRole).toString(), Qt::ElideRight, textWidth));

    painter->setPen(SystemColor::withOpacity(palette.color(QPalette::WindowText), 0.12));
    // Runs the full width of the row, on the pixel line that the content leaves out.
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    painter->restore();
}

#include "moc_FilterRowDelegate.cpp"
