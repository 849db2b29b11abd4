/*
 * Builds a row with an icon at the top left and wrapping text beside it; the caller gets the row,
 * which owns both labels, and the text label for later changes.
 */
#include "views/library/IconTextRow.h"

#include "views/common/SystemSymbol.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

IconTextRow makeIconTextRow(const QString &symbol, const QString &text, TextStyle::Font font, const QColor &color,
                            bool secondary, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(text, row);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(label, font);
    if (secondary)
        TextStyle::makeSecondary(label);
    // Applied after the secondary style, so a valid colour wins over it.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    // Measured after the font is applied, which makes the icon one text line high.
    const int size = QFontMetrics(label->font()).height();
    auto *icon = new QLabel(row);
    // Without a colour the icon takes the label's final text colour, secondary style included.
    const QColor tint = color.isValid() ? color : label->palette().color(QPalette::WindowText);
    icon->setPixmap(SystemSymbol::pixmap(symbol, size, tint, row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return {row, label};
}
