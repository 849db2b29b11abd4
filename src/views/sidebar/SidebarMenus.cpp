/*
 * Builds the context menus of collections, albums and smart collections. Each call creates a new
 * menu from the store's state at that moment, so titles, move targets and enabled entries are a
 * snapshot that does not follow later changes. The entries do little themselves: they set one of
 * the view's dialog triggers or call the view, its SidebarActions or the store. Handlers hold ids
 * or copies of the record, so they do not depend on the caller's object, but they hold the view
 * and store as plain pointers, which must still be valid when an entry is chosen.
 */
#include "views/sidebar/SidebarMenus.h"

#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/sidebar/MoveTargets.h"
#include "views/sidebar/SidebarActions.h"
#include "views/sidebar/SidebarView.h"

#include <QMenu>

namespace SidebarMenus {

namespace {

const QString moveSymbol = QStringLiteral("arrow.up.and.down.and.arrow.left.and.right");

// The action is moved into the connected lambda because it runs long after this call returned.
// With the menu as the connection's context, the handler goes away together with the menu.
QAction *addItem(QMenu *menu, const QString &title, const QString &symbol, std::function<void()> action, bool enabled = true)
{
    QAction *item = menu->addAction(SystemSymbol::icon(symbol), title);
    item->setEnabled(enabled);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

// A destructive item: drawn in the destructive colour.
QAction *addDestructiveItem(QMenu *menu, const QString &title, const QString &symbol, std::function<void()> action)
{
    // Uses a pixmap in a fixed colour where addItem() takes the plain symbol icon. Only the icon
    // is coloured here; the title gets no colour from this function, just the property as a mark
    // on the action.
    QAction *item = menu->addAction(QIcon(SystemSymbol::pixmap(symbol, 16, SystemColor::red())), title);
    item->setProperty("destructive", true);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

// "Top Level" when the item is not at the top already, a divider when candidates follow, then one
// entry per candidate, titled with its name as it stands.
template <class Item>
void fillMoveMenu(QMenu *submenu, const Item &item, const QList<Item> &targets, std::function<void(std::optional<qint64>)> move)
{
    // A parentId of 0 means the item is at the top level. An item under parent 4 with two
    // candidates gets "Top Level", a divider and two entries; one with parentId 0 gets just the
    // two entries.
    if (item.parentId != 0) {
        // The callback is told "top level" by an empty optional, not by the 0 that records use for
        // it.
        addItem(submenu, QStringLiteral("Top Level"), {}, [move] { move(std::nullopt); });
        if (!targets.isEmpty())
            submenu->addSeparator();
    }
    for (const Item &target : targets) {
        QAction *entry = submenu->addAction(target.name);
        // The id is copied because target refers into a list that may be gone when the entry is
        // chosen. The callback is copied too, since several entries share it.
        const qint64 id = target.id;
        QObject::connect(entry, &QAction::triggered, submenu, [move, id] { move(id); });
    }
}

} // namespace

QMenu *collectionContextMenu(SidebarView &sidebar, const PhotoCollection &collection, QWidget *parent)
{
    LibraryStore &store = *sidebar.store();
    // Read once and used for the entries that must wait for a running job: adding photos or a
    // sub-collection from a folder, locking and removing protection.
    const bool jobActive = store.activeJob().has_value();
    auto *menu = new QMenu(parent);
    // The menu deletes itself after closing, so the caller shows it and must not use the pointer
    // afterwards.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const qint64 id = collection.id;
    SidebarView *view = &sidebar;

    // This entry and the next open the same folder chooser. The flag alone separates adding photos
    // here (true) from adding a sub-collection (false).
    addItem(menu, QStringLiteral("Add Photos Here\u2026"), QStringLiteral("photo.badge.plus"),
            [view, id] { view->chooseFolderForCollection(id, true); }, !jobActive);
    addItem(menu, QStringLiteral("Add Sub-collection\u2026"), QStringLiteral("folder.badge.plus"),
            [view, id] { view->chooseFolderForCollection(id, false); }, !jobActive);
    addItem(menu, QStringLiteral("New Sub-collection\u2026"), QStringLiteral("plus.rectangle.on.folder"),
            [view, id] { view->beginNewCollection(id); });
    menu->addSeparator();

    const QList<PhotoCollection> targets = MoveTargets::collectionMoveTargets(store.collections(), collection);
    QMenu *move = menu->addMenu(SystemSymbol::icon(moveSymbol), QStringLiteral("Move to"));
    // Greyed out only when the submenu would be empty. A collection with parentId 4 and no targets
    // keeps it enabled, because "Top Level" is still on offer.
    move->menuAction()->setEnabled(!(targets.isEmpty() && collection.parentId == 0));
    fillMoveMenu<PhotoCollection>(move, collection, targets,
                                  [view, id](std::optional<qint64> parent) { view->actions().moveCollection(id, parent); });
    menu->addSeparator();

    // Needs a vision model: with an empty model name the entry is disabled. The running job plays
    // no part in this.
    addItem(menu, QStringLiteral("Run AI on This Collection"), QStringLiteral("sparkles"),
            [view, collection] { view->runAI(SidebarView::AIThemeTarget{collection}); }, !sidebar.visionModel().isEmpty());
    LibraryStore *scanner = &store;
    // Depends on the face scan alone, so it stays enabled during other jobs. The id is wrapped in
    // an optional for startFaceScan(), which also accepts a smart collection, as the last menu
    // shows.
    addItem(menu, QStringLiteral("Scan Faces in This Collection"), QStringLiteral("person.fill.viewfinder"),
            [scanner, id] { scanner->startFaceScan(std::optional<qint64>(id)); }, !store.isFaceScanRunning());
    addItem(menu, QStringLiteral("Find Duplicates in This Collection"), QStringLiteral("square.on.square"),
            [view, collection] { view->findDuplicatesInCollection(collection); });
    menu->addSeparator();

    using Mode = SidebarView::LockTarget::Mode;
    // Makes the handler for one lock mode. Everything is captured by value because the returned
    // lambda runs after this function has ended, when references to its locals would dangle.
    const auto lockItem = [view, collection](Mode mode) {
        return [view, collection, mode] { view->setLockTarget(SidebarView::LockTarget{collection, mode}); };
    };
    // A missing locked value counts as not locked and leads to "Lock". A locked collection is then
    // split by whether its id is among the store's unlocked ones: if so it can be locked again or
    // lose its protection, otherwise it can only be unlocked.
    if (collection.locked.value_or(false)) {
        if (store.unlockedCollections().contains(id)) {
            // Acts at once through SidebarActions, whereas the other three lock entries set the
            // lock target.
            addItem(menu, QStringLiteral("Re-lock"), QStringLiteral("lock.fill"), [view, id] { view->actions().relockCollection(id); });
            addItem(menu, QStringLiteral("Remove Protection\u2026"), QStringLiteral("lock.slash"), lockItem(Mode::remove),
                    !jobActive);
        } else {
            addItem(menu, QStringLiteral("Unlock\u2026"), QStringLiteral("lock.open"), lockItem(Mode::unlock));
        }
    } else {
        addItem(menu, QStringLiteral("Lock\u2026"), QStringLiteral("lock"), lockItem(Mode::lock), !jobActive);
    }
    menu->addSeparator();

    addItem(menu, QStringLiteral("Export Backup\u2026"), QStringLiteral("externaldrive.badge.timemachine"), [view, collection] {
        // The scope carries only the collection's id; the name goes along separately.
        BackupTarget target;
        target.name = collection.name;
        target.scope = BackupScope::ofCollection(collection.id);
        view->setBackupTarget(target);
    });
    menu->addSeparator();

    addItem(menu, QStringLiteral("Rename\u2026"), QStringLiteral("pencil"), [view, collection] {
        // The draft has to be set first: setting the collection to rename opens the prompt, which
        // could otherwise start with the text of an earlier rename.
        view->setRenameDraft(collection.name);
        view->setCollectionToRename(collection);
    });
    // Never disabled, also during an import: its confirmation is the only question.
    addDestructiveItem(menu, QStringLiteral("Delete Collection\u2026"), QStringLiteral("trash"),
                       [view, collection] { view->setCollectionToDelete(collection); });
    return menu;
}

// Same pattern as the collection menu, but the active job is not consulted: apart from "Move to",
// the entries are always enabled.
QMenu *albumContextMenu(SidebarView &sidebar, const Album &album, QWidget *parent)
{
    LibraryStore &store = *sidebar.store();
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const qint64 id = album.id;
    SidebarView *view = &sidebar;

    addItem(menu, QStringLiteral("New Sub-album\u2026"), QStringLiteral("rectangle.stack.badge.plus"),
            [view, id] { view->beginNewAlbum(id); });
    const QList<Album> targets = MoveTargets::albumMoveTargets(store.albums(), album);
    QMenu *move = menu->addMenu(SystemSymbol::icon(moveSymbol), QStringLiteral("Move to"));
    // Same rule as for collections: disabled only for an album with parentId 0 and no targets.
    move->menuAction()->setEnabled(!(targets.isEmpty() && album.parentId == 0));
    fillMoveMenu<Album>(move, album, targets,
                        [view, id](std::optional<qint64> parent) { view->actions().moveAlbum(id, parent); });
    menu->addSeparator();

    addItem(menu, QStringLiteral("Publish to Web\u2026"), QStringLiteral("globe"), [view, album] { view->setAlbumToPublish(album); });
    addItem(menu, QStringLiteral("Export Backup\u2026"), QStringLiteral("externaldrive.badge.timemachine"),
            [view, album] { view->backUpAlbum(album); });
    addItem(menu, QStringLiteral("Rename\u2026"), QStringLiteral("pencil"), [view, album] {
        // Draft before trigger, as in the collection menu. Albums have a draft of their own, so
        // the two renames do not overwrite each other's text.
        view->setAlbumRenameDraft(album.name);
        view->setAlbumToRename(album);
    });
    addDestructiveItem(menu, QStringLiteral("Delete Album\u2026"), QStringLiteral("trash"),
                       [view, album] { view->setAlbumToDelete(album); });
    return menu;
}

// The shortest of the three menus: it has no "Move to" and no lock entries. The handlers copy the
// whole record because the calls they make take the smart collection itself, not its id.
QMenu *smartCollectionContextMenu(SidebarView &sidebar, const SmartCollection &smart, QWidget *parent)
{
    LibraryStore &store = *sidebar.store();
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    SidebarView *view = &sidebar;

    addItem(menu, QStringLiteral("Rename\u2026"), QStringLiteral("pencil"), [view, smart] {
        // Again the draft goes before the trigger that opens the prompt.
        view->setSmartRenameDraft(smart.name);
        view->setSmartToRename(smart);
    });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Run AI on This Collection"), QStringLiteral("sparkles"),
            [view, smart] { view->runAI(SidebarView::AIThemeTarget{smart}); }, !sidebar.visionModel().isEmpty());
    LibraryStore *scanner = &store;
    // Hands over the smart collection itself, where the collection menu passes an id. The entry is
    // disabled under the same condition, a face scan already running.
    addItem(menu, QStringLiteral("Scan Faces in This Collection"), QStringLiteral("person.fill.viewfinder"),
            [scanner, smart] { scanner->startFaceScan(smart); }, !store.isFaceScanRunning());
    addItem(menu, QStringLiteral("Export\u2026"), QStringLiteral("square.and.arrow.up"), [view, smart] { view->setSmartToExport(smart); });
    addItem(menu, QStringLiteral("Export Backup\u2026"), QStringLiteral("externaldrive.badge.timemachine"),
            [view, smart] { view->backUpSmartCollection(smart); });
    addItem(menu, QStringLiteral("Publish to Web\u2026"), QStringLiteral("globe"), [view, smart] { view->setSmartToPublish(smart); });
    menu->addSeparator();
    // Calls the view's delete method directly, while the collection and album menus set a trigger
    // that opens a confirmation. SidebarDialogs has no delete dialog for smart collections.
    addDestructiveItem(menu, QStringLiteral("Delete Smart Collection"), QStringLiteral("trash"),
                       [view, smart] { view->deleteSmartCollection(smart); });
    return menu;
}

} // namespace SidebarMenus
