#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the jobs panel (section titles and work rows with their symbol, title, bar,
// caption and buttons) and turns clicks on a row's buttons into actions. No widget per row.
class JobRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the row's buttons sit, in their order, right-aligned in the row.
    static QList<QRect> buttonRects(const QRect &row, int count);
    // The help of a row button.
    static QString actionHelp(const QString &action);
    static QString actionSymbol(const QString &action);

signals:
    void actionTriggered(const QModelIndex &index, const QString &action);
};
