#pragma once

#include <QWidget>

class LibraryStore;
class QToolButton;

// The main window's toolbar item (jobs, storage, AI and engine controls). For now a labelled
// placeholder at its place in the toolbar, with the button that opens the jobs panel.
class ToolbarStatusItem : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarStatusItem(LibraryStore *store, QWidget *parent = nullptr);

    QToolButton *jobsButton() const { return m_jobs; }
    // "Jobs", or "Jobs · 3" while work runs.
    static QString jobsTitle(int runningWork);

signals:
    void jobsClicked();

private:
    void updateJobsTitle();

    LibraryStore *m_store;
    QToolButton *m_jobs;
};
