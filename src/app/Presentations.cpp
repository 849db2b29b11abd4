/*
 * Decides which modal dialog the window shows, and opens, replaces or closes it as the triggers
 * change. The watched change signals run refresh, which compares the open dialog with the current
 * triggers and opens the first waiting kind in order. A dialog leaves in one of two ways:
 * userClosed runs its answer and clears the trigger, while closeQuietly drops it without touching
 * a trigger. m_dialog, m_kind, m_identity and m_answer describe the open dialog and are cleared
 * together, and m_finishing keeps refresh out while a close is being written back.
 */
#include "app/Presentations.h"

#include "app/ContentView.h"
#include "app/Sheets.h"
#include "store/LibraryStore.h"
#include "views/settings/ReleaseNote.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// The order of precedence refresh walks, first to last. A kind missing here would never open, even
// with its trigger set.
constexpr Presentations::Kind order[] = {
    Presentations::Kind::crashPrompt, Presentations::Kind::modelDownload, Presentations::Kind::libraryName,
    Presentations::Kind::featureTour, Presentations::Kind::whatsNew,      Presentations::Kind::update,
    Presentations::Kind::updateCheck, Presentations::Kind::bugReport,     Presentations::Kind::ollamaSetup,
    Presentations::Kind::resumePasses,
};

// A message box wide enough that its explanation does not wrap into a narrow column.
QMessageBox *makeAlert(QWidget *parent, const QString &name, const QString &title, const QString &message)
{
    auto *alert = new QMessageBox(parent);
    alert->setObjectName(name);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(title);
    alert->setInformativeText(message);
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    return alert;
}

} // namespace

QString Presentations::downloadAlertText(const QString &model, const QString &sizeText)
{
    return QStringLiteral("The AI features need to download the \u201C") + model + QStringLiteral("\u201D model (") + sizeText
        + QStringLiteral(") to this computer. It's a one-time download and runs entirely on your machine \u2014 no photos "
                         "leave it. The scan starts automatically once the download finishes.");
}

Presentations::Presentations(ContentView *content, LibraryNameSheet::Rename rename)
    : QObject(content), m_content(content), m_store(content->store()), m_rename(std::move(rename))
{
    for (auto changed : {&ContentView::showCrashPromptChanged, &ContentView::showBugReportChanged})
        connect(content, changed, this, &Presentations::refresh);
    for (auto changed : {&LibraryStore::modelDownloadPromptChanged, &LibraryStore::namingNewLibraryChanged,
                         &LibraryStore::showFeatureTourChanged, &LibraryStore::showWhatsNewChanged,
                         &LibraryStore::availableUpdateChanged, &LibraryStore::updateCheckMessageChanged,
                         &LibraryStore::ollamaSetupChanged, &LibraryStore::pendingResumeChanged})
        connect(m_store, changed, this, &Presentations::refresh);
    // Triggers set before the connections were made send no signal here, so they are looked up
    // once.
    refresh();
}

QDialog *Presentations::dialog() const
{
    return m_dialog;
}

bool Presentations::triggered(Kind kind) const
{
    switch (kind) {
    case Kind::crashPrompt:
        return m_content->showCrashPrompt();
    case Kind::modelDownload:
        return m_store->modelDownloadPrompt().has_value();
    case Kind::libraryName:
        return m_store->namingNewLibrary().has_value();
    case Kind::featureTour:
        return m_store->showFeatureTour();
    case Kind::whatsNew:
        return m_store->showWhatsNew();
    case Kind::update:
        return m_store->availableUpdate().has_value();
    case Kind::updateCheck:
        return m_store->updateCheckMessage().has_value();
    case Kind::bugReport:
        return m_content->showBugReport();
    case Kind::ollamaSetup:
        return m_store->ollamaSetup().has_value();
    case Kind::resumePasses:
        return !m_store->pendingResume().isEmpty();
    }
    return false;
}

