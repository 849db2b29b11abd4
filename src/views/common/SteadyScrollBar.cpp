#include "views/common/SteadyScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
}

QRect SteadyScrollBar::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

bool SteadyScrollBar::atEnd() const
{
    return value() == minimum() || value() == maximum();
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // Between the ends a bar is drawn from its handle's place alone (a style may dim an arrow at an
    // end, and a transient bar shows itself on a change): the same place needs no new paint.
    if (change == SliderValueChange && !m_paintedHandle.isNull() && !m_paintedAtEnd && !atEnd()
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) && handleRect() == m_paintedHandle)
        return;
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    m_paintedHandle = handleRect();
    m_paintedAtEnd = atEnd();
    QScrollBar::paintEvent(event);
}

#include "moc_SteadyScrollBar.cpp"
