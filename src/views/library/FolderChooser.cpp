/*
 * Builds a chooser that holds its parent widget weakly but the defaults by reference, so the
 * defaults must outlive each copy of it.
 */
#include "views/library/FolderChooser.h"

#include "views/common/FolderDialog.h"

#include <QPointer>
#include <QWidget>

FolderChooser dialogFolderChooser(QWidget *parent, Defaults &defaults)
{
    return [owner = QPointer<QWidget>(parent), &defaults](const QString &prompt,
                                                          const QString &message) -> std::optional<QString> {
        return FolderDialog::chooseFolder(owner, defaults, prompt, message);
    };
}