// Tells two values of one trigger apart. If build 41 is replaced by build 42 while the update
// sheet is open, the text changes from "41" to "42" and refresh swaps the sheet. For the kinds
// under default it is empty, so only the trigger counts.
QString Presentations::identity(Kind kind) const
{
    switch (kind) {
    case Kind::modelDownload:
        if (const auto &prompt = m_store->modelDownloadPrompt())
            return prompt->model + u'\n' + prompt->sizeText;
        return {};
    case Kind::libraryName:
        return m_store->namingNewLibrary().value_or(QUrl()).toString();
    case Kind::update:
        return m_store->availableUpdate() ? QString::number(m_store->availableUpdate()->build) : QString();
    case Kind::ollamaSetup:
        return m_store->ollamaSetup() ? QString::number(int(*m_store->ollamaSetup())) : QString();
    default:
        return {};
    }
}

void Presentations::refresh()
{
    if (m_finishing)
        return; // the closing dialog's handler refreshes once it is done
    if (m_dialog) {
        bool keep = triggered(*m_kind) && identity(*m_kind) == m_identity;
        // Triggers set in one turn open in order: one opened earlier in this turn gives way to one
        // before it, and waits.
        if (keep && m_openedThisTurn) {
            // Say whatsNew opened in this turn and featureTour is set next: featureTour comes
            // first in order, so whatsNew is closed quietly, its trigger stays set, and it opens
            // after the tour. In a later turn whatsNew would stay and the tour would wait.
            for (const Kind kind : order) {
                if (kind == *m_kind)
                    break;
                keep = keep && !triggered(kind);
            }
        }
        if (keep)
            return; // one at a time: the others wait
        closeQuietly();
    }
    for (const Kind kind : order) {
        if (triggered(kind)) {
            open(kind);
            return;
        }
    }
}

// Call this only for a kind whose trigger is set, as build reads the trigger's optional value
// without checking it. refresh tests that just before.
void Presentations::open(Kind kind)
{
    QDialog *dialog = build(kind);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    m_kind = kind;
    m_identity = identity(kind);
    m_openedThisTurn = true;
    QTimer::singleShot(0, this, [this] { m_openedThisTurn = false; });
    connect(dialog, &QDialog::finished, this, [this, dialog] { userClosed(dialog); });
    dialog->open();
}

QDialog *Presentations::build(Kind kind)
{
    QWidget *parent = m_content->window();
    // The callbacks go to dialogs parented to the window, which may outlive this object, so each
    // checks the pointer first.
    const QPointer<Presentations> self(this);
    const auto clear = [self, kind] {
        if (self)
            self->writeBack(kind);
    };
    switch (kind) {
    case Kind::crashPrompt:
        return makeCrashPrompt();
    case Kind::modelDownload:
        return makeDownloadAlert();
    case Kind::libraryName:
        return Sheets::libraryName(parent, m_store, *m_store->namingNewLibrary(), m_rename);
    case Kind::featureTour:
        return Sheets::featureTour(
            parent, [self] { if (self) self->featureTourDone(); }, clear);
    case Kind::whatsNew: {
        // Looked up each time the sheet is built.
        const QString build = ReleaseNote::currentBuild();
        return Sheets::whatsNew(
            parent, ReleaseNote::note(build) ? build : QString(),
            [self](bool dontShowAgain) { if (self) self->whatsNewDone(dontShowAgain); }, clear);
    }
    case Kind::update:
        return Sheets::updateAvailable(
            parent, *m_store->availableUpdate(), [self] { if (self) self->updateDismissed(); }, clear);
    case Kind::updateCheck:
        return makeUpdateCheckAlert();
    case Kind::bugReport:
        // Whether it is a crash report is read as the sheet is built.
        return Sheets::bugReport(parent, m_store, m_content->bugReportIsCrash(), [self] {
            if (self)
                self->bugReportClosed();
        });
    case Kind::ollamaSetup:
        return Sheets::ollamaSetup(parent, *m_store->ollamaSetup(), m_store, [self] {
            if (self)
                self->ollamaSetupClosed();
        });
    case Kind::resumePasses:
        return Sheets::resumePasses(
            parent, m_store->pendingResume(), [self](QList<qint64> ids) { if (self) self->resumeChosen(ids); },
            [self] { if (self) self->resumeDismissed(); });
    }
    return nullptr;
}

