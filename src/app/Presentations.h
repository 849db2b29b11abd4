#pragma once

#include "app/LibraryNameSheet.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ContentView;
class LibraryStore;
class QDialog;

// The modal sheets and alerts of one main window. Each is presented while its trigger (a property
// of the store or of the window) is set, one at a time in a fixed order; when the user closes one,
// its trigger is cleared once and the next waiting one opens. A dialog whose trigger is cleared
// elsewhere, or set to another value, closes without writing anything back.
class Presentations : public QObject {
    Q_OBJECT
public:
    // In the order they are presented when several wait.
    enum class Kind {
        crashPrompt,
        modelDownload,
        libraryName,
        featureTour,
        whatsNew,
        update,
        updateCheck,
        bugReport,
        ollamaSetup,
        resumePasses,
    };

    Presentations(ContentView *content, LibraryNameSheet::Rename rename);

    // What is open now.
    std::optional<Kind> shown() const { return m_kind; }
    QDialog *dialog() const;
    template <class D>
    D *dialogAs() const
    {
        return qobject_cast<D *>(dialog());
    }

    static QString downloadAlertText(const QString &model, const QString &sizeText);

    // ---- What the sheets call back ----
    void featureTourDone();
    void whatsNewDone(bool dontShowAgain);
    void updateDismissed();
    void bugReportClosed();
    void ollamaSetupClosed();
    void resumeChosen(const QList<qint64> &ids);
    void resumeDismissed();

private:
    bool triggered(Kind kind) const;
    // What the open dialog is about: another value of the same trigger is another dialog.
    QString identity(Kind kind) const;
    void refresh();
    void open(Kind kind);
    QDialog *build(Kind kind);
    QDialog *makeCrashPrompt();
    QDialog *makeDownloadAlert();
    QDialog *makeUpdateCheckAlert();
    void closeQuietly();
    void userClosed(QDialog *dialog);
    // Clears the trigger, as closing the dialog does.
    void writeBack(Kind kind);

    ContentView *m_content;
    LibraryStore *m_store;
    LibraryNameSheet::Rename m_rename;
    QPointer<QDialog> m_dialog;
    std::optional<Kind> m_kind;
    QString m_identity;
    std::function<void()> m_answer; // what the open alert's buttons say, run as it closes
    bool m_finishing = false;
    bool m_openedThisTurn = false;
};
