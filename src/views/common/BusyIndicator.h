#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning arc for work whose length is unknown; it turns only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 16, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // How many turns of the arc were painted; tells that the event loop keeps running.
    qint64 paintedFrames() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    qint64 m_frames = 0;
    QTimer m_timer;
};
