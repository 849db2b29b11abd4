#pragma once

#include "engine/models/PhotoCollection.h"

#include <QDialog>
#include <QPointer>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that protects a collection with a password, opens a protected one for the session or
// takes the protection off. Only a refused unlock keeps it open, with "Wrong password."; lock and
// remove close it when the store returns, which reports a failure on its message line.
class CollectionLockSheet : public QDialog {
    Q_OBJECT
public:
    enum class Mode { lock, unlock, remove };

    CollectionLockSheet(LibraryStore *store, PhotoCollection collection, Mode mode, std::function<void()> onDone,
                        QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    // Not busy, a password, and in lock mode a confirmation that is the same text (canonically
    // equivalent spellings count as the same).
    bool canSubmit() const;
    void submit();

    static QString heading(Mode mode, const QString &name);
    static QString submitTitle(Mode mode);
    // The inline error after an unlock that did not open: "Wrong password." for every refusal; when
    // no answer came at all, the message line's own account of it.
    static QString unlockFailureText(bool answered, const LibraryStore *store);

    void reject() override; // Escape: Cancel

private:
    static QCoro::Task<> submitTask(QPointer<CollectionLockSheet> self);
    void setError(std::optional<QString> error);
    void refresh();
    void done();

    QPointer<LibraryStore> m_store;
    PhotoCollection m_collection;
    Mode m_mode;
    std::function<void()> m_onDone;
    bool m_busy = false;
    std::optional<QString> m_error;

    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_submit = nullptr;
};
