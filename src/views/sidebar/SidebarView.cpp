#include "views/sidebar/SidebarView.h"

#include <QLabel>
#include <QVBoxLayout>

SidebarView::SidebarView(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("SidebarView"));
    setMinimumWidth(200);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Sidebar"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
}
