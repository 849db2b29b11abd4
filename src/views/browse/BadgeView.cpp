/*
 * Keeps an optional badge and paints it at the widget's top-left corner. setBadge() is the one way
 * in: it ignores an equal badge and asks for a new layout when the size hint differs.
 */
#include "views/browse/BadgeView.h"

#include <QPainter>

#include <cmath>

BadgeView::BadgeView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    hide();
}

void BadgeView::setBadge(const std::optional<Badge> &badge)
{
    if (badge == m_badge)
        return;
    // Read before m_badge changes, because sizeHint() depends on it.
    const QSize before = sizeHint();
    m_badge = badge;
    setVisible(badge.has_value());
    if (sizeHint() != before)
        updateGeometry();
    update();
}

QSize BadgeView::sizeHint() const
{
    // Without a badge, "x" stands in so that the hint keeps a text line's height.
    const QSizeF size = Badge{m_badge ? m_badge->text : QStringLiteral("x"), {}, {}}.size();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize BadgeView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void BadgeView::paintEvent(QPaintEvent *)
{
    if (!m_badge)
        return;
    QPainter painter(this);
    m_badge->paint(painter, QPointF(0, 0));
}
