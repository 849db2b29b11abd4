/*
 * Draws one step dot whose colour follows its current state; clicking is left to QAbstractButton,
 * and the owner decides which dot is current.
 */
#include "views/settings/TourStepDot.h"

#include "views/common/SystemColor.h"
#include "views/common/TextStyle.h"

#include <QPainter>

TourStepDot::TourStepDot(int index, QWidget *parent) : QAbstractButton(parent), m_index(index)
{
    setFixedSize(9, 9);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The index counts from zero: index 0 reads "Go to step 1".
    setToolTip(QStringLiteral("Go to step ") + QString::number(index + 1));
    setAccessibleName(toolTip());
}

void TourStepDot::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    update();
}

void TourStepDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The product is 0.186, a faint tint of the text colour for the other steps.
    painter.setBrush(m_current ? TextStyle::tintColor(this)
                               : SystemColor::withOpacity(palette().color(QPalette::WindowText), 0.62 * 0.3));
    painter.drawEllipse(QRectF(rect()));
}
