#pragma once

#include "app/LibraryNameSheet.h"
#include "engine/models/InterruptedPass.h"
#include "store/AppRelease.h"
#include "store/OllamaSetupReason.h"

#include <QList>
#include <QUrl>

#include <functional>

class LibraryStore;
class QDialog;
class QWidget;

// The sheets the main window presents, one factory each, given what the sheet shows and the
// callbacks that write the window's answer back. Every sheet is window-modal over `parent` and
// deletes nothing of what it is given.
namespace Sheets {

// The first-run tour; `onDone` when the user finishes it, `onClose` when the user only closes it.
QDialog *featureTour(QWidget *parent, std::function<void()> onDone, std::function<void()> onClose);
// The release notes of `build` (empty: no note); `onDone` with the choice not to see them again.
QDialog *whatsNew(QWidget *parent, const QString &build, std::function<void(bool)> onDone,
                  std::function<void()> onClose);
// The offer of a newer release; `onDismiss` when the user turns it down.
QDialog *updateAvailable(QWidget *parent, const AppRelease &release, std::function<void()> onDismiss,
                         std::function<void()> onClose);
// The bug report, as a crash report when `crashReport`.
QDialog *bugReport(QWidget *parent, LibraryStore *store, bool crashReport, std::function<void()> onClose);
QDialog *ollamaSetup(QWidget *parent, OllamaSetupReason reason, LibraryStore *store, std::function<void()> onClose);
// The passes a quit interrupted; `onResume` with the chosen ids, `onDismiss` when closed without.
QDialog *resumePasses(QWidget *parent, const QList<InterruptedPass> &passes,
                      std::function<void(QList<qint64>)> onResume, std::function<void()> onDismiss);
QDialog *libraryName(QWidget *parent, LibraryStore *store, const QUrl &url, LibraryNameSheet::Rename rename);

} // namespace Sheets
