#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>

class QCompleter;
class QStringListModel;

// A one-line text field that offers completions from candidate strings once the typed text can be
// continued by one of them, and hands its text to the owner through one commit callback (Return and
// the end of editing both commit).
class CompletingTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CompletingTextField(QWidget *parent = nullptr);

    // The owner's text. An equal value is not written again, so an update does not disturb editing.
    void setValue(const QString &text);
    void setCandidates(const QStringList &candidates);
    QStringList candidates() const { return m_candidates; }
    void setOnCommit(std::function<void()> onCommit) { m_onCommit = std::move(onCommit); }

    // Whether the text asks for a completion: at least two characters, and a candidate other than the
    // text itself begins with it (case-insensitively).
    static bool canComplete(const QString &text, const QStringList &candidates);
    // The candidates, in their order and spelling, that begin with the partial text; none for "".
    static QStringList completions(const QString &partial, const QStringList &candidates);

    QCompleter *completer() const { return m_completer; }

signals:
    // Every change of the text by the user or by an accepted completion.
    void valueChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void textDidChange();
    void insertCompletion(const QString &completion);
    void commit();

    QStringList m_candidates;
    std::function<void()> m_onCommit;
    QCompleter *m_completer;
    QStringListModel *m_model;
    qsizetype m_lastLength = 0;
    bool m_completing = false;
};
