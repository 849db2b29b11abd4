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
    // The info button's help text, over the button only.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where a header's info button sits within its row.
    static QRect infoButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index);
    // Whether the point (in the view's viewport) is on the info button of a header that has one,
    // with a little slack around the small symbol.
    static bool onInfoButton(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &position);
    static QString infoHelpText() { return QStringLiteral("What is this?"); }
    static constexpr int symbolSize = 16;
};
