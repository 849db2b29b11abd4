#pragma once

#include <QString>

#include <optional>

class Defaults;
class QFileDialog;
class QWidget;

// The application's folder dialogs: Qt's own dialog, so that the instructions are shown inside it
// (a window title cuts long ones off), opening in the folder chosen last (in any of them, kept in
// the defaults), else the Pictures folder, else the home folder — never in the process's working
// directory.
namespace FolderDialog {

inline const QString lastFolderKey = QStringLiteral("lastChosenFolder");

// The folder a dialog opens in.
QString startFolder(const Defaults &defaults);
// Keeps the chosen folder for the next dialog.
void remember(Defaults &defaults, const QString &chosen);
// Puts the instructions into the dialog, under its own controls (object name "panelMessage").
void addMessage(QFileDialog *dialog, const QString &message);
// Asks for one folder modally: the window and its confirm button titled with the prompt, the
// message shown in it. Opens in `directory` when one is given, else in startFolder(). The chosen
// folder is remembered; none when the user cancelled.
std::optional<QString> chooseFolder(QWidget *parent, Defaults &defaults, const QString &prompt, const QString &message,
                                    const QString &directory = {}, bool canCreateFolders = true);

} // namespace FolderDialog
