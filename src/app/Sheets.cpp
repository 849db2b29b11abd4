#include "app/Sheets.h"

#include "views/common/PlaceholderSheet.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"

namespace Sheets {

QDialog *featureTour(QWidget *parent, std::function<void()> onDone, std::function<void()> onClose)
{
    Q_UNUSED(onDone); // the tour's own finish
    return new PlaceholderSheet(QStringLiteral("Feature tour"), QStringLiteral("A short tour of what Korimbel does."),
                                std::move(onClose), parent);
}

QDialog *whatsNew(QWidget *parent, const QString &build, std::function<void(bool)> onDone,
                  std::function<void()> onClose)
{
    Q_UNUSED(onDone); // the notes' own "Got it"
    const QString details = build.isEmpty() ? QStringLiteral("No release notes for this build.")
                                            : QStringLiteral("The release notes of build %1.").arg(build);
    return new PlaceholderSheet(QStringLiteral("What's New"), details, std::move(onClose), parent);
}

QDialog *updateAvailable(QWidget *parent, const AppRelease &release, std::function<void()> onDismiss,
                         std::function<void()> onClose)
{
    Q_UNUSED(onDismiss); // the offer's own "Not now"
    return new PlaceholderSheet(QStringLiteral("Update available"),
                                QStringLiteral("Korimbel %1 (build %2) is available.").arg(release.shortVersion).arg(release.build),
                                std::move(onClose), parent);
}

QDialog *bugReport(QWidget *parent, LibraryStore *store, bool crashReport, std::function<void()> onClose)
{
    Q_UNUSED(store);
    return new PlaceholderSheet(QStringLiteral("Report a bug"),
                                crashReport ? QStringLiteral("A report about the crash of the last session.")
                                            : QStringLiteral("A report about something that went wrong."),
                                std::move(onClose), parent);
}

QDialog *ollamaSetup(QWidget *parent, OllamaSetupReason reason, LibraryStore *store, std::function<void()> onClose)
{
    return new OllamaSetupSheet(reason, store, std::move(onClose), parent);
}

QDialog *resumePasses(QWidget *parent, const QList<InterruptedPass> &passes,
                      std::function<void(QList<qint64>)> onResume, std::function<void()> onDismiss)
{
    auto *sheet = new ResumePassesSheet(passes, std::move(onResume), parent);
    // Closed without choosing (Escape, the window's close button).
    QObject::connect(sheet, &QDialog::rejected, sheet, [onDismiss = std::move(onDismiss)] {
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
