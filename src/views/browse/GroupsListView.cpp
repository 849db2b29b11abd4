#include "views/browse/GroupsListView.h"

#include "store/LibraryStore.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

GroupsListView::GroupsListView(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : PlaceholderView(QStringLiteral("Groups"), parent), m_store(store), m_bindings(std::move(bindings)),
      m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("GroupsListView"));
    m_list->setObjectName(QStringLiteral("groupList"));
    body()->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { open(m_list->row(item)); });
    setItems({});
}

void GroupsListView::setItems(const QList<ImageItem> &items)
{
    m_items = items;
    const QList<PhotoGroup> groups = m_store->groups();
    setDetails(QStringLiteral("%1 group%2, %3 photos. Double-click a group to open it.")
                   .arg(groups.size())
                   .arg(groups.size() == 1 ? "" : "s")
                   .arg(items.size()));
    const QString current = m_list->currentRow() >= 0 ? m_groupIDs.value(m_list->currentRow()) : QString();
    m_list->clear();
    m_groupIDs.clear();
    for (const PhotoGroup &group : groups) {
        m_groupIDs.append(group.id);
        m_list->addItem(group.countLabel() + QStringLiteral(" · ") + group.id);
    }
    const qsizetype keep = m_groupIDs.indexOf(current.isEmpty() ? m_scrollTo.value_or(QString()) : current);
    if (keep >= 0) {
        m_list->setCurrentRow(int(keep));
        m_list->scrollToItem(m_list->item(int(keep)), QAbstractItemView::PositionAtCenter);
    }
}

void GroupsListView::setScrollTo(const std::optional<QString> &groupID)
{
    m_scrollTo = groupID;
    const qsizetype row = groupID ? m_groupIDs.indexOf(*groupID) : -1;
    if (row >= 0) {
        m_list->setCurrentRow(int(row));
        m_list->scrollToItem(m_list->item(int(row)), QAbstractItemView::PositionAtCenter);
    }
}

void GroupsListView::open(int row)
{
    if (row >= 0 && row < m_groupIDs.size() && m_onOpen)
        m_onOpen(m_groupIDs.at(row));
}
