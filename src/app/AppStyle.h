#pragma once

#include <QProxyStyle>

class Defaults;
class QStyleOptionSlider;

// The desktop's style with the tool-tip delay taken from the "NSInitialToolTipDelay" default, and
// flat scroll bars: a scroll bar is painted again on every step of a scroll, so it is drawn with a
// few plain fills where the desktop style paints gradients.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(Defaults &defaults);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

private:
    void drawScrollBar(const QStyleOptionSlider &bar, QPainter &painter, const QWidget *widget) const;

    Defaults &m_defaults;
};
