/*
 * Lays out and paints a capsule label. paint() takes its rectangle from size(), then takes off the
 * insets and the symbol's room to find the space left for the text, so both must count the same
 * parts. Each can work through a text cache or straight from the font metrics. The font and its
 * metrics are built on first use and shared by all badges.
 */
#include "views/browse/Badge.h"

#include "views/browse/TileTextCache.h"
#include "views/common/ElidedText.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Badges are measured many times a frame; the font never changes after start-up.
const QFontMetricsF &badgeMetrics()
{
    static const QFontMetricsF metrics(Badge::font());
    return metrics;
}

qreal badgeSymbolSide()
{
    // One line height, so a symbol widens the badge but never makes it taller.
    return badgeMetrics().height();
}

} // namespace

const QFont &Badge::font()
{
    static const QFont badgeFont = [] {
        QFont f = TextStyle::font(TextStyle::Font::caption2);
        f.setWeight(QFont::DemiBold);
        return f;
    }();
    return badgeFont;
}

QSizeF Badge::size(qreal maxWidth, TileTextCache *texts) const
{
    const QFontMetricsF &metrics = badgeMetrics();
    const qreal textWidth = texts ? texts->line(text, font()).width : metrics.horizontalAdvance(text);
    qreal width = textWidth + 2 * horizontalInset;
    // The 3 is the gap between symbol and text; paint() moves the text by the same amount.
    if (!symbol.isEmpty())
        width += badgeSymbolSide() + 3;
    // The bound covers the insets too: 60 without a symbol leaves 48 for the text.
    if (maxWidth > 0)
        width = std::min(width, maxWidth);
    return {width, metrics.height() + 2 * verticalInset};
}

QRectF Badge::paint(QPainter &painter, QPointF topLeft, qreal maxWidth, TileTextCache *texts) const
{
    const QRectF rect(topLeft, size(maxWidth, texts));
    QColor fill = color;
    // Scales the colour's own alpha instead of replacing it, so 0.5 becomes 0.45.
    fill.setAlphaF(fill.alphaF() * 0.9f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const qreal radius = rect.height() / 2;
    painter.drawRoundedRect(rect, radius, radius);
    QRectF textRect = rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    if (!symbol.isEmpty()) {
        const qreal side = badgeSymbolSide();
        const QPixmap mark = SystemSymbol::pixmap(symbol, int(std::ceil(side)), Qt::white, painter.device()->devicePixelRatioF());
        // The source rectangle is in the pixmap's own pixels, so the whole mark is fitted to the
        // fractional square at any screen scale.
        painter.drawPixmap(QRectF(textRect.left(), textRect.top(), side, side), mark, QRectF(QPointF(0, 0), mark.size()));
        textRect.setLeft(textRect.left() + side + 3);
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    if (texts) {
        // Taking the insets off again can leave a hair less than the measured width; the extra 0.5
        // keeps a text that fits from being cut.
        const TileTextCache::Line &line = texts->line(text, font(), textRect.width() + 0.5);
        TileTextCache::draw(painter, QPointF(textRect.left(), textRect.center().y() - line.height / 2), line);
    } else {
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ElidedText::line(text, badgeMetrics(), textRect.width() + 0.5, Qt::ElideRight));
    }
    painter.restore();
    return rect;
}
