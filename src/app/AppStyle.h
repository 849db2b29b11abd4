#pragma once

#include <QProxyStyle>

class Defaults;

// The desktop's style with the tool-tip delay taken from the "NSInitialToolTipDelay" default.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(Defaults &defaults);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

private:
    Defaults &m_defaults;
};
