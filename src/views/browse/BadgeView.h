#pragma once

#include "views/browse/Badge.h"

#include <QWidget>

// A Badge as a widget of its own size: a new badge repaints this widget alone, and one of the same
// size moves nothing around it. It asks for no least width: a column is always wider than a badge,
// and a badge of another width (the next photo's decision) lays out nothing beyond its own line.
class BadgeView : public QWidget {
    Q_OBJECT
public:
    explicit BadgeView(QWidget *parent = nullptr);

    // None hides it.
    void setBadge(const std::optional<Badge> &badge);
    const std::optional<Badge> &badge() const { return m_badge; }
    QString text() const { return m_badge ? m_badge->text : QString(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Badge> m_badge;
};
