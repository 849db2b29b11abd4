/*
 * Binds controls to user defaults in both directions: the user's action writes the key, and the
 * store's change signal brings the control up to date. The two directions must not feed each
 * other, which the switch prevents by blocking its signals and the text field by listening to
 * typing only. The connections hold the Defaults by reference, so it has to outlive the bound
 * control.
 */
#include "views/settings/SettingsControls.h"

#include "core/Defaults.h"
#include "views/common/TextStyle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace SettingsControls {

bool boolSetting(const Defaults &defaults, const QString &key, bool fallback)
{
    // Presence decides, not the value: a stored false stays false even when the fallback is true.
    return defaults.contains(key) ? defaults.boolValue(key) : fallback;
}

QString stringSetting(const Defaults &defaults, const QString &key, const QString &fallback)
{
    return defaults.contains(key) ? defaults.stringValue(key) : fallback;
}

void bindSwitch(QAbstractButton *control, Defaults &defaults, const QString &key, bool fallback)
{
    control->setCheckable(true);
    // Set before the connection below exists, so showing the fallback doesn't write it to the
    // store.
    control->setChecked(boolSetting(defaults, key, fallback));
    QObject::connect(control, &QAbstractButton::toggled, control, [&defaults, key](bool on) {
        defaults.setValue(key, on);
    });
    QObject::connect(&defaults, &Defaults::changed, control, [control, &defaults, key, fallback](const QString &changed) {
        if (changed != key)
            return;
        // Otherwise setChecked would emit toggled and write the key again while its change is
        // still being announced.
        const QSignalBlocker blocker(control);
        control->setChecked(boolSetting(defaults, key, fallback));
    });
}

void bindText(QLineEdit *field, Defaults &defaults, const QString &key, const QString &fallback)
{
    field->setText(stringSetting(defaults, key, fallback));
    // textEdited is emitted for the user's typing but not for setText, so no blocker is needed
    // when the store updates the field.
    QObject::connect(field, &QLineEdit::textEdited, field, [&defaults, key](const QString &text) {
        defaults.setValue(key, text);
    });
    QObject::connect(&defaults, &Defaults::changed, field, [field, &defaults, key, fallback](const QString &changed) {
        if (changed != key)
            return;
        const QString text = stringSetting(defaults, key, fallback);
        if (field->text() != text) // the field's own write: the cursor stays where it is
            field->setText(text);
    });
}

QString buttonTitle(const QString &text)
{
    // "Keep & Sort" becomes "Keep && Sort", which Qt draws with a single ampersand.
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Under the default automatic format, text that looks like markup would be rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    TextStyle::apply(label, TextStyle::Font::caption);
    makeSecondary(label);
    return label;
}

void makeSecondary(QWidget *widget)
{
    TextStyle::makeSecondary(widget);
}

} // namespace SettingsControls
