/*
 * Draws a faint ring with a stronger arc turning on it; a timer advances the angle and requests
 * each repaint, and it runs only while the widget is shown, so a hidden indicator causes no
 * wakeups.
 */
#include "views/common/BusyIndicator.h"

#include <QPainter>

BusyIndicator::BusyIndicator(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    ++m_frames;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const qreal pen = std::max(1.5, side / 8.0);
    // The pen is centred on its path, so the ring is inset by half its width to keep the stroke
    // inside the widget.
    const QRectF ring(QPointF((width() - side) / 2.0 + pen / 2, (height() - side) / 2.0 + pen / 2),
                      QSizeF(side - pen, side - pen));
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.18f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    QColor arc = palette().color(QPalette::WindowText);
    arc.setAlphaF(0.7f);
    painter.setPen(QPen(arc, pen, Qt::SolidLine, Qt::RoundCap));
    // Angles are sixteenths of a degree, anticlockwise from three o'clock: at m_angle 0 the arc
    // starts at the top and the negative span runs 100 degrees clockwise.
    painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

#include "moc_BusyIndicator.cpp"
