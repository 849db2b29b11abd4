/*
 * Tracks one open dialog in m_dialog, which also tells a finished handler whether its dialog is
 * still the current one.
 */
#include "views/sidebar/DialogSlot.h"

#include <QDialog>

void DialogSlot::present(const QString &identity, const std::function<QDialog *()> &make, std::function<void()> clearTrigger)
{
    if (m_dialog && m_identity == identity)
        return;
    dismiss();
    QDialog *dialog = make();
    if (!dialog)
        return;
    m_dialog = dialog;
    m_identity = identity;
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, m_context, [this, dialog, clear = std::move(clearTrigger)] {
        dialog->deleteLater();
        if (m_dialog != dialog)
            return; // replaced or dismissed: its trigger already moved on
        m_dialog = nullptr;
        clear();
    });
    dialog->open();
}

void DialogSlot::dismiss()
{
    QDialog *dialog = m_dialog;
    if (!dialog)
        return;
    // Emptied before reject(), which emits finished at once: the handler then no longer finds its
    // dialog here and leaves the trigger alone.
    m_dialog = nullptr;
    dialog->reject();
    dialog->deleteLater();
}
