#pragma once

#include <QFrame>
#include <QPointer>

// A small panel that pops up next to the control that opened it and closes when the user clicks
// elsewhere or presses Escape. The click that closes it is not replayed, so clicking the opening
// button again closes the popover instead of reopening it.
class Popover : public QFrame {
    Q_OBJECT
public:
    explicit Popover(QWidget *parent = nullptr);

    // The one widget the popover shows; the popover takes it over. A previous content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Shows the popover below the anchor, centred on it, kept on the anchor's screen: above the
    // anchor when there is no room below.
    void showAnchored(QWidget *anchor);
    // Where showAnchored would place a popover of `size` for an anchor occupying `anchorRect`
    // (global coordinates) on a screen whose usable area is `screen`.
    static QPoint placement(const QRect &anchorRect, const QSize &size, const QRect &screen);

    QWidget *anchor() const { return m_anchor; }

signals:
    // The popover was hidden, by the user or by code.
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
};
