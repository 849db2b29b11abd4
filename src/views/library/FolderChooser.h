#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Asks for one folder: the confirm button titled with the prompt, the message as the dialog's
// title. None when the user cancelled. Sheets take one so that tests can answer in its place.
using FolderChooser = std::function<std::optional<QString>(const QString &prompt, const QString &message)>;

// The desktop's folder dialog over `parent`, run modally; new folders can be made in it.
FolderChooser dialogFolderChooser(QWidget *parent);