QDialog *Presentations::makeCrashPrompt()
{
    QMessageBox *prompt = makeAlert(m_content->window(), QStringLiteral("crashPrompt"),
                                    QStringLiteral("Korimbel quit unexpectedly"),
                                    QStringLiteral("It looks like Korimbel crashed or was force-quit last time. Sending a "
                                                   "quick report — with an optional scrubbed log, no photos or personal "
                                                   "info — helps us fix it."));
    prompt->setIcon(QMessageBox::Warning);
    QPushButton *report = prompt->addButton(QStringLiteral("Report…"), QMessageBox::AcceptRole);
    QPushButton *notNow = prompt->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    prompt->setDefaultButton(report);
    // Escape and the close button count as Not Now, so the answer does nothing for them.
    prompt->setEscapeButton(notNow);
    ContentView *content = m_content;
    // Kept until userClosed runs it, which deletes the alert only afterwards, so the plain pointer
    // to it still holds. The crash flag is set before the report's trigger because build reads it
    // as the sheet is made. refresh is held off meanwhile, so the bug report opens after the
    // prompt is gone, unless a kind earlier in order is waiting.
    m_answer = [prompt, report, content] {
        if (prompt->clickedButton() == report) {
            content->setBugReportIsCrash(true);
            content->setShowBugReport(true);
        }
    };
    return prompt;
}

QDialog *Presentations::makeDownloadAlert()
{
    const ModelDownloadPrompt prompt = *m_store->modelDownloadPrompt();
    QMessageBox *alert = makeAlert(m_content->window(), QStringLiteral("modelDownloadAlert"),
                                   QStringLiteral("Download the AI model?"),
                                   downloadAlertText(prompt.model, prompt.sizeText));
    alert->setIcon(QMessageBox::Question);
    // "&&" shows one ampersand; a single one would mark a shortcut letter.
    QPushButton *download = alert->addButton(QStringLiteral("Download && Continue"), QMessageBox::AcceptRole);
    QPushButton *notNow = alert->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    alert->setDefaultButton(download);
    alert->setEscapeButton(notNow);
    LibraryStore *store = m_store;
    m_answer = [alert, download, store] {
        // Takes the waiting action out and runs it; the closing write-back then finds nothing left to drop.
        if (alert->clickedButton() == download)
            store->approveModelDownload();
    };
    return alert;
}

QDialog *Presentations::makeUpdateCheckAlert()
{
    QMessageBox *alert = makeAlert(m_content->window(), QStringLiteral("updateCheckAlert"),
                                   QStringLiteral("Check for Updates"), m_store->updateCheckMessage().value_or(QString()));
    alert->setIcon(QMessageBox::Information);
    // The only button also serves Escape, and no answer is set: closing the alert in either way
    // just clears the message.
    alert->addButton(QMessageBox::Ok);
    return alert;
}

// For a trigger that is gone, changed or has to give way to an earlier kind. The fields are
// emptied first, so a refresh reached while the dialog closes no longer sees it as open.
void Presentations::closeQuietly()
{
    QDialog *open = m_dialog;
    m_dialog.clear();
    m_kind.reset();
    m_identity.clear();
    m_answer = nullptr;
    // The window may have destroyed the dialog already, which leaves the QPointer null.
    if (!open)
        return;
    // Cuts the finished connection, so done does not reach userClosed and clear a trigger that may
    // hold a new value.
    open->disconnect(this);
    // Accepted: a sheet's own dismissal (its rejected handlers) must not run for a trigger that is
    // already cleared.
    open->done(QDialog::Accepted);
    open->deleteLater();
}

