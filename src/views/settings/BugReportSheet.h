#pragma once

#include "views/settings/BugReportService.h"

#include <QDialog>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The bug report (or, after an unclean end of the last run, the crash report): a message, an
// optional reply address and two optional attachments, the store's diagnostics summary and the
// previous session's log tail, both scrubbed of personal details and shown as they are sent.
class BugReportSheet : public QDialog {
    Q_OBJECT
public:
    // Sends the report; sendBugReport unless replaced.
    using Sender = std::function<QCoro::Task<BugReportOutcome>(QString message, QString email, QString context)>;

    BugReportSheet(LibraryStore *store, bool crashReport, std::function<void()> onClose, QWidget *parent = nullptr);

    // The context sent with the report: the summary, then the log tail under its header line.
    static QString context(const std::optional<QString> &summary, const std::optional<QString> &logTail);

    bool crashReport() const { return m_crashReport; }
    bool canSend() const;
    bool sending() const { return m_sending; }
    std::optional<QString> result() const { return m_result; }
    bool sentOK() const { return m_sentOK; }
    // Whether the previous session's log exists now.
    bool previousLogExists() const;

    void setSender(Sender sender) { m_sender = std::move(sender); }

    QPlainTextEdit *messageEditor() const { return m_message; }
    QLineEdit *emailField() const { return m_email; }
    QCheckBox *diagnosticsBox() const { return m_includeDiagnostics; }
    QToolButton *diagnosticsDisclosure() const { return m_diagnosticsToggle; }
    QLabel *diagnosticsPreview() const { return m_diagnosticsPreview; }
    QLabel *diagnosticsCaption() const { return m_diagnosticsCaption; }
    QWidget *logSection() const { return m_logSection; }
    QCheckBox *logBox() const { return m_includeCrashLog; }
    QToolButton *logDisclosure() const { return m_logToggle; }
    QLabel *logPreview() const { return m_logPreview; }
    QLabel *outcomeLabel() const { return m_outcome; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendButton() const { return m_send; }

    void reject() override; // Escape and the window's close button: the close action

public slots:
    void sendReport();

signals:
    void sendFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QCoro::Task<> sendTask();

    LibraryStore *m_store;
    bool m_crashReport;
    std::function<void()> m_onClose;
    Sender m_sender;
    bool m_sending = false;
    std::optional<QString> m_result;
    bool m_sentOK = false;
    bool m_shownOnce = false;

    QPlainTextEdit *m_message = nullptr;
    QLineEdit *m_email = nullptr;
    QCheckBox *m_includeDiagnostics = nullptr;
    QToolButton *m_diagnosticsToggle = nullptr;
    QLabel *m_diagnosticsPreview = nullptr;
    QLabel *m_diagnosticsCaption = nullptr;
    QWidget *m_logSection = nullptr;
    QCheckBox *m_includeCrashLog = nullptr;
    QToolButton *m_logToggle = nullptr;
    QWidget *m_logScroll = nullptr;
    QLabel *m_logPreview = nullptr;
    QLabel *m_outcome = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_send = nullptr;
};
