#pragma once

#include <QWidget>

// Holds one widget whose texts change often (a header that follows the cursor): the relayouts a new
// text starts end here instead of running up through every layout of the window. The fence asks for
// the content's height and for the widest minimum width the content has needed so far; only a
// change of those is passed on, so the window is laid out again only when a text needs more room
// than any before it.
class LayoutFence : public QWidget {
    Q_OBJECT
public:
    explicit LayoutFence(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followContentHeight();

    QWidget *m_content;
    QSize m_hint;
};
