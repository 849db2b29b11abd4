#pragma once

#include "engine/models/Job.h"

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// What the duplicate review shows while a scan runs: a bar of the scan's progress, how many
// possible duplicates were checked with the time left, and "Stop".
class DuplicateProgressPane : public QWidget {
    Q_OBJECT
public:
    explicit DuplicateProgressPane(QWidget *parent = nullptr);

    void setJob(const std::optional<Job> &job);

    QProgressBar *bar() const { return m_bar; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *checkedLabel() const { return m_checked; }
    QPushButton *stopButton() const { return m_stop; }

    // "Checked <done> of <total> possible duplicates", with "  ·  ~<eta> left" when time is left;
    // empty without a job or with a total below 1.
    static QString checkedText(const std::optional<Job> &job);
    // The remaining time: "<n>s", "<m>m <s>s" or "<h>h <m>m".
    static QString etaText(double seconds);

signals:
    void stopRequested();

private:
    QProgressBar *m_bar;
    QLabel *m_title;
    QLabel *m_checked;
    QPushButton *m_stop;
};
