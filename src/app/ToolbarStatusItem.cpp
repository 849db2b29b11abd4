#include "app/ToolbarStatusItem.h"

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
    m_jobs->setIcon(SystemSymbol::icon(QStringLiteral("list.bullet.rectangle")));
    m_jobs->setText(QStringLiteral("Jobs"));
    m_jobs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_jobs->setAutoRaise(true);
    m_jobs->setToolTip(QStringLiteral("Background jobs"));
    connect(m_jobs, &QToolButton::clicked, this, &ToolbarStatusItem::jobsClicked);
    layout->addWidget(m_jobs);
    auto *label = new QLabel(QStringLiteral("Status"), this);
    label->setEnabled(false);
    layout->addWidget(label);
}
