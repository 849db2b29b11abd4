/*
 * Moves a scroll area's bar to a value, either at once or by feeding the integer steps of a
 * variant animation into it.
 */
#include "views/browse/ScrollBarAnimation.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QScrollBar>
#include <QVariantAnimation>

ScrollBarAnimation::ScrollBarAnimation(QAbstractScrollArea *area, Qt::Orientation orientation)
    : m_area(area), m_orientation(orientation), m_animation(new QVariantAnimation(area))
{
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The lambda reaches the bar through this object, which therefore has to live as long as a
    // glide can run.
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, area,
                     [this](const QVariant &value) { bar()->setValue(value.toInt()); });
}

QScrollBar *ScrollBarAnimation::bar() const
{
    return m_orientation == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
}

void ScrollBarAnimation::scrollTo(int target, bool animated)
{
    QScrollBar *scrollBar = bar();
    // A glide left running would overwrite the jump with its next step.
    m_animation->stop();
    if (!animated || target == scrollBar->value()) {
        scrollBar->setValue(target);
        return;
    }
    // Stopped at 40 on the way to 100, a new target of 10 glides from 40.
    m_animation->setStartValue(scrollBar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

bool ScrollBarAnimation::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}
