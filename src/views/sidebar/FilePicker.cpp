/*
 * Hands the request to FolderDialog together with the defaults given at construction, and returns
 * its answer unchanged.
 */
#include "views/sidebar/FilePicker.h"

#include "views/common/FolderDialog.h"

std::optional<QString> DialogFilePicker::chooseFolder(QWidget *parent, const QString &prompt, const QString &message,
                                                     const QString &directory, bool canCreateFolders)
{
    return FolderDialog::chooseFolder(parent, m_defaults, prompt, message, directory, canCreateFolders);
}
