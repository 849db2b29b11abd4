#pragma once

#include "store/OllamaSetupReason.h"

#include <QDialog>
#include <QPointer>
#include <QCoroTask>

#include <functional>

class LibraryStore;
class QLabel;
class QPushButton;
class QWidget;

// Guides the user through installing or starting Ollama when an AI action found it missing or
// stopped; the action waits in the store and runs once a check here finds Ollama ready. The sheet
// holds only how far the user got; everything about Ollama comes from the store's check.
class OllamaSetupSheet : public QDialog {
    Q_OBJECT
public:
    // `onClose` closes the sheet (the main window's sets the store's ollamaSetup to none).
    OllamaSetupSheet(OllamaSetupReason reason, LibraryStore *store, std::function<void()> onClose,
                     QWidget *parent = nullptr);

    OllamaSetupReason reason() const { return m_reason; }
    bool downloaded() const { return m_downloaded; }
    bool checking() const { return m_checking; }
    bool stillNotReady() const { return m_stillNotReady; }

    // The re-check button's action.
    void recheck();

    static QString titleText(OllamaSetupReason reason);
    static QString introductionText(OllamaSetupReason reason, bool downloaded);

public slots:
    // "Not now", Escape and closing the window: the waiting action stays waiting.
    void reject() override;

private:
    void download();
    void openDownloadPage();
    void updateState();
    static QCoro::Task<> runRecheck(QPointer<OllamaSetupSheet> sheet, QPointer<LibraryStore> store);

    OllamaSetupReason m_reason;
    LibraryStore *m_store;
    std::function<void()> m_onClose;
    bool m_downloaded = false;
    bool m_checking = false;
    bool m_stillNotReady = false;

    QLabel *m_introduction;
    QWidget *m_steps;
    QWidget *m_features;
    QLabel *m_hint;
    QPushButton *m_downloadAgain;
    QPushButton *m_primary;
};
