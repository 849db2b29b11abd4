#pragma once

#include "engine/models/Job.h"

#include <QWidget>

class LibraryStore;
class QLabel;
class QProgressBar;
class QToolButton;
class SidebarActions;

// The running job at the foot of the sidebar: what it is, how far it got, its pace and the time
// left, with pause/resume for the engine's whole queue and stop for this job (asked nothing). It is
// hidden while no job is active.
class SidebarJobsFooter : public QWidget {
    Q_OBJECT
public:
    SidebarJobsFooter(LibraryStore *store, SidebarActions &actions, QWidget *parent = nullptr);

    static QString jobKindLabel(const Job &job);
    static QString jobProgressText(const Job &job);
    // "· 57/min"; empty for a download or before the store measured a rate.
    static QString rateText(const Job &job, std::optional<double> itemsPerMinute);
    // "~2m 5s left"; empty without an estimate.
    static QString remainingText(const Job &job);

    QLabel *label() const { return m_label; }
    QToolButton *pauseButton() const { return m_pause; }
    QToolButton *stopButton() const { return m_stop; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *progressLabel() const { return m_progress; }
    QLabel *rateLabel() const { return m_rate; }
    QLabel *remainingLabel() const { return m_remaining; }

    // The bar's full scale in steps: a fraction above 1 still shows full.
    static constexpr int barScale = 1000;

private:
    void update();

    LibraryStore *m_store;
    SidebarActions &m_actions;
    QLabel *m_label;
    QToolButton *m_pause;
    QToolButton *m_stop;
    QProgressBar *m_bar;
    QLabel *m_progress;
    QLabel *m_rate;
    QLabel *m_remaining;
};
