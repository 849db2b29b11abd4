#pragma once

#include <QObject>
#include <QPointer>

class ContentView;
class LibraryStore;
class OllamaSetupSheet;
class Popover;
class QMessageBox;
class ResumePassesSheet;
class QWidget;

// Shows, over one main window, what the store and the window ask for about background work: the
// jobs panel in a popover while showJobs is on, the resume sheet while interrupted passes wait,
// the Ollama setup sheet while ollamaSetup is set, and the model download question while
// modelDownloadPrompt is set. Each closes when its trigger is cleared.
class JobsPresenter : public QObject {
    Q_OBJECT
public:
    explicit JobsPresenter(ContentView *content);

    // The toolbar button the jobs popover points at.
    void setJobsAnchor(QWidget *anchor);

    // What is shown now; null when it is not.
    Popover *jobsPopover() const;
    ResumePassesSheet *resumeSheet() const;
    OllamaSetupSheet *ollamaSheet() const;
    QMessageBox *downloadAlert() const;

    static QString downloadAlertText(const QString &model, const QString &sizeText);

private:
    void showJobsDidChange();
    void pendingResumeDidChange();
    void ollamaSetupDidChange();
    void downloadPromptDidChange();

    ContentView *m_content;
    LibraryStore *m_store;
    QPointer<QWidget> m_jobsAnchor;
    QPointer<Popover> m_jobsPopover;
    QPointer<ResumePassesSheet> m_resumeSheet;
    QPointer<OllamaSetupSheet> m_ollamaSheet;
    int m_ollamaSheetReason = -1;
    QPointer<QMessageBox> m_downloadAlert;
};
