#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar that is painted again on a value change only when that changes what it shows.
// During a glide through a long list the handle moves by less than a pixel on most frames, and
// each of them repainted the bar.
class SteadyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the style puts the handle for the bar as it is now.
    QRect handleRect() const;
    bool atEnd() const;

    QRect m_paintedHandle;
    bool m_paintedAtEnd = true;
};
