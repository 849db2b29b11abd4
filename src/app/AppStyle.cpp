/*
 * Adjusts a base style in three places and leaves the rest to QProxyStyle. styleHint reads the
 * tool-tip delay from Defaults, drawItemText goes through the text cache where that can handle the
 * text, and drawComplexControl sends scroll bars to drawScrollBar. The cache is mutable because
 * Qt's drawing methods are const. Scroll bar colours are mixed from the palette's window and text
 * colours, so they follow light and dark themes.
 */
#include "app/AppStyle.h"

#include "core/Defaults.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace {

// `color` laid over `ground` at `share` (0 … 1).
QColor blended(const QColor &ground, const QColor &color, qreal share)
{
    // Works on one channel: a white ground (1.0) under black (0.0) at share 0.16 gives 1 + (0 - 1)
    // * 0.16 = 0.84.
    const auto mix = [share](qreal a, qreal b) { return a + (b - a) * share; };
    return QColor::fromRgbF(float(mix(ground.redF(), color.redF())), float(mix(ground.greenF(), color.greenF())),
                            float(mix(ground.blueF(), color.blueF())));
}

} // namespace

AppStyle::AppStyle(Defaults &defaults) : m_defaults(defaults) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        // Read at each query, so a changed default needs no new style object; without one the base
        // style's delay applies.
        const QVariant delay = m_defaults.value(QStringLiteral("NSInitialToolTipDelay"));
        if (delay.isValid())
            return int(delay.toLongLong());
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // The cast gives null for an option of another type, and the bar is then left to the base
        // style.
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            drawScrollBar(*bar, *painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void AppStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                            const QString &text, QPalette::ColorRole textRole) const
{
    // As the desktop style draws it (the pen of the role, in the palette's current group), from a
    // kept layout; what the cache does not draw, and other base styles, go the usual way.
    if (baseStyle()->name() != u"fusion" || !ItemTextCache::handles(*painter, flags, text)) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    // Only the pen is changed here, so putting it back by hand is enough and spares a full save
    // and restore of the painter.
    const QPen saved = painter->pen();
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(palette.brush(textRole), saved.widthF()));
    m_itemTexts.draw(*painter, rect, flags, text);
    painter->setPen(saved);
}

void AppStyle::drawScrollBar(const QStyleOptionSlider &bar, QPainter &painter, const QWidget *widget) const
{
    // The desktop style's parts and places (arrows, page areas, handle) stay; only their look is flat.
    const QPalette &palette = bar.palette;
    const QColor ground = palette.color(QPalette::Window);
    const QColor ink = palette.color(QPalette::WindowText);
    const bool vertical = bar.orientation == Qt::Vertical;
    const bool enabled = bar.state.testFlag(State_Enabled);
    painter.save();
    painter.fillRect(bar.rect, blended(ground, ink, 0.04));
    // A hairline between the bar and the content beside it.
    painter.fillRect(vertical ? QRect(bar.rect.topLeft(), QSize(1, bar.rect.height()))
                              : QRect(bar.rect.topLeft(), QSize(bar.rect.width(), 1)),
                     blended(ground, ink, 0.12));

    // The state flags describe the whole bar and activeSubControls names the part concerned, so
    // both must match before a single part is highlighted.
    const auto pressed = [&bar](SubControl part) {
        return bar.activeSubControls.testFlag(part) && bar.state.testFlag(State_Sunken);
    };
    const auto hovered = [&bar](SubControl part) {
        return bar.activeSubControls.testFlag(part) && bar.state.testFlag(State_MouseOver);
    };

    for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const QRect button = proxy()->subControlRect(CC_ScrollBar, &bar, part, widget);
        // A base style may have no arrow buttons, which shows as an empty rectangle.
        if (button.isEmpty())
            continue;
        if (pressed(part))
            painter.fillRect(button, blended(ground, ink, 0.16));
        // Copying the option keeps the bar's state and palette for the arrow. Only the rectangle
        // shrinks: a 16 px button leaves 12 px.
        QStyleOption arrow(bar);
        arrow.rect = button.adjusted(2, 2, -2, -2);
        const bool forward = part == SC_ScrollBarAddLine;
        const PrimitiveElement element = vertical ? (forward ? PE_IndicatorArrowDown : PE_IndicatorArrowUp)
                                                  : (forward ? PE_IndicatorArrowRight : PE_IndicatorArrowLeft);
        proxy()->drawPrimitive(element, &arrow, &painter, widget);
    }

    const QRect slider = proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
    // With maximum equal to minimum there is nothing to scroll, so no handle is drawn.
    if (enabled && bar.maximum > bar.minimum && !slider.isEmpty()) {
        const qreal share = pressed(SC_ScrollBarSlider) ? 0.55 : hovered(SC_ScrollBarSlider) ? 0.45 : 0.32;
        // The uneven insets centre the handle in the space beside the 1 px hairline: in a vertical
        // bar 16 px wide it runs from 3.5 to 13.5, with 2.5 px free on either side. Half of that
        // 10 px width is the radius, which makes the ends round.
        const QRectF handle = QRectF(slider).adjusted(vertical ? 3.5 : 1.5, vertical ? 1.5 : 3.5,
                                                      vertical ? -2.5 : -1.5, vertical ? -1.5 : -2.5);
        const qreal radius = std::min(handle.width(), handle.height()) / 2;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(blended(ground, ink, share));
        painter.drawRoundedRect(handle, radius, radius);
    }
    painter.restore();
}

#include "moc_AppStyle.cpp"
