#pragma once

#include <Qt>
#include <QtGlobal>

class QAbstractScrollArea;
class QScrollBar;
class QVariantAnimation;

// The short eased glide the grid and the group views make to bring a photo or a group into view.
class ScrollBarAnimation {
public:
    // Moves the area's scroll bar of that orientation; the animation is a child of the area.
    ScrollBarAnimation(QAbstractScrollArea *area, Qt::Orientation orientation);
    Q_DISABLE_COPY_MOVE(ScrollBarAnimation)

    // Stops a glide under way, then jumps to `target` (within the bar's range) or glides there.
    void scrollTo(int target, bool animated);
    bool isRunning() const;

private:
    QScrollBar *bar() const;

    QAbstractScrollArea *m_area;
    Qt::Orientation m_orientation;
    QVariantAnimation *m_animation;
};
