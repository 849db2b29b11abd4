/*
 * Turns a small set of styles into fonts and palette changes on widgets. Sizes are factors of the
 * application font as it is at the call, so a widget keeps its result until a style is applied
 * again. The colour helpers copy the widget's palette, change its text roles and set it back.
 */
#include "views/common/TextStyle.h"

#include <QApplication>
#include <QChar>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace TextStyle {

QFont font(Font style, bool bold)
{
    QFont result = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, so 10 points stands in. With a base of 10,
    // title becomes 16 and caption 8.8.
    const qreal base = result.pointSizeF() > 0 ? result.pointSizeF() : 10.0;
    switch (style) {
    case Font::largeTitle:
        result.setPointSizeF(base * 2.0);
        break;
    case Font::title:
        result.setPointSizeF(base * 1.6);
        break;
    case Font::title2:
        result.setPointSizeF(base * 1.4);
        break;
    case Font::title3:
        result.setPointSizeF(base * 1.2);
        break;
    case Font::headline:
        result.setBold(true);
        break;
    case Font::subheadline:
        result.setPointSizeF(base * 0.95);
        break;
    case Font::callout:
        result.setPointSizeF(base * 0.92);
        break;
    case Font::caption:
        result.setPointSizeF(base * 0.88);
        break;
    case Font::caption2:
        result.setPointSizeF(base * 0.82);
        break;
    }
    // Can add weight but not remove it: headline stays bold when bold is false.
    if (bold)
        result.setBold(true);
    return result;
}

void apply(QWidget *widget, Font style, bool bold)
{
    widget->setFont(font(style, bold));
}

namespace {

void dim(QWidget *widget, float alpha)
{
    QPalette palette = widget->palette();
    QColor dimmed = palette.color(QPalette::WindowText);
    // Replaces the alpha instead of multiplying it, so makeTertiary after makeSecondary gives
    // 0.42, not a product.
    dimmed.setAlphaF(alpha);
    palette.setColor(QPalette::WindowText, dimmed);
    palette.setColor(QPalette::Text, dimmed);
    widget->setPalette(palette);
}

} // namespace

void makeSecondary(QWidget *widget)
{
    dim(widget, 0.62f);
}

void makeTertiary(QWidget *widget)
{
    dim(widget, 0.42f);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QColor tintColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

bool plainLatin(const QString &text)
{
    // The empty check is needed because all_of is true for no characters. The é of "Café" (0xE9)
    // passes; a newline (0x0A) or an emoji's surrogates fail.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x180 && c.unicode() != 0x7f;
    });
}

} // namespace TextStyle
