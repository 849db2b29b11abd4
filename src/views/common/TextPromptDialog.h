#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// A window-modal prompt for one line of text: a title, a message, a field and two buttons, the
// confirming one the default. Open it with open(); `submitted` carries the text as typed (callers
// trim it) when the user confirms. Every other way of closing it submits nothing.
class TextPromptDialog : public QDialog {
    Q_OBJECT
public:
    TextPromptDialog(const QString &title, const QString &message, const QString &placeholder,
                     const QString &confirmTitle, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString message() const;

signals:
    void submitted(const QString &text);

private:
    QLabel *m_message;
    QLineEdit *m_field;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};
