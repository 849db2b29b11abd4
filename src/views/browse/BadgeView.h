#pragma once

#include "views/browse/Badge.h"

#include <QWidget>

// A Badge as a widget of its own size: a new badge repaints this widget alone, and one of the same
// size moves nothing around it.
class BadgeView : public QWidget {
    Q_OBJECT
public:
    explicit BadgeView(QWidget *parent = nullptr);

    // None hides it.
    void setBadge(const std::optional<Badge> &badge);
    const std::optional<Badge> &badge() const { return m_badge; }
    QString text() const { return m_badge ? m_badge->text : QString(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Badge> m_badge;
};
