#pragma once

#include <QColor>

class QWidget;

// The named colours of the interface (status badges, borders, marks), the same on every desktop
// theme so that a badge's meaning never changes with the palette.
namespace SystemColor {

QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();
QColor purple();
QColor teal();
QColor gray();
// The user's highlight colour; the application palette's when no widget is given.
QColor accent(const QWidget *widget = nullptr);
// `color` with its alpha replaced.
QColor withOpacity(QColor color, qreal opacity);

} // namespace SystemColor
