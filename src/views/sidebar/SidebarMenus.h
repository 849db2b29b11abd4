#pragma once

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"

class QMenu;
class QWidget;
class SidebarView;

// The context menus of the sidebar's rows, built from the store's values at the moment they open.
// Items either call the store or set the sidebar's state, which opens a prompt or a sheet.
namespace SidebarMenus {

QMenu *collectionContextMenu(SidebarView &sidebar, const PhotoCollection &collection, QWidget *parent);
QMenu *albumContextMenu(SidebarView &sidebar, const Album &album, QWidget *parent);
QMenu *smartCollectionContextMenu(SidebarView &sidebar, const SmartCollection &smart, QWidget *parent);

} // namespace SidebarMenus
