#pragma once

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class QMimeData;

// What a drop on the sidebar does: nothing (refused) or exactly one store call. Decided from the
// row under the pointer, the record kinds that row accepts and the first record of the drag; the
// answer comes at once, the call runs afterwards.
struct SidebarDrop {
    enum class Action {
        refuse,
        moveCollection,        // id under parent (none: top level)
        moveAlbum,             // id under parent
        addCollectionToAlbum,  // collection id into album
        addPhotosToAlbum,      // photo ids into album
        reorderSections,       // dragged section in front of target
    };
    Action action = Action::refuse;
    qint64 id = 0;
    std::optional<qint64> parent;
    qint64 album = 0;
    QList<qint64> photoIDs;
    QString draggedSection;
    QString targetSection;

    bool accepted() const { return action != Action::refuse; }
    friend bool operator==(const SidebarDrop &, const SidebarDrop &) = default;
};

// The row a drop lands on.
struct SidebarDropTarget {
    enum class Kind { allPhotos, sectionHeader, collection, album, other };
    Kind kind = Kind::other;
    qint64 id = 0;     // collection or album
    QString section;   // section header
};

class SidebarDropRouter {
public:
    // The lists give the rows' subtrees (a collection or album never goes below itself).
    SidebarDropRouter(const QList<PhotoCollection> &collections, const QList<Album> &albums);

    SidebarDrop route(const SidebarDropTarget &target, const QMimeData *data) const;

private:
    const QList<PhotoCollection> &m_collections;
    const QList<Album> &m_albums;
};

Q_DECLARE_METATYPE(SidebarDrop)
Q_DECLARE_METATYPE(SidebarDropTarget)
