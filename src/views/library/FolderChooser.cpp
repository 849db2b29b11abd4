#include "views/library/FolderChooser.h"

#include <QFileDialog>
#include <QPointer>

FolderChooser dialogFolderChooser(QWidget *parent)
{
    return [owner = QPointer<QWidget>(parent)](const QString &prompt, const QString &message) -> std::optional<QString> {
        QFileDialog dialog(owner, message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
}
