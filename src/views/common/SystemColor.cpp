/*
 * Returns fixed RGB values for the named colours, while accent() reads the highlight from a
 * palette and withOpacity() changes its own copy of the colour.
 */
#include "views/common/SystemColor.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace SystemColor {

QColor red() { return QColor(255, 59, 48); }
QColor orange() { return QColor(255, 149, 0); }
QColor yellow() { return QColor(255, 204, 0); }
QColor green() { return QColor(40, 205, 65); }
QColor blue() { return QColor(0, 122, 255); }
QColor purple() { return QColor(175, 82, 222); }
QColor teal() { return QColor(48, 176, 199); }
QColor gray() { return QColor(142, 142, 147); }

QColor accent(const QWidget *widget)
{
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Highlight);
}

QColor withOpacity(QColor color, qreal opacity)
{
    // An opacity of 0.5 replaces the old alpha; it is not multiplied with it.
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace SystemColor
