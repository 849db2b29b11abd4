#pragma once

#include <QStyledItemDelegate>

class FaceImageLoader;

// Paints one face cell: the face at its size (asked for from the loader as it is painted), its
// mark, the caption and a row of small buttons under it, and tells which part a point hits.
class FaceCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Mark {
        accentCheck, // selected: accent outline and a check badge
        greenCheck,  // selected: green outline and a check badge
        included     // a check badge when included, an empty circle when left out
    };
    struct Action {
        QString symbol; // an icon button; empty: a text button
        QString text;
        QString tooltip;
        QColor tint;    // invalid: the text colour
    };
    struct Style {
        int faceSize = 72;
        Mark mark = Mark::accentCheck;
        bool captionSmall = true; // caption 2, else callout
        bool captions = true;     // a caption line under the face
        QList<Action> actions;
        int cellWidth = 0;        // 0: the face's width plus a little room
    };

    FaceCellDelegate(FaceImageLoader *loader, const Style &style, QObject *parent = nullptr);

    const Style &style() const { return m_style; }
    QSize cellSize() const;
    QRect faceRect(const QRect &cell) const;
    QRect captionRect(const QRect &cell) const;
    QRect actionRect(const QRect &cell, int action) const;
    // The action under the point, or -1.
    int actionAt(const QRect &cell, const QPoint &point) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    int actionsHeight() const;
    int actionWidth(int action) const;

    FaceImageLoader *m_loader;
    Style m_style;
};
