/*
 * Lays out items in wrapped rows by two static functions over lists of sizes: one finds the total
 * size, the other the rectangles. sizeHint, heightForWidth and setGeometry gather the shown items'
 * hints through idealSizes, account for the margins and hand the rest to these functions. Both
 * break rows by the same test and must go on doing so, or the height promised for a width would
 * not match the rows then placed.
 */
#include "views/common/FlowLayout.h"

#include <QWidget>

#include <climits>

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt unlinks each one before it is deleted and returns null
    // once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSize FlowLayout::measure(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing)
{
    const qint64 available = width ? *width : LLONG_MAX / 4;
    qint64 x = 0;
    qint64 y = 0;
    qint64 rowHeight = 0;
    qint64 widest = 0;
    for (const QSize &size : sizes) {
        // x already includes the gap after the last item, and x > 0 keeps a row's first item from
        // wrapping. With width 100 and spacing 10, widths 40 and 50 fit exactly (50 + 50), then 30
        // starts a new row, as 110 + 30 is too much.
        if (x > 0 && x + size.width() > available) {
            widest = std::max(widest, x - spacing);
            y += rowHeight + lineSpacing;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + spacing;
        rowHeight = std::max<qint64>(rowHeight, size.height());
    }
    // With no items x is 0, and the width with it.
    const qint64 used = std::max(widest, sizes.isEmpty() ? 0 : x - spacing);
    // An item wider than the limit overflows, yet the reported width stays at the limit.
    return {int(std::min(available, used)), int(y + rowHeight)};
}

QList<QRect> FlowLayout::place(const QList<QSize> &sizes, const QRect &bounds, int spacing, int lineSpacing)
{
    // Rows by the measuring rule.
    QList<qsizetype> rowStarts;
    int x = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (i == 0 || (x > 0 && x + sizes.at(i).width() > bounds.width())) {
            rowStarts.append(i);
            x = 0;
        }
        x += sizes.at(i).width() + spacing;
    }
    QList<QRect> placed;
    placed.reserve(sizes.size());
    int top = bounds.top();
    for (qsizetype row = 0; row < rowStarts.size(); ++row) {
        const qsizetype end = row + 1 < rowStarts.size() ? rowStarts.at(row + 1) : sizes.size();
        int height = 0;
        // The row's height has to be known before its first item can be centred.
        for (qsizetype i = rowStarts.at(row); i < end; ++i)
            height = std::max(height, sizes.at(i).height());
        int left = bounds.left();
        for (qsizetype i = rowStarts.at(row); i < end; ++i) {
            const QSize &size = sizes.at(i);
            // A 20-high item in a 30-high row starts 5 below the row's top.
            placed.append(QRect(QPoint(left, top + (height - size.height()) / 2), size));
            left += size.width() + spacing;
        }
        top += height + lineSpacing;
    }
    return placed;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QSize> FlowLayout::idealSizes(QList<QLayoutItem *> *shown) const
{
    QList<QSize> sizes;
    for (QLayoutItem *item : m_items) {
        // A hidden item takes no place at all.
        if (item->isEmpty())
            continue;
        sizes.append(item->sizeHint());
        // Kept in step with the sizes, so an index means the same item in both lists.
        if (shown)
            shown->append(item);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    return measure(idealSizes(), inner, m_spacing, m_lineSpacing).height() + margins.top() + margins.bottom();
}

QSize FlowLayout::minimumSize() const
{
    // Narrow enough for each item on a row of its own.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return measure(idealSizes(), std::nullopt, m_spacing, m_lineSpacing)
           + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QList<QLayoutItem *> shown;
    const QList<QSize> sizes = idealSizes(&shown);
    const QList<QRect> places = place(sizes, rect.marginsRemoved(contentsMargins()), m_spacing, m_lineSpacing);
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown.at(i)->setGeometry(places.at(i));
}
