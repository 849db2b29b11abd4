/*
 * Shows a jobs button with the count of running work, next to the storage panel. The content
 * view's showJobs flag decides whether the popover is open: a click only flips the flag, and
 * showJobsDidChange opens or hides the popover to match. When the popover closes by itself, the
 * flag is set back to false, so the two stay in step.
 */
#include "app/ToolbarStatusItem.h"

#include "app/ContentView.h"
#include "app/StoragePanel.h"
#include "store/LibraryStore.h"
#include "views/common/Popover.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/jobs/JobsPanelView.h"

#include <QHBoxLayout>
#include <QToolButton>

ToolbarStatusItem::ToolbarStatusItem(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_jobs(new QToolButton(this))
{
    setObjectName(QStringLiteral("ToolbarStatusItem"));
    TextStyle::apply(this, TextStyle::Font::callout);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(18);
    m_jobs->setObjectName(QStringLiteral("jobsButton"));
    m_jobs->setIcon(SystemSymbol::icon(QStringLiteral("gearshape.2")));
    m_jobs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_jobs->setAutoRaise(true);
    m_jobs->setToolTip(QStringLiteral("Background jobs"));
    TextStyle::makeSecondary(m_jobs);
    connect(m_jobs, &QToolButton::clicked, this, [this] { m_content->setShowJobs(!m_content->showJobs()); });
    row->addWidget(m_jobs);
    m_storage = new StoragePanel(store, content, this);
    row->addWidget(m_storage);
    // Running work comes from several sources, so each of these signals makes updateJobsTitle ask
    // the store for the whole count again.
    for (auto changed : {&LibraryStore::jobsChanged, &LibraryStore::cloudBatchJobIDsChanged, &LibraryStore::cloudDownloadChanged,
                         &LibraryStore::cloudProcessChanged, &LibraryStore::faceScanChanged,
                         &LibraryStore::cloudReconcileChanged})
        connect(store, changed, this, &ToolbarStatusItem::updateJobsTitle);
    connect(content, &ContentView::showJobsChanged, this, &ToolbarStatusItem::showJobsDidChange);
    // Gives the button its first text, before any store signal has arrived.
    updateJobsTitle();
}

Popover *ToolbarStatusItem::jobsPopover() const
{
    return m_jobsPopover;
}

QString ToolbarStatusItem::jobsTitle(int runningWork)
{
    // A count of 0 gives "Jobs" and 3 gives "Jobs · 3".
    return runningWork < 1 ? QStringLiteral("Jobs") : QStringLiteral("Jobs \u00B7 %1").arg(runningWork);
}

void ToolbarStatusItem::updateJobsTitle()
{
    m_jobs->setText(jobsTitle(m_store->runningWorkCount()));
}

void ToolbarStatusItem::showJobsDidChange()
{
    if (!m_content->showJobs()) {
        // Only hides the popover; clearing the pointer and deleting it are left to the closed
        // handler below.
        if (m_jobsPopover)
            m_jobsPopover->hide();
        return;
    }
    // A popover that is already open is kept, so a repeated signal does not stack a second one.
    if (m_jobsPopover)
        return;
    auto *popover = new Popover(m_content->window());
    popover->setObjectName(QStringLiteral("jobsPopover"));
    popover->setContent(new JobsPanelView(m_store));
    popover->setFixedSize(jobsPopoverSize);
    m_jobsPopover = popover;
    // Dismissing the popover (a click elsewhere, Escape) writes false back.
    connect(popover, &Popover::closed, this, [this, popover] {
        // The pointer is cleared before the flag changes, so the showJobsDidChange that follows
        // finds nothing left to hide. The comparison protects a newer popover that may have taken
        // its place.
        if (m_jobsPopover == popover)
            m_jobsPopover.clear();
        // Deletion waits for the event loop because this runs inside the popover's own signal.
        popover->deleteLater();
        m_content->setShowJobs(false);
    });
    popover->showAnchored(m_jobs);
}

#include "moc_ToolbarStatusItem.cpp"
