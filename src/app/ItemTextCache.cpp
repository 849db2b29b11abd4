/*
 * Draws one-line texts from kept layouts instead of laying them out at each paint. Callers need to
 * ask handles() first, since draw() does not check text or flags again. draw() looks up the layout
 * by text, font and resolution, shapes it on a miss, and works out the position from the rectangle
 * and alignment every time, so one entry serves a text wherever it is painted.
 */
#include "app/ItemTextCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QTextLayout>

#include <cmath>
#include <memory>

// The one line, laid out as drawText lays it out; its height is the line's ascent and descent, as
// drawText adds them up for centring.
struct ItemTextCache::Shaped {
    QTextLayout layout;
    qreal width = 0;
    qreal height = 0;

    Shaped(const QString &text, const QFont &font) : layout(text, font)
    {
        layout.setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Alignment is not the layout's business: the line is given far more room than an item
        // needs and starts at 0, and draw() shifts it.
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        width = line.naturalTextWidth();
        height = line.ascent() + line.descent();
        layout.endLayout();
    }
};

// Entries are inserted at QCache's default cost of 1, so the limit counts texts. It must be at
// least 1: QCache deletes at once an object that costs more than the limit, and draw() uses the
// pointer after inserting it.
ItemTextCache::ItemTextCache(qsizetype maxEntries) : m_shaped(maxEntries) {}

// Defined here because the cache deletes its entries, which needs the complete Shaped.
ItemTextCache::~ItemTextCache() = default;

bool ItemTextCache::handles(const QPainter &painter, int flags, const QString &text)
{
    // (A label asks to expand tabs; a text without one has none to expand.)
    constexpr int plain = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine | Qt::TextDontClip
                          | Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextForceLeftToRight | Qt::TextExpandTabs;
    // Any flag outside the list refuses the text: Qt::TextWordWrap, for one, survives the mask and
    // leaves the text to drawText.
    if (text.isEmpty() || (flags & ~plain) != 0)
        return false;
    // Left to right, an absolute alignment is the plain one.
    const int horizontal = flags & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    const int vertical = flags & Qt::AlignVertical_Mask;
    // Combined or other alignments, such as Qt::AlignJustify or Qt::AlignBaseline, are refused, so
    // draw() can test single bits.
    if ((horizontal != 0 && horizontal != Qt::AlignLeft && horizontal != Qt::AlignRight && horizontal != Qt::AlignHCenter)
        || (vertical != 0 && vertical != Qt::AlignTop && vertical != Qt::AlignBottom && vertical != Qt::AlignVCenter))
        return false;
    if (!(flags & Qt::TextForceLeftToRight) && painter.layoutDirection() != Qt::LeftToRight)
        return false;
    for (const QChar c : text) {
        if (c == u'&' || c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void ItemTextCache::draw(QPainter &painter, const QRect &rect, int flags, const QString &text)
{
    if (painter.pen().style() == Qt::NoPen)
        return; // as drawText
    const QFont &font = painter.font();
    const Key key{text, font, painter.device() ? painter.device()->logicalDpiY() : 0};
    Shaped *shaped = m_shaped.object(key);
    if (!shaped) {
        shaped = new Shaped(text, font);
        m_shaped.insert(key, shaped);
    }
    qreal top = 0;
    if (flags & Qt::AlignBottom)
        top = rect.height() - shaped->height;
    else if (flags & Qt::AlignVCenter)
        top = (rect.height() - shaped->height) / 2;
    const QTextLine line = shaped->layout.lineAt(0);
    // The advance places the text, the natural width gives its bounds, and the two can differ.
    // Right-aligned in a width of 100, an advance of 40 and a natural width of 42 give left 60 and
    // boundsLeft 58.
    const qreal advance = line.horizontalAdvance();
    qreal left = 0;
    qreal boundsLeft = 0;
    if (flags & Qt::AlignRight) {
        left = rect.width() - advance;
        boundsLeft = rect.width() - shaped->width;
    } else if (flags & Qt::AlignHCenter) {
        left = (rect.width() - advance) / 2;
        boundsLeft = (rect.width() - shaped->width) / 2;
    }
    // A text larger than its rectangle is cut to it, unless asked not to be.
    const QRectF bounds(rect.x() + boundsLeft, rect.y() + top, shaped->width, shaped->height);
    const bool clip = !(flags & Qt::TextDontClip) && !QRectF(rect).contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(rect.x() + left, rect.y() + top));
    if (clip)
        painter.restore();
}
