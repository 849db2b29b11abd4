#pragma once

#include <QStyledItemDelegate>

// Draws the sidebar's rows: section headers (with their info button), rows with a symbol, a name,
// a count after the name or a count badge (a 0 is not shown) and a lock, and the plain buttons.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a header's info button sits within its row.
    static QRect infoButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index);
    static constexpr int symbolSize = 16;
};
