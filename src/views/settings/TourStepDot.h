#pragma once

#include <QAbstractButton>

// One of the feature tour's step dots: a 9-point circle, in the accent colour while its step is
// shown, clickable to jump there.
class TourStepDot : public QAbstractButton {
public:
    TourStepDot(int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }

    QSize sizeHint() const override { return {9, 9}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_index;
    bool m_current = false;
};
