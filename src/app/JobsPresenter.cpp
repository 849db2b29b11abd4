/*
 * Keeps three dialogs in step with three pieces of store state. Each has a handler that runs on
 * the store's change signal and compares the state with the dialog now open, then opens, closes or
 * replaces it. Answers go back to the store, whose change signals may re-enter the same handlers,
 * so a dialog's pointer is cleared before the store is told of a dismissal.
 */
#include "app/JobsPresenter.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "views/jobs/ResumePassesSheet.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Closes a sheet or alert the presenter opened, without running its own dismissal.
template <class Dialog>
void closeQuietly(QPointer<Dialog> &dialog)
{
    if (!dialog)
        return;
    Dialog *open = dialog;
    // The order matters: with the pointer cleared and the signals disconnected first, done()
    // reaches none of the handlers below, which would otherwise report a dismissal to the store.
    // Disconnecting also drops a deleteLater tied to finished, so deletion is requested here, and
    // deferred because the dialog's own code may still be running.
    dialog.clear();
    open->disconnect();
    open->done(QDialog::Accepted);
    open->deleteLater();
}

} // namespace

QString JobsPresenter::downloadAlertText(const QString &model, const QString &sizeText)
{
    return QStringLiteral("The AI features need to download the \u201C") + model + QStringLiteral("\u201D model (") + sizeText
        + QStringLiteral(") to this computer. It's a one-time download and runs entirely on your machine \u2014 no photos "
                         "leave it. The scan starts automatically once the download finishes.");
}

JobsPresenter::JobsPresenter(ContentView *content) : QObject(content), m_content(content), m_store(content->store())
{
    connect(m_store, &LibraryStore::pendingResumeChanged, this, &JobsPresenter::pendingResumeDidChange);
    connect(m_store, &LibraryStore::ollamaSetupChanged, this, &JobsPresenter::ollamaSetupDidChange);
    connect(m_store, &LibraryStore::modelDownloadPromptChanged, this, &JobsPresenter::downloadPromptDidChange);
    // State set before the presenter existed sends no signal any more, so each handler runs once
    // now.
    pendingResumeDidChange();
    ollamaSetupDidChange();
    downloadPromptDidChange();
}

ResumePassesSheet *JobsPresenter::resumeSheet() const
{
    return m_resumeSheet;
}

OllamaSetupSheet *JobsPresenter::ollamaSheet() const
{
    return m_ollamaSheet;
}

QMessageBox *JobsPresenter::downloadAlert() const
{
    return m_downloadAlert;
}

void JobsPresenter::pendingResumeDidChange()
{
    const QList<InterruptedPass> &passes = m_store->pendingResume();
    if (passes.isEmpty()) {
        closeQuietly(m_resumeSheet);
        return;
    }
    // An open sheet stays as it is when the list changes but is not empty; it keeps the passes it
    // was created with.
    if (m_resumeSheet)
        return;
    const QPointer<LibraryStore> store(m_store);
    auto *sheet = new ResumePassesSheet(passes, [store](QList<qint64> ids) {
        if (store)
            store->resumeInterruptedPasses(ids); // runs on by itself; it never throws
    }, m_content->window());
    m_resumeSheet = sheet;
    // Closed some other way (Escape, the window's close button): not offered again, the engine is
    // told nothing.
    connect(sheet, &QDialog::rejected, this, [this, sheet] {
        // Cleared first, so that if the dismissal empties the list and signals a change,
        // pendingResumeDidChange finds no sheet to close.
        m_resumeSheet.clear();
        sheet->deleteLater();
        m_store->dismissInterruptedPasses();
    });
    sheet->open();
}

void JobsPresenter::ollamaSetupDidChange()
{
    const std::optional<OllamaSetupReason> reason = m_store->ollamaSetup();
    // A sheet belongs to one reason; another reason is another sheet.
    if (m_ollamaSheet && (!reason || int(*reason) != m_ollamaSheetReason))
        closeQuietly(m_ollamaSheet);
    // An open sheet here already shows the current reason, since one with another reason was
    // closed above.
    if (!reason || m_ollamaSheet)
        return;
    const QPointer<LibraryStore> store(m_store);
    auto *sheet = new OllamaSetupSheet(*reason, m_store, [store] {
        if (store)
            store->setOllamaSetup(std::nullopt);
    }, m_content->window());
    m_ollamaSheet = sheet;
    // Remembered as an int so the header needs only forward declarations; it is compared only
    // while a sheet is open.
    m_ollamaSheetReason = int(*reason);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

void JobsPresenter::downloadPromptDidChange()
{
    const std::optional<ModelDownloadPrompt> &prompt = m_store->modelDownloadPrompt();
    if (!prompt) {
        closeQuietly(m_downloadAlert);
        return;
    }
    closeQuietly(m_downloadAlert); // a prompt for another model replaces the old one
    auto *alert = new QMessageBox(m_content->window());
    alert->setObjectName(QStringLiteral("modelDownloadAlert"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Question);
    alert->setText(QStringLiteral("Download the AI model?"));
    alert->setInformativeText(downloadAlertText(prompt->model, prompt->sizeText));
    QPushButton *download = alert->addButton(QStringLiteral("Download & Continue"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    alert->setDefaultButton(download);
    m_downloadAlert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, download] {
        // The pointer goes first because both answers below can change the prompt and so call
        // downloadPromptDidChange again. The alert itself outlives this handler, as deleteLater
        // waits for the event loop, so clickedButton can still be read.
        m_downloadAlert.clear();
        alert->deleteLater();
        if (alert->clickedButton() == download) {
            m_store->approveModelDownload();
        } else {
            // Every way out but the download button ends here, Escape included: the prompt is
            // cleared and the action waiting for the model is dropped with it.
            m_store->setModelDownloadPrompt(std::nullopt);
            m_store->setPendingVisionAction(nullptr);
        }
    });
    alert->open();
}
