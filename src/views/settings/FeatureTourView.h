#pragma once

#include "views/settings/TourGestures.h"

#include <QDialog>

#include <functional>

class Clock;
class QLabel;
class QPushButton;
class TourStepDot;

// A short paged introduction to the main features: six cards with step dots, Back, Next and Skip,
// paged also by trackpad swipes and mouse drags. It ends only through `onDone`; the caller closes it.
class FeatureTourView : public QDialog {
    Q_OBJECT
public:
    struct Card {
        QString icon;
        QString title;
        QString body;
        bool showKeys = false;
    };
    static const QList<Card> &cards();
    // The key legend's rows: key cap, meaning, key cap, meaning.
    static const QList<QStringList> &keyLegendRows();

    explicit FeatureTourView(std::function<void()> onDone, QWidget *parent = nullptr);
    ~FeatureTourView() override;

    int step() const { return m_step; }
    void setStep(int step);
    void advance();
    void goBack();

    // Where swipe pauses are timed; the system clock unless replaced.
    void setClock(Clock *clock) { m_clock = clock; }
    bool swipeMonitorInstalled() const { return m_monitoring; }

    QPushButton *skipButton() const { return m_skip; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; } // "Next", or "Start culling" on the last card
    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QWidget *keyLegend() const { return m_keyLegend; }
    QList<TourStepDot *> dots() const { return m_dots; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeKeyLegend();
    void showCard();
    void turn(TourTurn turn);
    void installSwipeMonitor();
    void removeSwipeMonitor();
    void handleScroll(QEvent *event);
    void handleMouse(QEvent *event);

    std::function<void()> m_onDone;
    Clock *m_clock;
    int m_step = 0;
    TourSwipe m_swipe;
    bool m_monitoring = false;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;

    QPushButton *m_skip = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QWidget *m_keyLegend = nullptr;
    QList<TourStepDot *> m_dots;
};
