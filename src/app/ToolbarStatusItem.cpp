#include "app/ToolbarStatusItem.h"

#include <QHBoxLayout>
#include <QLabel>

ToolbarStatusItem::ToolbarStatusItem(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("ToolbarStatusItem"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    auto *label = new QLabel(QStringLiteral("Status"), this);
    label->setEnabled(false);
    layout->addWidget(label);
}
