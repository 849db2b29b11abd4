#pragma once

#include <QPointer>
#include <QWidget>

class ContentView;
class LibraryStore;
class Popover;
class QToolButton;
class StoragePanel;

// The main window's toolbar item: the jobs button, whose popover holds the jobs panel while the
// window's showJobs is on, followed by the storage, engine and AI controls.
class ToolbarStatusItem : public QWidget {
    Q_OBJECT
public:
    ToolbarStatusItem(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    QToolButton *jobsButton() const { return m_jobs; }
    StoragePanel *storagePanel() const { return m_storage; }
    // The jobs popover while it is open, else null.
    Popover *jobsPopover() const;
    // "Jobs", or "Jobs · 3" while work runs.
    static QString jobsTitle(int runningWork);

    static constexpr QSize jobsPopoverSize{400, 440};

private:
    void updateJobsTitle();
    void showJobsDidChange();

    LibraryStore *m_store;
    ContentView *m_content;
    QToolButton *m_jobs;
    QPointer<Popover> m_jobsPopover;
    StoragePanel *m_storage = nullptr;
};
