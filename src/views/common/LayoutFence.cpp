#include "views/common/LayoutFence.h"

#include <QEvent>
#include <QResizeEvent>

LayoutFence::LayoutFence(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    // No layout of its own: a child's geometry request posts a layout request here and goes no further.
    m_content->setParent(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_height = m_content->sizeHint().height();
}

QSize LayoutFence::sizeHint() const
{
    return {0, m_height};
}

QSize LayoutFence::minimumSizeHint() const
{
    return {0, m_height};
}

bool LayoutFence::event(QEvent *event)
{
    // A hidden fence hears no requests: it looks again when shown.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        followContentHeight();
    return QWidget::event(event);
}

void LayoutFence::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

void LayoutFence::followContentHeight()
{
    const int height = m_content->sizeHint().height();
    if (height == m_height)
        return;
    m_height = height;
    updateGeometry();
}

#include "moc_LayoutFence.cpp"
