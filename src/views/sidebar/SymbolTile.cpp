/*
 * Paints a tile of fixed size in two layers, a faint rounded background and then the symbol
 * centred over it, both from the one colour given at construction.
 */
#include "views/sidebar/SymbolTile.h"

#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"

#include <QPainter>

SymbolTile::SymbolTile(const QString &symbol, const QColor &colour, int side, int symbolSize, int radius, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_colour(colour), m_side(side), m_symbolSize(symbolSize), m_radius(radius)
{
    setFixedSize(side, side);
}

void SymbolTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColor::withOpacity(m_colour, 0.12));
    painter.drawRoundedRect(rect(), m_radius, m_radius);
    const QPixmap symbol = SystemSymbol::pixmap(m_symbol, m_symbolSize, m_colour, devicePixelRatioF());
    // Centring needs the logical size, not the pixel count: a pixmap 32 pixels wide at ratio 2
    // counts as 16 and starts at x = 6 in a tile of 28.
    const QSize shown = symbol.deviceIndependentSize().toSize();
    painter.drawPixmap(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), symbol);
}