void Presentations::userClosed(QDialog *dialog)
{
    // A dialog already let go by closeQuietly is no longer the current one and must not write back
    // over its successor's trigger.
    if (dialog != m_dialog)
        return;
    const Kind kind = *m_kind;
    const std::function<void()> answer = std::move(m_answer);
    m_answer = nullptr;
    m_dialog.clear();
    m_kind.reset();
    m_identity.clear();
    // The answer and writeBack change triggers, and their change signals call refresh. Held off
    // here, it runs from the timer below, when the changes are settled.
    m_finishing = true;
    if (answer)
        answer();
    writeBack(kind);
    m_finishing = false;
    // The dialog is still sending its finished signal, so it cannot be deleted on the spot.
    dialog->deleteLater();
    // The next waiting one opens once this one is gone.
    QTimer::singleShot(0, this, &Presentations::refresh);
}

// Also handed to some sheets as a callback. For the feature tour and the update it clears the
// trigger alone: marking the tour as seen or the build as notified is left to featureTourDone and
// updateDismissed.
void Presentations::writeBack(Kind kind)
{
    switch (kind) {
    case Kind::crashPrompt:
        m_content->setShowCrashPrompt(false);
        break;
    case Kind::modelDownload:
        m_store->setModelDownloadPrompt(std::nullopt);
        m_store->setPendingVisionAction(nullptr);
        break;
    case Kind::libraryName:
        m_store->setNamingNewLibrary(std::nullopt);
        break;
    case Kind::featureTour:
        m_store->setShowFeatureTour(false);
        break;
    case Kind::whatsNew:
        // Seen, however the user closed it (Escape, the close button): it does not come back
        // for this build. Only Continue speaks for the builds to come.
        if (const QString build = ReleaseNote::currentBuild(); ReleaseNote::note(build))
            m_content->setWhatsNewLastSeenBuild(build);
        m_store->setShowWhatsNew(false);
        break;
    case Kind::update:
        m_store->setAvailableUpdate(std::nullopt);
        break;
    case Kind::updateCheck:
        m_store->setUpdateCheckMessage(std::nullopt);
        break;
    case Kind::bugReport:
        m_content->setShowBugReport(false);
        break;
    case Kind::ollamaSetup:
        m_store->setOllamaSetup(std::nullopt);
        break;
    case Kind::resumePasses:
        m_store->dismissInterruptedPasses();
        break;
    }
}

// ---- What the sheets call back ----

void Presentations::featureTourDone()
{
    // Recorded before the trigger is cleared, since the clearing can lead refresh to close the
    // sheet at once.
    m_content->setFeatureTourSeen(true);
    m_store->setShowFeatureTour(false);
}

// Unlike writeBack, this records the build whether or not it has a note, and it also stores the
// choice about later builds.
void Presentations::whatsNewDone(bool dontShowAgain)
{
    const QString build = ReleaseNote::currentBuild();
    m_content->setWhatsNewLastSeenBuild(build);
    m_content->setWhatsNewSuppressed(dontShowAgain);
    m_store->setShowWhatsNew(false);
}

void Presentations::updateDismissed()
{
    // The build number is read from the trigger, so this has to come before the trigger is
    // cleared; build 42 is stored as "42".
    if (const auto &release = m_store->availableUpdate())
        m_content->setUpdateNotifiedBuild(QString::number(release->build));
    m_store->setAvailableUpdate(std::nullopt);
}

void Presentations::bugReportClosed()
{
    m_content->setShowBugReport(false);
    // Reset so that a later report opened by hand is not taken for a crash report.
    m_content->setBugReportIsCrash(false);
}

void Presentations::ollamaSetupClosed()
{
    m_store->setOllamaSetup(std::nullopt); // no change is signalled when it is none already
}

void Presentations::resumeChosen(const QList<qint64> &ids)
{
    m_store->resumeInterruptedPasses(ids); // runs on by itself; it never throws
}

void Presentations::resumeDismissed()
{
    m_store->dismissInterruptedPasses();
}

#include "moc_Presentations.cpp"
