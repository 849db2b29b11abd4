/*
 * Offers the sort orders as an exclusive, checkable menu on a tool button. A choice is written to
 * the store, and the store's change signal brings the check mark back through showOrder, so the
 * mark follows the store even when the order changes elsewhere.
 */
#include "app/SortMenu.h"

#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"

#include <QActionGroup>
#include <QMenu>

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The title is what the user sees; the key is what the store is given.
const QList<SortMenu::Option> &SortMenu::options()
{
    static const QList<Option> list = {
        {"Name", "name"},
        {"Date (newest first)", "date"},
        {"Date (oldest first)", "date_asc"},
        {"AI rating", "stars"},
        {"Sharpness", "sharpness"},
    };
    return list;
}

SortMenu::SortMenu(LibraryStore *store, QWidget *parent)
    : QToolButton(parent), m_store(store), m_choices(new QActionGroup(this))
{
    setObjectName(QStringLiteral("sortMenu"));
    setText(QStringLiteral("Sort"));
    setIcon(SystemSymbol::icon(QStringLiteral("arrow.up.arrow.down")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Sort the photos by name, capture date, AI rating, or sharpness"));
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *menu = new QMenu(this);
    menu->addSection(QStringLiteral("Sort by"));
    m_choices->setExclusive(true);
    for (const Option &option : options()) {
        QAction *action = menu->addAction(QString::fromUtf8(option.title));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(option.key));
        m_choices->addAction(action);
    }
    setMenu(menu);
    // triggered comes from the user's choice and not from setChecked, so showOrder can't write
    // back to the store.
    connect(m_choices, &QActionGroup::triggered, this, [this](QAction *action) {
        // The store does nothing for the order already in use.
        m_store->setSortOrder(action->data().toString());
    });
    connect(store, &LibraryStore::sortOrderChanged, this, &SortMenu::showOrder);
    showOrder();
}

void SortMenu::showOrder()
{
    // The whole key has to match: "date_asc" checks the oldest-first entry and not "date". An
    // order outside the list leaves no entry checked.
    for (QAction *action : m_choices->actions())
        action->setChecked(action->data().toString() == m_store->sortOrder());
}

#include "moc_SortMenu.cpp"
