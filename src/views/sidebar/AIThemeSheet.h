#pragma once

#include "views/sidebar/SidebarView.h"

#include <QDialog>
#include <QPointer>
#include <QCoroTask>

#include <functional>

class LibraryStore;
class QLineEdit;
class QPushButton;

// Asks what the photos of a collection or a smart collection show before the AI pass runs over
// them. The theme is one setting of the library, kept in the engine settings: the sheet loads it,
// and "Run AI" closes the sheet, stores a changed theme and starts the pass; that work belongs to
// the store's side and outlives the sheet.
class AIThemeSheet : public QDialog {
    Q_OBJECT
public:
    using Target = SidebarView::AIThemeTarget;

    AIThemeSheet(LibraryStore *store, QString model, Target target, std::function<void()> onDone, QWidget *parent = nullptr);

    QString theme() const;
    void setTheme(const QString &theme);
    bool loaded() const { return m_loaded; }
    QLineEdit *field() const { return m_field; }
    QPushButton *runButton() const { return m_run; }
    QPushButton *cancelButton() const { return m_cancel; }

    // "Run AI": the sheet closes, then the theme is saved when it changed and the pass starts.
    void runAI();

    // Stores the trimmed theme in the engine settings when it differs, whatever comes of that starts
    // the pass; stops before its next request once another library is open.
    static QCoro::Task<> saveThemeAndDescribe(QPointer<LibraryStore> store, Target target, QString model, QString theme);

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> loadTheme(QPointer<AIThemeSheet> self);

    QPointer<LibraryStore> m_store;
    QString m_model;
    Target m_target;
    std::function<void()> m_onDone;
    bool m_loaded = false;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_run;
};
