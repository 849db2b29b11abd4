#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Paints one row of the people and places lists: a leading picture, a title over a caption line,
// and the selection mark at the end, with a divider below. The models answer these roles.
class FilterRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        CaptionRole = Qt::UserRole + 1, // the second line
        SecondaryTitleRole,             // the title in the secondary style
        SelectedRole,                   // the row's mark is ticked
        KeyRole,                        // the person's or place's id
    };
    // Draws the leading picture of a row.
    using LeadingPainter = std::function<void(QPainter &painter, const QRect &rect, const QModelIndex &index)>;

    explicit FilterRowDelegate(int leadingSize, LeadingPainter leading, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_leadingSize;
    LeadingPainter m_leading;
};
