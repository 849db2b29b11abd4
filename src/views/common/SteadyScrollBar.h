#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar that is painted again on a value change only when that changes what it shows.
// A glide moves a long list's bar by a fraction of a pixel on most of its frames: redrawing the
// bar then cost as much as the band of content that came into view.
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
