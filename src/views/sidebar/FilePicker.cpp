#include "views/sidebar/FilePicker.h"

#include <QFileDialog>

std::optional<QString> DialogFilePicker::chooseFolder(QWidget *parent, const QString &prompt, const QString &message)
{
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
