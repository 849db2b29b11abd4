#pragma once

#include "store/TaskHandle.h"

#include <QPointer>
#include <QWidget>
#include <QCoroTask>

class EmptyStateView;
class JobListModel;
class LibraryStore;
class QCheckBox;
class QStackedWidget;
class QToolButton;
class QTreeView;

// Where the user watches and steers all background work: the engine's queue and the application's
// own long tasks, in Running, Up next and Finished. It owns no job state; while it is on screen it
// reads the queue every 0.9 seconds.
class JobsPanelView : public QWidget {
    Q_OBJECT
public:
    explicit JobsPanelView(LibraryStore *store, QWidget *parent = nullptr);
    ~JobsPanelView() override;

    JobListModel *model() const { return m_model; }
    QTreeView *list() const { return m_list; }
    // Whether the refresh loop runs (from show to hide).
    bool isRefreshing() const { return m_refresh.has_value(); }

    static constexpr std::chrono::milliseconds refreshInterval{900};

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void storeDidChange();
    void updateHeader();
    void rowAction(const QModelIndex &index, const QString &action);
    // Opens the list of the photos a finished export or backup did not write.
    void showNotWritten(qint64 id);

    // Each action runs in a task of its own; the panel may be gone by the time it ends.
    static QCoro::Task<> runJobRequest(QPointer<LibraryStore> store, qint64 id, QString action);
    static QCoro::Task<> sendReorder(QPointer<LibraryStore> store, QList<qint64> ids);
    static QCoro::Task<> togglePause(QPointer<LibraryStore> store);
    static QCoro::Task<> runRefreshLoop(QPointer<JobsPanelView> panel, QPointer<LibraryStore> store, TaskHandle handle);

    LibraryStore *m_store;
    JobListModel *m_model;
    QToolButton *m_pause;
    QCheckBox *m_parallel;
    QToolButton *m_clear;
    QStackedWidget *m_stack;
    QTreeView *m_list;
    EmptyStateView *m_empty;
    std::optional<TaskHandle> m_refresh;
};
