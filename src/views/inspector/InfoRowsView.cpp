/*
 * Turns a list of rows into rectangles and paints them in one widget, keeping placements and
 * laid-out texts between calls. place() is the centre: size questions, setRows() and paintEvent()
 * go through it, and it answers from its last result while the width is the same. Under it,
 * advance(), heightOf() and shaped() measure texts through caches that outlive the rows, so new
 * rows drop the placement but keep the measurements. setRows() compares old and new placements and
 * invalidates what differs; paintEvent() then fills the ground and draws the rows the clip
 * touches.
 */
#include "views/inspector/InfoRowsView.h"

#include "views/common/PaintedParts.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <utility>

namespace {

constexpr int labelGap = 8;     // between a label and its value
constexpr int scoreLabelWidth = 70;
constexpr int barHeight = 6;
constexpr int symbolSide = 11;
constexpr int symbolGap = 6;


// How many laid-out texts are kept: a few photos' worth of rows at a few widths.
constexpr qsizetype keptShapes = 512;

QColor dimmed(const QPalette &palette, float alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

InfoRowsView::Row InfoRowsView::pair(const QString &label, const QString &value)
{
    Row row;
    row.kind = Row::Kind::pair;
    row.label = label;
    row.text = value;
    return row;
}

InfoRowsView::Row InfoRowsView::note(const QString &text, bool caption, bool italic, bool secondary, const QString &symbol)
{
    Row row;
    row.kind = Row::Kind::note;
    row.text = text;
    row.caption = caption;
    row.italic = italic;
    row.secondary = secondary;
    row.symbol = symbol;
    return row;
}

InfoRowsView::Row InfoRowsView::score(const QString &label, double value, const QString &text)
{
    Row row;
    row.kind = Row::Kind::score;
    row.label = label;
    // Clamped because the bar's width is a share of the track: 1.3 is drawn as a full bar, -0.2 as
    // none. The text is kept as given.
    row.score = std::clamp(value, 0.0, 1.0);
    row.text = text;
    return row;
}

// The italic fonts and the digits begin as copies of m_callout and m_caption, which works because
// those two are declared first in the class.
InfoRowsView::InfoRowsView(QWidget *parent)
    : QWidget(parent), m_callout(TextStyle::font(TextStyle::Font::callout)),
      m_caption(TextStyle::font(TextStyle::Font::caption)), m_calloutItalic(m_callout), m_captionItalic(m_caption),
      m_digits(m_caption)
{
    m_calloutItalic.setItalic(true);
    m_captionItalic.setItalic(true);
    m_digits.setStyleHint(QFont::Monospace);
    m_digits.setFamily(QStringLiteral("monospace"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // It paints its own ground: new rows repaint nothing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InfoRowsView::setRows(const QList<Row> &rows)
{
    if (rows == m_rows)
        return;
    // The old rows must be placed before m_rows is exchanged, and the cached width reset after it:
    // place() looks at the width alone to decide whether its last result still holds, and would
    // otherwise hand out the old rectangles for the new rows.
    const int width = std::max(1, this->width());
    int before = 0;
    const QList<Placed> was = place(width, &before);
    const QList<Row> old = std::exchange(m_rows, rows);
    m_placedWidth = -1;
    int after = 0;
    const QList<Placed> now = place(width, &after);
    // Another height moves the widget and repaints it whole; the same height repaints the bands of
    // the rows that changed or moved.
    if (after != before) {
        updateGeometry();
        return;
    }
    QRegion changed;
    for (qsizetype i = 0; i < std::max(was.size(), now.size()); ++i) {
        if (i < was.size() && i < now.size() && old.at(i) == m_rows.at(i) && was.at(i).band == now.at(i).band)
            continue;
        // The next photo's row under the same label, in the same place: its label stays as painted.
        if (i < was.size() && i < now.size() && old.at(i).kind == m_rows.at(i).kind && old.at(i).label == m_rows.at(i).label
            && was.at(i).band == now.at(i).band && was.at(i).label == now.at(i).label) {
            // Both areas are needed: beside a two-line label a value can shrink from two lines to
            // one, and the line it gave up has to be cleared.
            changed += valueArea(old.at(i), was.at(i));
            changed += valueArea(m_rows.at(i), now.at(i));
            continue;
        }
        if (i < was.size())
            changed += was.at(i).band;
        if (i < now.size())
            changed += now.at(i).band;
    }
    update(changed);
}

// What of a row shows its value: all of it but a pair's or a score's label.
QRect InfoRowsView::valueArea(const Row &row, const Placed &at)
{
    switch (row.kind) {
    case Row::Kind::pair:
        return at.text;
    case Row::Kind::note:
        return at.band;
    case Row::Kind::score:
        // From the bar's left edge to the row's end, since a new score changes the bar and its
        // digits together, and the bar's own width depends on how wide the digits are.
        return QRect(QPoint(at.bar.left(), at.band.top()), at.band.bottomRight());
    }
    return at.band;
}

QStringList InfoRowsView::texts() const
{
    QStringList texts;
    for (const Row &row : m_rows) {
        if (!row.label.isEmpty())
            texts << row.label;
        if (!row.text.isEmpty())
            texts << row.text;
    }
    return texts;
}

// Finds a font by address, not by equality, so callers must pass the members themselves: a copy of
// m_callout gives -1. The order here also numbers m_lineHeights and goes into the cache keys.
int InfoRowsView::fontIndex(const QFont &font) const
{
    const QFont *fonts[] = {&m_callout, &m_caption, &m_calloutItalic, &m_captionItalic, &m_digits};
    for (int i = 0; i < 5; ++i) {
        if (fonts[i] == &font)
            return i;
    }
    return -1;
}

int InfoRowsView::advance(const QString &text, const QFont &font) const
{
    const std::pair<int, QString> key{fontIndex(font), text};
    if (const auto found = m_advances.constFind(key); found != m_advances.cend())
        return *found;
    const int width = QFontMetrics(font).horizontalAdvance(text);
    if (m_advances.size() >= keptShapes)
        m_advances.clear();
    m_advances.insert(key, width);
    return width;
}

// The text laid out once for `width` (wrapping, aligned as asked); its height in `height`.
QStaticText InfoRowsView::shaped(const QString &text, const QFont &font, int width, Qt::Alignment alignment, int *height,
                                 bool oneLine) const
{
    width = std::max(1, width);
    const ShapeKey key{text, fontIndex(font), width, int(alignment), oneLine};
    if (const auto found = m_shaped.constFind(key); found != m_shaped.cend()) {
        *height = found->height;
        return found->text;
    }
    // An empty text still reports the font's line height, so a row without a value does not
    // collapse. Other heights are rounded up, 17.2 to 18, so that the next row cannot overlap the
    // last line.
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setTextWidth(width);
    QTextOption option(alignment);
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.setTextOption(option);
    // Laid out now for this font. paintRow() sets the same font on the painter before drawing, as
    // a different one would make the static text lay itself out again.
    laid.prepare(QTransform(), font);
    *height = text.isEmpty() ? QFontMetrics(font).height() : int(std::ceil(laid.size().height()));
    if (m_shaped.size() >= keptShapes)
        m_shaped.clear();
    m_shaped.insert(key, {laid, *height});
    return laid;
}

// How tall the text is at `width`. Placing the rows asks at the few widths the column tries; a
// short Latin text that fits on one line takes the font's line without being laid out, so only
// the width painted lays it out (a character outside that range may come from a taller font).
int InfoRowsView::heightOf(const QString &text, const QFont &font, int width, Qt::Alignment alignment, bool oneLine) const
{
    // The 2 pixels are slack for the rounded advance: at a width of 100 a wrapping text of 98
    // takes the shortcut, one of 99 is laid out. The line's height is measured once per font with
    // a sample text and then kept, as the fonts do not change after the constructor.
    if (TextStyle::plainLatin(text) && (oneLine || advance(text, font) + 2 <= width)) {
        const int index = fontIndex(font);
        if (index >= 0 && m_lineHeights[index] < 0)
            shaped(QStringLiteral("Xg"), font, 1000, Qt::AlignLeft, &m_lineHeights[index], true);
        if (index >= 0)
            return m_lineHeights[index];
    }
    int height = 0;
    shaped(text, font, width, alignment, &height, oneLine);
    return height;
}

const QFont &InfoRowsView::fontOf(const Row &row) const
{
    if (row.kind == Row::Kind::score)
        return m_digits;
    if (row.kind == Row::Kind::note && row.caption)
        return row.italic ? m_captionItalic : m_caption;
    return row.italic ? m_calloutItalic : m_callout;
}

// Stacks the rows from y = 0 with `spacing` between them. The result replaces the last one, so a
// question about another width, as heightForWidth() may ask during layout, makes the next paint
// place the rows again; the text caches keep that cheap. No rows give a height of 0.
QList<InfoRowsView::Placed> InfoRowsView::place(int width, int *height) const
{
    if (width == m_placedWidth) {
        *height = m_placedHeight;
        return m_placed;
    }
    QList<Placed> placed;
    placed.reserve(m_rows.size());
    const QFontMetrics callout(m_callout);
    int y = 0;
    for (const Row &row : m_rows) {
        if (!placed.isEmpty())
            y += spacing;
        Placed at;
        const int top = y;
        switch (row.kind) {
        case Row::Kind::pair: {
            const int labelAdvance = advance(row.label, m_callout) + 1;
            // The label gets at most half the width and the value the rest. At 220 wide, a label
            // of advance 60 takes 61 and leaves 151 for the value from x = 69; one of 140 is held
            // to 110, wraps, and leaves 102 from x = 118.
            const int labelWidth = std::min(labelAdvance, width / 2);
            const int valueWidth = std::max(1, width - labelWidth - labelGap);
            int labelHeight = 0;
            int valueHeight = 0;
            // A label that fits stays on one line: the layout's widths are fractional, the metrics'
            // are rounded, and "Burst" must not break before its last letter.
            at.labelOneLine = labelAdvance <= width / 2;
            labelHeight = heightOf(row.label, m_callout, labelWidth, Qt::AlignLeft, at.labelOneLine);
            valueHeight = heightOf(row.text, m_callout, valueWidth, Qt::AlignRight, false);
            at.label = QRect(0, y, labelWidth, labelHeight);
            at.text = QRect(width - valueWidth, y, valueWidth, valueHeight);
            y += std::max(labelHeight, valueHeight);
            break;
        }
        case Row::Kind::note: {
            // A symbol takes 11 + 6 = 17 pixels, and wrapped lines stay to the right of it: at 220
            // wide the text has 203.
            const int indent = row.symbol.isEmpty() ? 0 : symbolSide + symbolGap;
            const int textWidth = std::max(1, width - indent);
            const int h = heightOf(row.text, fontOf(row), textWidth, Qt::AlignLeft, false);
            at.label = row.symbol.isEmpty() ? QRect() : QRect(0, y + 2, symbolSide, symbolSide);
            at.text = QRect(indent, y, textWidth, h);
            y += h;
            break;
        }
        case Row::Kind::score: {
            const int lineHeight = callout.height();
            const int valueWidth = advance(row.text, m_digits) + 1;
            // Short labels share a column of 70 so that their bars start at one x. At 220 wide
            // with digits of advance 30, the value starts at 189 and the bar runs from 78 for 103
            // pixels. The floor of 1 keeps the bar from vanishing when the texts leave no room.
            const int labelWidth = std::max(scoreLabelWidth, advance(row.label, m_callout) + 1);
            at.label = QRect(0, y, labelWidth, lineHeight);
            at.text = QRect(width - valueWidth, y, valueWidth, lineHeight);
            const int barLeft = labelWidth + labelGap;
            at.bar = QRect(barLeft, y + (lineHeight - barHeight) / 2, std::max(1, at.text.left() - labelGap - barLeft), barHeight);
            y += lineHeight;
            break;
        }
        }
        at.band = QRect(0, top, width, y - top);
        placed.append(at);
    }
    m_placedWidth = width;
    m_placedHeight = y;
    m_placed = placed;
    *height = y;
    return placed;
}

int InfoRowsView::heightForWidth(int width) const
{
    int height = 0;
    place(std::max(1, width), &height);
    return height;
}

QSize InfoRowsView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 220;
    return {width, heightForWidth(width)};
}

QSize InfoRowsView::minimumSizeHint() const
{
    return {60, heightForWidth(std::max(60, width()))};
}

void InfoRowsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_placedWidth = -1;
}

void InfoRowsView::paintEvent(QPaintEvent *event)
{
    int height = 0;
    const QList<Placed> placed = place(width(), &height);
    QPainter painter(this);
    const QColor ground = palette().color(backgroundRole());
    // Painted row by row, clipped to one rectangle: under a clip of many rectangles the painter
    // draws span by span, and a fill of more than about a hundred lines wakes its thread pool.
    // Each row's slot reaches down to the next row's top; the last one to the bottom.
    const auto paintPart = [&](const QRect &part) {
        // The loop runs once even without rows, because an opaque widget must fill its whole area
        // itself. With two rows of 18, the first slot is 0 to 23, gap included, and the second
        // starts at 24.
        for (qsizetype i = 0; i < std::max<qsizetype>(1, m_rows.size()); ++i) {
            const int top = i == 0 ? 0 : placed.at(i).band.top();
            const int bottom = i + 1 < m_rows.size() ? placed.at(i + 1).band.top() : std::max(this->height(), height);
            const QRect clip = part.intersected(QRect(0, top, width(), bottom - top));
            if (clip.isEmpty())
                continue;
            painter.setClipRect(clip);
            painter.fillRect(clip, ground);
            if (i < m_rows.size())
                paintRow(painter, m_rows.at(i), placed.at(i), clip);
        }
    };
    // The next photo's rows repaint their values, a rectangle each.
    PaintedParts::forEach(event->region(), paintPart, 2 * int(m_rows.size()) + 2);
}

void InfoRowsView::paintRow(QPainter &painter, const Row &row, const Placed &at, const QRect &clip) const
{
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = dimmed(palette(), 0.62f);
    const qreal dpr = devicePixelRatioF();
    int unused = 0;
    switch (row.kind) {
    case Row::Kind::pair:
        painter.setFont(m_callout);
        // A repaint of the value alone skips the label. The one-line flag has to be the one
        // place() measured with, or the label could wrap into more lines than its rectangle holds.
        if (clip.intersects(at.label)) {
            painter.setPen(secondary);
            painter.drawStaticText(at.label.topLeft(),
                                   shaped(row.label, m_callout, at.label.width(), Qt::AlignLeft, &unused, at.labelOneLine));
        }
        if (clip.intersects(at.text)) {
            painter.setPen(primary);
            painter.drawStaticText(at.text.topLeft(), shaped(row.text, m_callout, at.text.width(), Qt::AlignRight, &unused));
        }
        break;
    case Row::Kind::note:
        if (!row.symbol.isEmpty())
            painter.drawPixmap(at.label, SystemSymbol::pixmap(row.symbol, symbolSide, secondary, dpr));
        painter.setFont(fontOf(row));
        painter.setPen(row.secondary ? secondary : primary);
        painter.drawStaticText(at.text.topLeft(), shaped(row.text, fontOf(row), at.text.width(), Qt::AlignLeft, &unused));
        break;
    case Row::Kind::score: {
        if (clip.intersects(at.label)) {
            painter.setFont(m_callout);
            painter.setPen(secondary);
            painter.drawStaticText(at.label.topLeft(), shaped(row.label, m_callout, at.label.width(), Qt::AlignLeft, &unused, true));
        }
        painter.setPen(secondary);
        painter.setFont(m_digits);
        const int digitsTop = at.text.top() + (at.text.height() - QFontMetrics(m_digits).height()) / 2;
        painter.drawStaticText(QPoint(at.text.left(), digitsTop),
                               shaped(row.text, m_digits, at.text.width(), Qt::AlignRight, &unused));
        // Keeps the antialiasing, the brush and the missing pen from reaching the rows drawn next.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track = QRectF(at.bar).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = track.height() / 2;
        painter.setBrush(dimmed(palette(), 0.12f));
        painter.drawRoundedRect(track, radius, radius);
        if (row.score > 0) {
            QRectF filled = track;
            // A small score still shows as a round dot: on a track of 102 by 5, 0.01 gives 1.02
            // and is raised to 5, while 0.5 gives 51.
            filled.setWidth(std::max(track.height(), track.width() * row.score));
            painter.setBrush(SystemColor::accent(this));
            painter.drawRoundedRect(filled, radius, radius);
        }
        painter.restore();
        break;
    }
    }
}
