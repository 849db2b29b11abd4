/*
 * Asks the user for a folder and remembers the answer: chooseFolder opens the dialog at the given
 * directory or at startFolder's pick, and stores an accepted choice through remember, where the
 * next startFolder finds it.
 */
#include "views/common/FolderDialog.h"

#include "core/Defaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace FolderDialog {

QString startFolder(const Defaults &defaults)
{
    const QString last = defaults.stringValue(lastFolderKey);
    // A remembered folder that is gone falls through to the pictures folder, then to home.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void remember(Defaults &defaults, const QString &chosen)
{
    if (!chosen.isEmpty())
        defaults.setValue(lastFolderKey, QDir::cleanPath(chosen));
}

void addMessage(QFileDialog *dialog, const QString &message)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    if (!grid || message.isEmpty())
        return;
    auto *label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    // rowCount() is one past the last row, so the message gets a new bottom row across all
    // columns.
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

std::optional<QString> chooseFolder(QWidget *parent, Defaults &defaults, const QString &prompt, const QString &message,
                                    const QString &directory, bool canCreateFolders)
{
    QFileDialog dialog(parent, prompt, directory.isEmpty() ? startFolder(defaults) : directory);
    // Qt's own dialog, since addMessage needs its grid layout to put the message in.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::ReadOnly, !canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    addMessage(&dialog, message);
    // Cancelling leaves the remembered folder as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    remember(defaults, chosen);
    return chosen;
}

} // namespace FolderDialog
