#pragma once

#include "views/sidebar/ImportSheet.h"

#include <QPointer>
#include <QString>
#include <QCoroTask>

class LibraryStore;

namespace SidebarImport {

// The model name without surrounding spaces and tabs (line breaks stay): blank means no AI pass.
QString trimmedModelName(const QString &model);

// Registers the folder with the engine as a source to analyse, waits for the job queue to be idle,
// then runs the chosen passes in a fixed order: faces, descriptions, duplicates. It holds only the
// store, never the sidebar, and stops before its next request once another library was opened.
// Failing to register the folder or to start the duplicate scan ends it with one message.
QCoro::Task<> importTask(QPointer<LibraryStore> store, QString path, ImportChoices choices);

} // namespace SidebarImport
