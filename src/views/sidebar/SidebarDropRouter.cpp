/*
 * Turns the row under the pointer and the drag's mime data into a SidebarDrop value, without
 * calling the store. Each branch starts from a default drop, whose action is refuse, and fills in
 * the action and its ids only after a record was decoded and passed the checks. A payload the row
 * does not take therefore comes out as a refusal with no extra code. The subtree checks pass the
 * router's lists to MoveTargets.
 */
#include "views/sidebar/SidebarDropRouter.h"

#include "views/common/DragPayload.h"
#include "views/sidebar/MoveTargets.h"

// Both lists are kept as references, not copied: they must outlive the router, so never pass a
// temporary. route() sees their content as it is at the time of the call.
SidebarDropRouter::SidebarDropRouter(const QList<PhotoCollection> &collections, const QList<Album> &albums)
    : m_collections(collections), m_albums(albums)
{
}

namespace {

SidebarDrop refused()
{
    return {};
}

} // namespace

SidebarDrop SidebarDropRouter::route(const SidebarDropTarget &target, const QMimeData *data) const
{
    using Kind = SidebarDropTarget::Kind;
    using Action = SidebarDrop::Action;
    // Tested first because the album branch calls hasFormat() on the pointer.
    if (!data)
        return refused();
    SidebarDrop drop;
    switch (target.kind) {
    case Kind::allPhotos:
        if (const auto dragged = DragPayload::first<DraggedCollection>(data)) {
            // Also when it is at the top level already: the engine receives the move.
            drop.action = Action::moveCollection;
            // parent stays unset, which is how a move to the top level is expressed.
            drop.id = dragged->id;
        }
        return drop;
    case Kind::sectionHeader:
        if (const auto dragged = DragPayload::first<DraggedSection>(data)) {
            // A section dropped on its own header has nothing to reorder.
            if (dragged->id == target.section)
                return refused();
            drop.action = Action::reorderSections;
            drop.draggedSection = dragged->id;
            drop.targetSection = target.section;
        }
        return drop;
    case Kind::collection:
        if (const auto dragged = DragPayload::first<DraggedCollection>(data)) {
            // Keeps the tree free of cycles. With 1 above 2 above 3, dragging 1 onto 3 is refused
            // because 3 lies below 1. Dragging 3 onto 1 is accepted and becomes a move with parent
            // 1.
            if (dragged->id == target.id || MoveTargets::collectionDescendantIDs(m_collections, dragged->id).contains(target.id))
                return refused();
            drop.action = Action::moveCollection;
            drop.id = dragged->id;
            drop.parent = target.id;
        }
        return drop;
    case Kind::album:
        // The three kinds an album row takes; a drag carries one of them.
        if (data->hasFormat(DraggedAlbum::mimeType())) {
            // The announced format picks the branch before decoding, so an album drag that yields
            // no record is refused here and is not tried as a collection or as photos.
            const auto dragged = DragPayload::first<DraggedAlbum>(data);
            if (!dragged || dragged->id == target.id || MoveTargets::albumDescendantIDs(m_albums, dragged->id).contains(target.id))
                return refused();
            drop.action = Action::moveAlbum;
            drop.id = dragged->id;
            drop.parent = target.id;
            return drop;
        }
        if (data->hasFormat(DraggedCollection::mimeType())) {
            const auto dragged = DragPayload::first<DraggedCollection>(data);
            if (!dragged)
                return refused();
            // No subtree check is needed: the collection is added to an album, not moved within
            // its own tree. The row's id therefore goes into album, and parent stays unset.
            drop.action = Action::addCollectionToAlbum;
            drop.id = dragged->id;
            drop.album = target.id;
            return drop;
        }
        if (const auto dragged = DragPayload::first<DraggedPhotos>(data)) {
            // An empty list would otherwise be accepted as a drop that adds nothing.
            if (dragged->ids.isEmpty())
                return refused();
            drop.action = Action::addPhotosToAlbum;
            drop.photoIDs = dragged->ids;
            drop.album = target.id;
        }
        return drop;
    case Kind::other:
        break;
    }
    return refused();
}
