#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QToolButton;

// A row of five stars bound to a threshold: a symbol, a short label and the stars. A star is filled
// and coloured while the threshold reaches it; clicking it sets the threshold to its number, or
// clears the threshold when it already is that number.
class RatingStarRow : public QWidget {
    Q_OBJECT
public:
    RatingStarRow(const QString &symbol, const QString &label, const QColor &colour, const QString &help,
                  QWidget *parent = nullptr);

    // The threshold the stars show.
    void setThreshold(double value);
    double threshold() const { return m_threshold; }
    QToolButton *star(int number) const { return m_stars.at(number - 1); }
    // What a click on star `number` makes of the threshold `value`.
    static double clicked(int number, double value);

signals:
    // The user clicked a star; the new threshold.
    void thresholdPicked(double value);

private:
    void redraw();

    QColor m_colour;
    QList<QToolButton *> m_stars;
    double m_threshold = 0;
};
