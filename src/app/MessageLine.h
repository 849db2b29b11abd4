#pragma once

#include "store/MessageBoard.h"

#include <QLabel>
#include <QWidget>

class ContentView;
class LibraryStore;
class QToolButton;

// A one-line label that ends in "…" when its text does not fit; the whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

// The line at the foot of the detail column: the store's last message with its close button, or the
// window's notice, whichever went up last; nothing once that one is gone (MessageBoard::shown).
class MessageLine : public QWidget {
    Q_OBJECT
public:
    MessageLine(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    bool showsMessage() const;
    bool showsNotice() const;
    ElidedLabel *messageLabel() const { return m_message; }
    ElidedLabel *noticeLabel() const { return m_notice; }
    QToolButton *closeButton() const { return m_close; }
    // The sign beside the message: a warning for a problem, a check mark for a success.
    QLabel *toneSign() const { return m_sign; }
    // The symbol the sign shows for a tone.
    static QString toneSymbol(MessageBoard::Tone tone);

private:
    MessageBoard::Shown shown() const;
    void refresh();

    LibraryStore *m_store;
    ContentView *m_content;
    QWidget *m_messageRow;
    QLabel *m_sign;
    ElidedLabel *m_message;
    QToolButton *m_close;
    ElidedLabel *m_notice;
};
