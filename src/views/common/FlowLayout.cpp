#include "views/common/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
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

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    qsizetype rowStart = 0;
    while (rowStart < m_items.size()) {
        // Fill one row.
        int rowWidth = 0;
        int rowHeight = 0;
        qsizetype rowEnd = rowStart;
        for (; rowEnd < m_items.size(); ++rowEnd) {
            const QLayoutItem *item = m_items.at(rowEnd);
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int next = rowWidth + (rowWidth > 0 ? m_spacing : 0) + hint.width();
            if (rowWidth > 0 && next > area.width())
                break;
            rowWidth = next;
            rowHeight = std::max(rowHeight, hint.height());
        }
        if (apply) {
            int x = area.x();
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                QLayoutItem *item = m_items.at(i);
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_spacing;
            }
        }
        y += rowHeight;
        rowStart = rowEnd;
        if (rowStart < m_items.size())
            y += m_lineSpacing;
    }
    const QMargins margins = contentsMargins();
    return y - rect.y() + margins.bottom();
}
