/*
 * Creates each of the main window's sheets and returns it without showing it, so presenting the
 * dialog is up to the caller. Most factories only pass their arguments on to one sheet class. Two
 * do more: whatsNew chooses between two dialogs, and resumePasses attaches the dismissal itself.
 * Callbacks are moved into the sheet or its connection, so they live as long as the dialog needs
 * them.
 */
#include "app/Sheets.h"

#include "views/common/PlaceholderSheet.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"
#include "views/settings/BugReportSheet.h"
#include "views/settings/FeatureTourView.h"
#include "views/settings/ReleaseNote.h"
#include "views/settings/UpdateAvailableView.h"
#include "views/settings/WhatsNewView.h"

namespace Sheets {

QDialog *featureTour(QWidget *parent, std::function<void()> onDone, std::function<void()> onClose)
{
    Q_UNUSED(onClose); // closing the tour any other way is the window's business (it clears the trigger)
    return new FeatureTourView(std::move(onDone), parent);
}

// With a note for the build, only onDone is handed on; without one, only onClose is. An empty
// build string goes through the same lookup.
QDialog *whatsNew(QWidget *parent, const QString &build, std::function<void(bool)> onDone,
                  std::function<void()> onClose)
{
    // The note is moved out of the local optional, which is not used again after this.
    if (std::optional<ReleaseNote> note = ReleaseNote::note(build))
        return new WhatsNewView(std::move(*note), std::move(onDone), parent);
    // Only reachable without a note for the running build: the sheet has nothing to show.
    return new PlaceholderSheet(QStringLiteral("What's New"), QStringLiteral("No release notes for this build."),
                                std::move(onClose), parent);
}

QDialog *updateAvailable(QWidget *parent, const AppRelease &release, std::function<void()> onDismiss,
                         std::function<void()> onClose)
{
    Q_UNUSED(onClose);
    return new UpdateAvailableView(release, std::move(onDismiss), parent);
}

QDialog *bugReport(QWidget *parent, LibraryStore *store, bool crashReport, std::function<void()> onClose)
{
    return new BugReportSheet(store, crashReport, std::move(onClose), parent);
}

QDialog *ollamaSetup(QWidget *parent, OllamaSetupReason reason, LibraryStore *store, std::function<void()> onClose)
{
    return new OllamaSetupSheet(reason, store, std::move(onClose), parent);
}

QDialog *resumePasses(QWidget *parent, const QList<InterruptedPass> &passes,
                      std::function<void(QList<qint64>)> onResume, std::function<void()> onDismiss)
{
    // The sheet takes only the resume callback, so dismissal is connected from outside. QDialog
    // emits rejected when it is rejected and not when it is accepted, so an accepted close doesn't
    // run onDismiss.
    auto *sheet = new ResumePassesSheet(passes, std::move(onResume), parent);
    // Closed without choosing (Escape, the window's close button).
    QObject::connect(sheet, &QDialog::rejected, sheet, [onDismiss = std::move(onDismiss)] {
        // An empty callback is allowed and means that nothing needs to be told.
        if (onDismiss)
            onDismiss();
    });
    return sheet;
}

QDialog *libraryName(QWidget *parent, LibraryStore *store, const QUrl &url, LibraryNameSheet::Rename rename)
{
    return new LibraryNameSheet(store, url, std::move(rename), parent);
}

} // namespace Sheets
