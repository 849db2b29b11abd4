#include "views/common/CompletingTextField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStringListModel>

namespace {

// Characters, not UTF-16 units: a name with letters outside the basic plane still counts right.
qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

CompletingTextField::CompletingTextField(QWidget *parent)
    : QLineEdit(parent), m_completer(new QCompleter(this)), m_model(new QStringListModel(this))
{
    // The completer is driven by hand (not QLineEdit::setCompleter) so that it opens only when the
    // text grows into a continuable prefix, never on deletion.
    m_completer->setModel(m_model);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            &CompletingTextField::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, &CompletingTextField::textDidChange);
}

void CompletingTextField::setValue(const QString &text)
{
    if (this->text() != text)
        setText(text);
}

void CompletingTextField::setCandidates(const QStringList &candidates)
{
    m_candidates = candidates;
}

bool CompletingTextField::canComplete(const QString &text, const QStringList &candidates)
{
    const QString typed = text.toLower();
    if (characterCount(typed) < 2)
        return false;
    for (const QString &candidate : candidates) {
        const QString lowered = candidate.toLower();
        if (lowered != typed && lowered.startsWith(typed))
            return true;
    }
    return false;
}

QStringList CompletingTextField::completions(const QString &partial, const QStringList &candidates)
{
    const QString lowered = partial.toLower();
    QStringList found;
    if (lowered.isEmpty())
        return found;
    for (const QString &candidate : candidates) {
        if (candidate.toLower().startsWith(lowered))
            found.append(candidate);
    }
    return found;
}

void CompletingTextField::textDidChange()
{
    const QString current = text();
    emit valueChanged(current);
    const qsizetype now = characterCount(current);
    const qsizetype before = m_lastLength;
    m_lastLength = now;
    if (before >= now || m_completing)
        return;
    if (!canComplete(current, m_candidates))
        return;
    const QStringList list = completions(current, m_candidates);
    if (list.isEmpty())
        return;
    m_completing = true;
    m_model->setStringList(list);
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
    m_completing = false;
}

void CompletingTextField::insertCompletion(const QString &completion)
{
    // The whole one-line text is the word being completed, so the candidate replaces it and keeps
    // its own spelling.
    m_completing = true;
    setText(completion);
    setCursorPosition(int(completion.size()));
    textDidChange();
    m_completing = false;
}

void CompletingTextField::commit()
{
    emit valueChanged(text());
    if (m_onCommit)
        m_onCommit();
}

void CompletingTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_completer->popup()->isVisible()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CompletingTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Opening the completion list moves focus to its popup, and another window becoming active
    // only parks the focus: neither ends the editing.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason
        || m_completer->popup()->isVisible())
        return;
    commit();
}

#include "moc_CompletingTextField.cpp"
