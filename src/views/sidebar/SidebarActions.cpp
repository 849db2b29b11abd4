#include "views/sidebar/SidebarActions.h"

#include "store/LibraryStore.h"
#include "views/sidebar/SidebarDropRouter.h"

void SidebarActions::perform(const SidebarDrop &drop, const std::function<void(const QString &, const QString &)> &reorder)
{
    using Action = SidebarDrop::Action;
    switch (drop.action) {
    case Action::refuse:
        return;
    case Action::moveCollection:
        moveCollection(drop.id, drop.parent);
        return;
    case Action::moveAlbum:
        moveAlbum(drop.id, drop.parent);
        return;
    case Action::addCollectionToAlbum:
        addCollectionToAlbum(drop.id, drop.album);
        return;
    case Action::addPhotosToAlbum:
        addToAlbum(drop.photoIDs, drop.album);
        return;
    case Action::reorderSections:
        reorder(drop.draggedSection, drop.targetSection);
        return;
    }
}

void SidebarActions::moveCollection(qint64 id, std::optional<qint64> parent)
{
    if (m_store)
        m_store->moveCollection(id, parent);
}

void SidebarActions::relockCollection(qint64 id)
{
    if (m_store)
        m_store->relockCollection(id);
}

void SidebarActions::moveAlbum(qint64 id, std::optional<qint64> parent)
{
    if (m_store)
        m_store->moveAlbum(id, parent);
}

void SidebarActions::addCollectionToAlbum(qint64 collection, qint64 album)
{
    if (m_store)
        m_store->addCollectionToAlbum(album, collection);
}

void SidebarActions::addToAlbum(QList<qint64> photos, qint64 album)
{
    if (m_store)
        m_store->addToAlbum(album, photos);
}

void SidebarActions::setJobsPaused(bool paused)
{
    if (m_store)
        m_store->setJobsPaused(paused);
}

void SidebarActions::togglePause()
{
    togglePauseTask(m_store);
}

QCoro::Task<> SidebarActions::togglePauseTask(QPointer<LibraryStore> store)
{
    // Read when the task runs: two quick clicks pause and resume.
    if (store)
        co_await store->setJobsPaused(!store->jobsPaused());
}

void SidebarActions::cancelActiveJob()
{
    if (m_store)
        m_store->cancelActiveJob();
}
