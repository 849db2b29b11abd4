#include "app/AppStyle.h"

#include "core/Defaults.h"

AppStyle::AppStyle(Defaults &defaults) : m_defaults(defaults) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        const QVariant delay = m_defaults.value(QStringLiteral("NSInitialToolTipDelay"));
        if (delay.isValid())
            return int(delay.toLongLong());
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

#include "moc_AppStyle.cpp"
