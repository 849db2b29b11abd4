#include "views/sidebar/FilePicker.h"

#include <QFileDialog>

std::optional<QString> DialogFilePicker::chooseFolder(QWidget *parent, const QString &prompt, const QString &message,
                                                     const QString &directory, bool canCreateFolders)
{
    QFileDialog dialog(parent, message, directory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::ReadOnly, !canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
