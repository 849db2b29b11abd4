#pragma once

#include <QString>

#include <functional>
#include <optional>

class Defaults;
class QWidget;

// Asks for one folder: the confirm button titled with the prompt, the message shown in the dialog.
// None when the user cancelled. Sheets take one so that tests can answer in its place.
using FolderChooser = std::function<std::optional<QString>(const QString &prompt, const QString &message)>;

// The application's folder dialog over `parent` (FolderDialog), run modally; new folders can be
// made in it. It opens in the folder chosen last, which the defaults keep.
FolderChooser dialogFolderChooser(QWidget *parent, Defaults &defaults);
