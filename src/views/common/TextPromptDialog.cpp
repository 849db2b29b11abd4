/*
 * Builds the prompt's widgets once in the constructor and turns the dialog's own acceptance into
 * the text signal. The confirm button, also reached with Enter as the default, ends in accept,
 * which sends submitted with what the field holds; Cancel ends in reject and sends nothing. The
 * accessors read the live widgets, so no second copy of the text is kept.
 */
#include "views/common/TextPromptDialog.h"

#include "views/common/TextStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TextPromptDialog::TextPromptDialog(const QString &title, const QString &message, const QString &placeholder,
                                   const QString &confirmTitle, QWidget *parent)
    : QDialog(parent), m_message(new QLabel(message, this)), m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("TextPromptDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    TextStyle::apply(heading, TextStyle::Font::headline);
    m_message->setWordWrap(true);
    // An empty message hides the label, so the layout gives it no room.
    m_message->setVisible(!message.isEmpty());
    m_message->setMinimumWidth(340);
    m_field->setPlaceholderText(placeholder);
    m_field->setMinimumWidth(340); // a prompt without a message is as wide as one with it

    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // A title such as "Create & Add" is shown as written, not as a shortcut letter.
    m_confirm = buttons->addButton(QString(confirmTitle).replace(u'&', QStringLiteral("&&")), QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Hooked to the dialog's accepted signal rather than the button's click, so a direct call to
    // accept submits too. An empty field is not held back.
    connect(this, &QDialog::accepted, this, [this] { emit submitted(m_field->text()); });

    layout->addWidget(heading);
    layout->addWidget(m_message);
    layout->addSpacing(4);
    layout->addWidget(m_field);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    m_field->setFocus();
}

QString TextPromptDialog::text() const { return m_field->text(); }
void TextPromptDialog::setText(const QString &text) { m_field->setText(text); }
QString TextPromptDialog::message() const { return m_message->text(); }

#include "moc_TextPromptDialog.cpp"
