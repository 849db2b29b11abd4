#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The few text styles the windows use, derived from the application font so that they follow the
// desktop's size.
namespace TextStyle {

enum class Font { largeTitle, title2, title3, headline, callout, caption, caption2 };

QFont font(Font style, bool bold = false);
// Applies the font to the widget.
void apply(QWidget *widget, Font style, bool bold = false);
// Dimmed text for secondary information.
void makeSecondary(QWidget *widget);
QColor tintColor(const QWidget *widget);

} // namespace TextStyle
