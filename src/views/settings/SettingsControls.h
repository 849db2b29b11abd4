#pragma once

#include <QString>

class Defaults;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// The pieces the settings tabs are made of: controls bound two-way to a user default, and the
// small dimmed notes under them.
namespace SettingsControls {

// The key's stored value, else `fallback` (a key that was never written shows the tab's default).
bool boolSetting(const Defaults &defaults, const QString &key, bool fallback);
QString stringSetting(const Defaults &defaults, const QString &key, const QString &fallback);

// The check box shows the key (or the fallback while it is unset), writes it when the user
// toggles it, and follows every later write of the key, from any window.
void bindSwitch(QAbstractButton *control, Defaults &defaults, const QString &key, bool fallback);
// The same for a text field; the text is stored as typed, blanks and all.
void bindText(QLineEdit *field, Defaults &defaults, const QString &key, const QString &fallback);

// A button's or check box's title shown as written: "&" would otherwise mark a shortcut letter.
QString buttonTitle(const QString &text);

// A dimmed caption-size note, wrapped onto as many lines as it needs.
QLabel *note(const QString &text, QWidget *parent);
// Dims a label for secondary information.
void makeSecondary(QWidget *widget);

} // namespace SettingsControls
