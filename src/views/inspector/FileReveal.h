#pragma once

#include <QString>

// Shows a file in the desktop's file manager: the freedesktop FileManager1 ShowItems call with the
// file's URI, or, when no file manager answers it, the folder opened as a URL. Never opens the file
// itself and never runs a shell.
namespace FileReveal {

void show(const QString &path);

} // namespace FileReveal
