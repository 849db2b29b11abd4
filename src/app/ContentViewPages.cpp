// What the main content switch needs of the window: the lock check and the ways between pages.
#include "app/ContentView.h"

#include "app/PhotoFilters.h"
#include "store/LibraryStore.h"

std::optional<PhotoCollection> ContentView::lockedCollection() const
{
    const std::optional<qint64> selected = m_store->selectedCollectionID();
    if (!selected)
        return std::nullopt;
    for (const PhotoCollection &collection : m_store->collections()) {
        if (collection.id != *selected)
            continue;
        if (m_store->collectionClosed(collection))
            return collection;
        return std::nullopt;
    }
    return std::nullopt;
}

bool ContentView::showsLockPrompt() const
{
    return !m_store->duplicatesActive() && lockedCollection().has_value();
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

void ContentView::jumpToBookmark()
{
    const std::optional<qint64> bookmarked = m_store->bookmarkedPhotoID();
    if (!bookmarked)
        return;
    const PhotoList &images = m_store->images();
    const auto position = [&] {
        const QList<qsizetype> rows = applyFilters(images, filterSettings(m_filter));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (images.facts(rows.at(i)).id == *bookmarked)
                return i;
        }
        return qsizetype(-1);
    };
    qsizetype found = position();
    if (found < 0) {
        setFilter(Filter::all); // its handler puts the cursor at the top; the cursor set below wins
        found = position();
    }
    // Still hidden by another filter, or its page is not loaded: the cursor stays.
    if (found >= 0)
        setCursor(int(found));
}
