#include "views/common/LayoutFence.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

LayoutFence::LayoutFence(QWidget *content, QWidget *parent, Width width)
    : QWidget(parent), m_content(content), m_width(width)
{
    // No layout of its own: a child's geometry request posts a layout request here and goes no further.
    m_content->setParent(this);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_hint = {m_content->minimumSizeHint().width(), m_content->sizeHint().height()};
}

QSize LayoutFence::sizeHint() const
{
    return m_hint;
}

QSize LayoutFence::minimumSizeHint() const
{
    return m_hint;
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
    const int needed = m_content->minimumSizeHint().width();
    const QSize hint(m_width == Width::current ? needed : std::max(m_hint.width(), needed), m_content->sizeHint().height());
    if (hint == m_hint)
        return;
    m_hint = hint;
    updateGeometry();
}

#include "moc_LayoutFence.cpp"
