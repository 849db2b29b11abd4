/*
 * Builds the jobs panel and keeps it in step with the store. Changes flow one way: a signal of the
 * store, or a turn of the refresh loop, leads to storeDidChange, which rebuilds the model's rows
 * and the header from the store. User actions go the other way, to the store or through it to the
 * engine, and their result comes back by the same path. The requests and the loop are static
 * coroutines that hold QPointers instead of this, so they can outlast the panel. The loop is
 * started by showEvent and stopped by hideEvent or the destructor.
 */
#include "views/jobs/JobsPanelView.h"

#include "core/Clock.h"
#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/CloudImportControl.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/jobs/JobListModel.h"
#include "views/jobs/JobRowDelegate.h"
#include "views/jobs/NotWrittenSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

JobsPanelView::JobsPanelView(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new JobListModel(store, this)), m_pause(new QToolButton(this)),
      m_parallel(new QCheckBox(this)), m_clear(new QToolButton(this)), m_stack(new QStackedWidget(this)),
      m_list(new QTreeView(this)),
      m_empty(new EmptyStateView(QStringLiteral("list.bullet.rectangle"), QStringLiteral("No jobs"),
                                 QStringLiteral("Imports, AI passes, face scans and duplicate scans show up here."),
                                 this))
{
    setObjectName(QStringLiteral("JobsPanelView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: title, pause, parallel switch, clear.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Jobs"), this);
    TextStyle::apply(title, TextStyle::Font::headline);
    header->addWidget(title);
    header->addStretch(1);
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pause->setAutoRaise(true);
    header->addWidget(m_pause);

    auto *parallelGroup = new QWidget(this);
    parallelGroup->setObjectName(QStringLiteral("parallelGroup"));
    auto *parallelLayout = new QHBoxLayout(parallelGroup);
    parallelLayout->setContentsMargins(0, 0, 0, 0);
    parallelLayout->setSpacing(5);
    auto *parallelLabel = new QLabel(QStringLiteral("Parallel"), parallelGroup);
    TextStyle::apply(parallelLabel, TextStyle::Font::caption);
    parallelLayout->addWidget(parallelLabel);
    // Moves the box from the panel into the group, so that label and box travel together and both
    // show the group's tooltip.
    m_parallel->setParent(parallelGroup);
    m_parallel->setObjectName(QStringLiteral("parallelSwitch"));
    parallelLayout->addWidget(m_parallel);
    parallelGroup->setToolTip(QStringLiteral("Sequential runs one job at a time; Parallel runs up to %1 at once.")
                                  .arg(LibraryStore::parallelJobLimit));
    header->addWidget(parallelGroup);

    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setIcon(SystemSymbol::icon(QStringLiteral("trash")));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear finished jobs from this list"));
    header->addWidget(m_clear);
    layout->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The list, or the empty state.
    m_list->setObjectName(QStringLiteral("jobList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    auto *delegate = new JobRowDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setIndentation(0);
    // Section titles, rows with a bar and rows without one differ in height, so the view must ask
    // the delegate for each row.
    m_list->setUniformRowHeights(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);

    connect(delegate, &JobRowDelegate::actionTriggered, this, &JobsPanelView::rowAction);
    connect(m_model, &JobListModel::reorderRequested, this,
            [this](const QList<qint64> &ids) { sendReorder(QPointer<LibraryStore>(m_store), ids); });
    // New rows start collapsed, and the user cannot open them because expanding is switched off
    // above. Without this, jobs in a new section would stay hidden.
    connect(m_model, &QAbstractItemModel::rowsInserted, m_list, [this] { m_list->expandAll(); });
    connect(m_pause, &QToolButton::clicked, this, [this] { togglePause(QPointer<LibraryStore>(m_store)); });
    connect(m_parallel, &QCheckBox::toggled, this, [this](bool on) {
        // Acts only when the box differs from the store. With a limit of 1 the store counts as
        // sequential, so checking the box calls setParallelJobs(true); with a limit of 2 or more
        // the same value is ignored.
        if (on != (m_store->maxConcurrent() >= 2))
            m_store->setParallelJobs(on); // runs on by itself; it never throws
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_store->clearFinishedJobs(); });

    // One loop can connect them all because these signals share one signature. Each leads to the
    // same full update, so it does not matter which one fires or in what order.
    for (const auto signal : {&LibraryStore::jobsChanged, &LibraryStore::jobsPausedChanged,
                              &LibraryStore::maxConcurrentChanged, &LibraryStore::cloudBatchJobIDsChanged,
                              &LibraryStore::cloudDownloadChanged, &LibraryStore::cloudProcessChanged,
                              &LibraryStore::cloudReconcileChanged, &LibraryStore::faceScanChanged})
        connect(m_store, signal, this, &JobsPanelView::storeDidChange);
    // Fills the list and the header once now, before any signal has arrived.
    storeDidChange();
}

// Tells a running loop to stop; its coroutine may still be waiting and ends when it next checks.
JobsPanelView::~JobsPanelView()
{
    if (m_refresh)
        m_refresh->cancel();
}

// The model is refreshed first, because expanding the rows and asking hasContent both depend on
// its new content. The header reads the store itself.
void JobsPanelView::storeDidChange()
{
    m_model->refresh();
    m_list->expandAll();
    // The cast gives both branches one type, since the two widgets share only a base class.
    m_stack->setCurrentWidget(m_model->hasContent() ? static_cast<QWidget *>(m_list) : m_empty);
    updateHeader();
}

void JobsPanelView::updateHeader()
{
    const bool paused = m_store->jobsPaused();
    const JobListModel::Partition jobs = JobListModel::partition(m_store->jobs(), m_store->cloudBatchJobIDs());
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setIcon(SystemSymbol::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    m_pause->setToolTip(paused ? QStringLiteral("Resume background work") : QStringLiteral("Pause background work"));
    // While paused the button stays enabled even with nothing running, or there would be no way to
    // resume from here. When not paused it needs at least one running job.
    m_pause->setEnabled(paused || !jobs.running.isEmpty());
    // The switch shows the store's value only: setParallelJobs sets it at once.
    const QSignalBlocker quiet(m_parallel);
    m_parallel->setChecked(m_store->maxConcurrent() >= 2);
    m_clear->setEnabled(!jobs.finished.isEmpty());
}

// The two stops for the application's own tasks come first because they need no job id. What
// follows needs one: a row without an id is ignored here. Hold, resume, remove and the remaining
// stop go to the engine.
void JobsPanelView::rowAction(const QModelIndex &index, const QString &action)
{
    if (action == JobListModel::stopImport) {
        cancelApplePhotosImport(*m_store);
        return;
    }
    if (action == JobListModel::stopFaceScan) {
        m_store->stopFaceScan();
        return;
    }
    const QVariant id = index.data(JobListModel::JobIDRole);
    if (!id.isValid())
        return;
    if (action == JobListModel::showNotWritten) {
        showNotWritten(id.toLongLong());
        return;
    }
    runJobRequest(QPointer<LibraryStore>(m_store), id.toLongLong(), action);
}

// Looks the job up by id in the store's present list, and does nothing if it is no longer there.
void JobsPanelView::showNotWritten(qint64 id)
{
    for (const Job &job : m_store->jobs()) {
        if (job.id != id)
            continue;
        // On the main window: the panel may be the content of a popover, which goes as it closes.
        QWidget *host = window();
        if (host->windowType() == Qt::Popup && host->parentWidget())
            host = host->parentWidget()->window();
        auto *sheet = new NotWrittenSheet(job, host);
        // Nothing keeps a pointer to the sheet, so it deletes itself on closing. open() returns at
        // once, without waiting for the user.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return;
    }
}

// The parameters are taken by value so that they live in the coroutine's own frame while it waits.
// A failed request is dropped, and the refresh runs after success and failure alike, so the list
// ends up showing the engine's state.
QCoro::Task<> JobsPanelView::runJobRequest(QPointer<LibraryStore> store, qint64 id, QString action)
{
    if (!store)
        co_return;
    // The job ids are the library's open now: the refresh is of that library only.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    try {
        const EngineClient engine(store->engineBaseURL());
        if (action == JobListModel::hold || action == JobListModel::resume)
            co_await engine.jobAction(id, action);
        else
            co_await engine.cancelJob(id); // Stop and Remove send the same request
    } catch (const std::exception &) {
        // the list shows what the engine made of it
    }
    if (!ticket.superseded())
        co_await store->refreshJobs();
}

// Sends the order the model asked for after a drop. If the engine refuses it, the refresh that
// follows brings back the order the engine holds.
QCoro::Task<> JobsPanelView::sendReorder(QPointer<LibraryStore> store, QList<qint64> ids)
{
    if (!store)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    try {
        const EngineClient engine(store->engineBaseURL());
        co_await engine.reorderJobs(ids);
    } catch (const std::exception &) {
    }
    if (!ticket.superseded())
        co_await store->refreshJobs();
}

QCoro::Task<> JobsPanelView::togglePause(QPointer<LibraryStore> store)
{
    // Asks for the opposite of the state at the time of the click, not of what the button's text
    // says.
    if (store)
        co_await store->setJobsPaused(!store->jobsPaused());
}

void JobsPanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_refresh)
        return;
    // Each loop gets a handle of its own. If the panel is hidden and shown again during a sleep,
    // the old loop wakes to a cancelled handle and ends, while the new one runs on. Cancelling
    // relies on the copies of a handle standing for the same task.
    const TaskHandle handle;
    // Stored before the call, because the coroutine runs at once up to its first wait.
    m_refresh = handle;
    runRefreshLoop(QPointer<JobsPanelView>(this), QPointer<LibraryStore>(m_store), handle);
}

void JobsPanelView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_refresh)
        m_refresh->cancel();
    m_refresh.reset();
}

QCoro::Task<> JobsPanelView::runRefreshLoop(QPointer<JobsPanelView> panel, QPointer<LibraryStore> store,
                                            TaskHandle handle)
{
    if (!store)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    Clock &clock = store->clock();
    // Ends when the panel goes off screen, the panel or the store goes, or the library is left.
    const auto ended = [&] { return handle.isCancelled() || !panel || !store || ticket.superseded(); };
    while (!ended()) {
        co_await store->refreshJobs();
        // The panel or the store may have gone during the wait, so this check must come before the
        // panel is used.
        if (ended())
            co_return;
        panel->storeDidChange(); // the Apple Photos phases' times move on even when nothing else does
        try {
            // The pause begins after the refresh has finished, so refreshes of one loop do not
            // overlap: one that takes 300 ms makes a round of about 1200 ms. If the sleep throws,
            // the loop's condition decides whether to go on.
            co_await clock.sleep(refreshInterval);
        } catch (const std::exception &) {
        }
    }
}

#include "moc_JobsPanelView.cpp"
