#pragma once

#include <QWidget>

class LibraryStore;
class QLabel;
class QProgressBar;
class QPushButton;

// What the people screen shows while a face scan runs: the engine job's or the on-device scan's
// progress (or an indeterminate bar before either is known), what the scan does, and "Stop".
class FaceScanPanel : public QWidget {
    Q_OBJECT
public:
    explicit FaceScanPanel(LibraryStore *store, QWidget *parent = nullptr);

    QProgressBar *progressBar() const { return m_bar; }
    QString progressText() const;
    QString explanation() const;
    QPushButton *stopButton() const { return m_stop; }

private:
    void update();

    LibraryStore *m_store;
    QProgressBar *m_bar;
    QLabel *m_progress;
    QLabel *m_explanation;
    QPushButton *m_stop;
};
