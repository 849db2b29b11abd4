/*
 * Switches one stacked area between a notice and the card list, depending on whether the store has
 * groups when setItems runs. The groups come from the store and not from the photos passed in, so
 * the store must be up to date before that call. The remaining setters hand their values on to the
 * cards.
 */
#include "views/browse/GroupsListView.h"

#include "store/LibraryStore.h"
#include "views/browse/GroupCardList.h"
#include "views/common/EmptyStateView.h"

#include <QStackedLayout>

GroupsListView::GroupsListView(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : QWidget(parent), m_store(store), m_stack(new QStackedLayout(this)),
      m_empty(new EmptyStateView(QStringLiteral("square.stack.3d.up.slash"), QStringLiteral("No groups"),
                                 QStringLiteral("Near-identical photos are grouped here. None were found in this view."), this)),
      m_cards(new GroupCardList(store, std::move(bindings), this))
{
    setObjectName(QStringLiteral("GroupsListView"));
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_cards);
    setFocusProxy(m_cards);
    // Settles the page and the focus proxy from the store's groups before an owner passes photos.
    setItems({});
}

void GroupsListView::setItems(const PhotoRowList &items)
{
    m_items = items;
    const QList<PhotoGroup> groups = m_store->groups();
    // Without groups only the empty state shows, and no key reaches the culling map.
    m_cards->setContent(groups, m_store->groupIndex(), items);
    m_stack->setCurrentWidget(groups.isEmpty() ? static_cast<QWidget *>(m_empty) : m_cards);
    // With no proxy, focus given to this view stays here instead of going to the hidden cards.
    setFocusProxy(groups.isEmpty() ? nullptr : m_cards);
}

void GroupsListView::setScrollTo(const std::optional<QString> &groupID)
{
    m_scrollTo = groupID;
    m_cards->setScrollTo(groupID);
}

void GroupsListView::setTileSize(double points)
{
    m_cards->setTileSize(points);
}

double GroupsListView::tileSize() const
{
    return m_cards->tileSize();
}

void GroupsListView::setOnPreview(std::function<void()> onPreview)
{
    m_cards->setOnPreview(std::move(onPreview));
}

void GroupsListView::setOnOpen(std::function<void(const QString &)> onOpen)
{
    // The wrapper is installed even for an empty onOpen, hence the test inside it.
    m_cards->setOnOpen([onOpen = std::move(onOpen)](const PhotoGroup &group) {
        if (onOpen)
            onOpen(group.id);
    });
}

bool GroupsListView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

#include "moc_GroupsListView.cpp"
