#pragma once

#include <QWidget>

// Holds one widget whose texts change often (a header that follows the cursor): the relayouts a new
// text starts end here instead of running up through every layout of the window. The fence asks for
// the content's height and for the widest minimum width the content has needed so far; only a
// change of those is passed on, so the window is laid out again only when a text needs more room
// than any before it. A fence that follows the current width also passes on a narrower one: the
// window then looks as it would without the fence, and only relayouts that change nothing stop here.
class LayoutFence : public QWidget {
    Q_OBJECT
public:
    enum class Width { widestSoFar, current };

    explicit LayoutFence(QWidget *content, QWidget *parent = nullptr, Width width = Width::widestSoFar);

    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followContentHeight();

    QWidget *m_content;
    Width m_width;
    QSize m_hint;
};
