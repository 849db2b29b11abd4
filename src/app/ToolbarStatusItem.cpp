#include "app/ToolbarStatusItem.h"

#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ToolbarStatusItem::ToolbarStatusItem(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_jobs(new QToolButton(this))
{
    setObjectName(QStringLiteral("ToolbarStatusItem"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    m_jobs->setObjectName(QStringLiteral("jobsButton"));
    m_jobs->setIcon(SystemSymbol::icon(QStringLiteral("gearshape.2")));
    m_jobs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_jobs->setAutoRaise(true);
    m_jobs->setToolTip(QStringLiteral("Background jobs"));
    connect(m_jobs, &QToolButton::clicked, this, &ToolbarStatusItem::jobsClicked);
    layout->addWidget(m_jobs);
    for (auto changed : {&LibraryStore::jobsChanged, &LibraryStore::cloudBatchJobIDsChanged, &LibraryStore::cloudDownloadChanged,
                         &LibraryStore::cloudProcessChanged, &LibraryStore::faceScanChanged,
                         &LibraryStore::cloudReconcileChanged})
        connect(store, changed, this, &ToolbarStatusItem::updateJobsTitle);
    updateJobsTitle();
    auto *label = new QLabel(QStringLiteral("Status"), this);
    label->setEnabled(false);
    layout->addWidget(label);
}

QString ToolbarStatusItem::jobsTitle(int runningWork)
{
    return runningWork < 1 ? QStringLiteral("Jobs") : QStringLiteral("Jobs \u00B7 %1").arg(runningWork);
}

void ToolbarStatusItem::updateJobsTitle()
{
    m_jobs->setText(jobsTitle(m_store->runningWorkCount()));
}
