#pragma once

#include <QString>

#include <optional>

class Defaults;
class QWidget;

// The folder panel of the sidebar's menus: one folder, its confirm button titled with the prompt
// and the message shown in it. Tests put their own answers in its place.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen folder's path; none when the user cancelled. The panel opens in `directory` when
    // one is given; new folders can be made in it only when asked for.
    virtual std::optional<QString> chooseFolder(QWidget *parent, const QString &prompt, const QString &message,
                                                const QString &directory = {}, bool canCreateFolders = false) = 0;
};

// The application's folder dialog (FolderDialog), run modally: without a directory it opens in the
// folder chosen last, which the defaults keep.
class DialogFilePicker : public FilePicker {
public:
    explicit DialogFilePicker(Defaults &defaults) : m_defaults(defaults) {}
    std::optional<QString> chooseFolder(QWidget *parent, const QString &prompt, const QString &message,
                                        const QString &directory = {}, bool canCreateFolders = false) override;

private:
    Defaults &m_defaults;
};
