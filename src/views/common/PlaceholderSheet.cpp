/*
 * Puts a placeholder view above a Close button in a window-modal dialog. The button leads to
 * reject(), which tells the caller through its callback and then lets QDialog close the sheet.
 */
#include "views/common/PlaceholderSheet.h"

#include "views/common/PlaceholderView.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderSheet::PlaceholderSheet(const QString &title, const QString &details, std::function<void()> onClose,
                                   QWidget *parent)
    : QDialog(parent), m_placeholder(new PlaceholderView(title, this)), m_close(new QPushButton(tr("Close"), this)),
      m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("placeholderSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setMinimumWidth(420);
    m_placeholder->setDetails(details);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_placeholder, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_close, QDialogButtonBox::RejectRole);
    m_close->setDefault(true);
    column->addWidget(buttons);
    connect(m_close, &QPushButton::clicked, this, &PlaceholderSheet::reject);
}

void PlaceholderSheet::reject()
{
    // Runs before the dialog closes. An empty function is skipped, because calling one throws
    // std::bad_function_call.
    if (m_onClose)
        m_onClose();
    QDialog::reject();
}

#include "moc_PlaceholderSheet.cpp"
