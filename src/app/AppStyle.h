#pragma once

#include "app/ItemTextCache.h"

#include <QProxyStyle>

class Defaults;
class QStyleOptionSlider;

// The desktop's style with the tool-tip delay taken from the "NSInitialToolTipDelay" default, flat
// scroll bars (a scroll bar is painted again on every step of a scroll, so it is drawn with a few
// plain fills where the desktop style paints gradients), and item texts shaped once: labels that
// follow the cursor repaint on every step.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(Defaults &defaults);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

private:
    void drawScrollBar(const QStyleOptionSlider &bar, QPainter &painter, const QWidget *widget) const;

    Defaults &m_defaults;
    mutable ItemTextCache m_itemTexts;
};
