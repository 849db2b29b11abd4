/*
 * Stacks the symbol over the name, both centred, with no margins of its own, so the screen around
 * it decides the spacing. The pixmap is rendered once, for the tint and pixel ratio found at
 * construction.
 */
#include "app/AppTitle.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

AppTitle::AppTitle(int spacing, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("photo.stack"), 56, TextStyle::tintColor(this),
                                           devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto *title = new QLabel(QStringLiteral("Korimbel"), this);
    TextStyle::apply(title, TextStyle::Font::largeTitle, true);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}

#include "moc_AppTitle.cpp"
