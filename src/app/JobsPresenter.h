#pragma once

#include <QObject>
#include <QPointer>

class ContentView;
class LibraryStore;
class OllamaSetupSheet;
class QMessageBox;
class ResumePassesSheet;
class QWidget;

// Shows, over one main window, what the store asks for about background work: the resume sheet
// while interrupted passes wait,
// the Ollama setup sheet while ollamaSetup is set, and the model download question while
// modelDownloadPrompt is set. Each closes when its trigger is cleared.
class JobsPresenter : public QObject {
    Q_OBJECT
public:
    explicit JobsPresenter(ContentView *content);

    // What is shown now; null when it is not.
    ResumePassesSheet *resumeSheet() const;
    OllamaSetupSheet *ollamaSheet() const;
    QMessageBox *downloadAlert() const;

    static QString downloadAlertText(const QString &model, const QString &sizeText);

private:
    void pendingResumeDidChange();
    void ollamaSetupDidChange();
    void downloadPromptDidChange();

    ContentView *m_content;
    LibraryStore *m_store;
    QPointer<ResumePassesSheet> m_resumeSheet;
    QPointer<OllamaSetupSheet> m_ollamaSheet;
    int m_ollamaSheetReason = -1;
    QPointer<QMessageBox> m_downloadAlert;
};
