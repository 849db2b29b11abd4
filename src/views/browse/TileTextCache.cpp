/*
 * Shapes a text into a line when the header's lookup misses, cuts it short if it is too wide, and
 * paints lines shaped earlier without laying them out again.
 */
#include "views/browse/TileTextCache.h"

#include "views/common/ElidedText.h"

#include <QFontMetricsF>
#include <QPainter>

const TileTextCache::Line &TileTextCache::store(const Key &key)
{
    const QString &text = key.text;
    const QFontMetricsF metrics(*key.font);
    const qreal elideWidth = key.elideWidth / 64.0;
    auto *line = new Line;
    line->shaped.setTextFormat(Qt::PlainText);
    line->shaped.setText(text);
    line->shaped.prepare(QTransform(), *key.font);
    // Most texts fit: the one layout that prepares the text also measures it.
    line->width = text.isEmpty() ? 0 : line->shaped.size().width();
    // The key keeps the full text, so the next request for it finds the cut line.
    if (elideWidth > 0 && line->width > elideWidth) {
        line->shaped.setText(ElidedText::line(text, metrics, elideWidth, key.mode));
        line->shaped.prepare(QTransform(), *key.font);
        line->width = line->shaped.text().isEmpty() ? 0 : metrics.horizontalAdvance(line->shaped.text());
    }
    line->height = metrics.height();
    // An insert may evict and delete other lines, so use a returned reference before asking for
    // another line.
    if (!m_lines.insert(key, line)) { // deleted by the cache
        m_uncached = Line{};
        return m_uncached;
    }
    return *m_lines.object(key);
}

void TileTextCache::draw(QPainter &painter, const QPointF &topLeft, const Line &line)
{
    if (!line.shaped.text().isEmpty())
        painter.drawStaticText(topLeft, line.shaped);
}
