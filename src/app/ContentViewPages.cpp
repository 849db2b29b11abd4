// What the main content switch needs of the window: the lock check and the ways between pages.
#include "app/ContentView.h"

#include "store/LibraryStore.h"

std::optional<PhotoCollection> ContentView::lockedCollection() const
{
    const std::optional<qint64> selected = m_store->selectedCollectionID();
    if (!selected)
        return std::nullopt;
    for (const PhotoCollection &collection : m_store->collections()) {
        if (collection.id != *selected)
            continue;
        if (collection.locked.value_or(false) && !m_store->unlockedCollections().contains(collection.id))
            return collection;
        return std::nullopt;
    }
    return std::nullopt;
}

void ContentView::selectGroup(const QString &groupID)
{
    setOpenGroupID(groupID);
    setCursor(0);
}

void ContentView::backToGroups()
{
    setLastReviewedGroupID(m_openGroupID);
    setOpenGroupID(std::nullopt);
    setCursor(0);
}

void ContentView::showPerson(const Person &person)
{
    setOpenPersonID(person.id);
    setCursor(0);
    loadPersonPhotos(person.id);
}

void ContentView::closePerson()
{
    setOpenPersonID(std::nullopt);
}
