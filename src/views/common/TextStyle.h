#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The few text styles the windows use, derived from the application font so that they follow the
// desktop's size.
namespace TextStyle {

enum class Font { largeTitle, title, title2, title3, headline, subheadline, callout, caption, caption2 };

QFont font(Font style, bool bold = false);
// Applies the font to the widget.
void apply(QWidget *widget, Font style, bool bold = false);
// Dimmed text for secondary information.
void makeSecondary(QWidget *widget);
// Text dimmed further, for details below secondary text.
void makeTertiary(QWidget *widget);
// The widget's text in one colour.
void setTextColor(QWidget *widget, const QColor &color);
QColor tintColor(const QWidget *widget);
// Whether every character is a printable Latin one (up to Latin Extended-A), which a text font
// holds itself: such a line is as tall as any other of its font, with no fallback font to measure.
bool plainLatin(const QString &text);

} // namespace TextStyle
