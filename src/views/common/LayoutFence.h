#pragma once

#include <QWidget>

// Holds one widget whose texts change often (a header that follows the cursor): the relayouts a new
// text starts end here instead of running up through every layout of the window. The fence takes
// the height its content asks for and whatever width it is given; only a change of that height is
// passed on.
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
    int m_height = 0;
};
