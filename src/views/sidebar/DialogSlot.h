#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

// One window-modal dialog shown for one trigger value. Presenting a value of another identity
// replaces the dialog; dismissing closes it; the dialog closing by itself (a button, Escape, the
// window's close) clears the trigger.
class DialogSlot {
public:
    explicit DialogSlot(QObject *context) : m_context(context) {}

    // Opens the dialog `make` builds unless one for this identity is open.
    void present(const QString &identity, const std::function<QDialog *()> &make, std::function<void()> clearTrigger);
    // Closes the open dialog, if any, without touching the trigger.
    void dismiss();
    QDialog *dialog() const { return m_dialog; }

private:
    QObject *m_context;
    QPointer<QDialog> m_dialog;
    QString m_identity;
};
