// The sidebar as the user meets it, over a fake engine: the selection both ways, clicks on smart
// rows and buttons, the context menus and their enabled states, drops as the window system delivers
// them, spring-loading, section reordering, the info popovers, and what survives a refresh.

#include "SidebarRig.h"

#include "views/common/DragPayload.h"
#include "views/common/Popover.h"
#include "views/sidebar/SidebarDelegate.h"
#include "views/sidebar/SidebarJobsFooter.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QHelpEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

using testing::namedAlbum;
using testing::namedCollection;
using testing::namedSmart;
using testing::SidebarRig;
using namespace std::chrono_literals;

namespace {

// The menu's entries as "title" or "title (disabled)", separators as "-".
QStringList entries(const QMenu *menu)
{
    // The list keeps the menu's order, so comparing it checks titles, separators, order and
    // enabled states in one go. A disabled "Lock…" entry reads as "Lock… (disabled)".
    QStringList list;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            list.append(QStringLiteral("-"));
        else
            list.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    }
    return list;
}

QMenu *submenu(const QMenu *menu, const QString &title)
{
    // The first exact title match wins. A matching entry that has no submenu also gives nullptr,
    // so a null result does not tell the two cases apart.
    for (const QAction *action : menu->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

QAction *entry(const QMenu *menu, const QString &title)
{
    // Titles must match to the character, including the ellipsis U+2026. Several callers use the
    // result without a null check, so change those titles together with the menu.
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Drops the data on a row as the window system would.
void dropOn(SidebarRig &rig, const QModelIndex &index, QMimeData *data, Qt::DropAction action = Qt::MoveAction)
{
    // The row has to be inside the viewport before its centre is taken. Scrolling afterwards would
    // leave the point on another row.
    rig.list().scrollTo(index);
    const QPoint at = rig.centre(index);
    // Enter, move and drop are sent in the order Qt delivers them, because a view decides on
    // acceptance during enter and move. They go to the viewport, which is the widget that receives
    // drag events in a scroll area. The events do not own the data; it must outlive the calls and
    // stays with the caller.
    QDragEnterEvent enter(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.list().viewport(), &enter);
    QDragMoveEvent move(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.list().viewport(), &move);
    QDropEvent drop(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.list().viewport(), &drop);
}

// This leaves the drag pending over the row, as when the user holds still. There is no scrolling
// here, so the row must already be in view. Follow with leave() to end the drag.
void hover(SidebarRig &rig, const QModelIndex &index, QMimeData *data)
{
    QDragEnterEvent enter(rig.centre(index), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.list().viewport(), &enter);
    QDragMoveEvent move(rig.centre(index), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.list().viewport(), &move);
}

void leave(SidebarRig &rig)
{
    // Enter and leave must pair up: this is what tells the list that the pointer has gone and a
    // waiting row should no longer open.
    QDragLeaveEvent left;
    QCoreApplication::sendEvent(rig.list().viewport(), &left);
}

// Raw bytes let the tests send payloads that the typed DragPayload helpers would not produce, such
// as an id given as a string. The caller owns the result.
QMimeData *payload(const QString &type, const QByteArray &json)
{
    auto *data = new QMimeData;
    data->setData(type, json);
    return data;
}

// The id is fixed at 1, which footerButtonsCallTheQueue() relies on in its cancel path. An eta of
// 0 stands for no estimate, and an empty label leaves the wording to the kind.
Job activeJob(const QString &kind, qint64 done, qint64 total, double eta, const QString &label = {})
{
    Job job;
    job.id = 1;
    job.kind = kind;
    job.label = label;
    job.state = QStringLiteral("running");
    job.done = done;
    job.total = total;
    job.etaSeconds = eta;
    return job;
}

} // namespace

// Each test builds its own SidebarRig, so no state carries over between tests. Changes made
// through the store are checked at once, since the view follows them directly; whatever passes
// through the engine is asynchronous and has to be awaited with testing::eventually().
class SidebarViewTest : public QObject {
    Q_OBJECT

private slots:
    void stateStartsAsDocumented()
    {
        SidebarRig rig;
        SidebarView &v = *rig.view;
        QVERIFY(!v.pendingImport() && !v.collectionToDelete() && !v.collectionToRename() && !v.albumToRename());
        QVERIFY(!v.creatingCollection() && !v.creatingAlbum() && !v.lockTarget() && !v.aiThemeTarget() && !v.backupTarget());
        // The duplicates rows are tracked the other way round from the other two trees: the set
        // holds the closed ones, so an empty set means open there and closed for collections and
        // albums.
        QVERIFY(v.expandedCollections().isEmpty() && v.expandedAlbums().isEmpty() && v.collapsedDupes().isEmpty());
        QVERIFY(!v.infoSection());
        QCOMPARE(v.visionModel(), QStringLiteral("qwen2.5vl:7b"));
        // The raw order reads back as the full default although the key is absent from the
        // defaults store, as the next check shows.
        QCOMPARE(v.sectionOrderRaw(), QStringLiteral("collections,albums,smart,dupes,clouds"));
        QVERIFY(!rig.fixture.defaults->contains("sidebarSectionOrder")); // registered, not written
    }

    void aiThemeIdentities()
    {
        // Both targets have id 12. The letter in front keeps a collection and a smart collection
        // with equal ids from being taken for the same target.
        const SidebarView::AIThemeTarget collection{namedCollection(12, "C")};
        const SidebarView::AIThemeTarget smart{namedSmart(12, "S")};
        QCOMPARE(collection.identity(), QStringLiteral("c12"));
        QCOMPARE(smart.identity(), QStringLiteral("s12"));
    }

    void selectionFollowsTheStore()
    {
        SidebarRig rig;
        rig.store->setCollections({namedCollection(1, "One")});
        rig.store->setAlbums({namedAlbum(2, "Two")});
        rig.store->setSmartCollections({namedSmart(3, "Three")});
        // With nothing chosen in the store, All Photos is the current row.
        QCOMPARE(rig.list().currentIndex(), rig.model().allPhotosIndex());

        rig.store->selectAlbum(2);
        QCOMPARE(rig.list().currentIndex(), rig.model().albumIndex(2));
        // In Qt the current index and the selection are separate states. The highlight comes from
        // the selection, so both are checked.
        QVERIFY(rig.list().selectionModel()->isSelected(rig.model().albumIndex(2)));

        rig.store->selectCollection(1);
        QCOMPARE(rig.list().currentIndex(), rig.model().collectionIndex(1));

        rig.store->setActiveSmartCollectionID(3); // a smart collection: nothing highlighted
        // This asks for the selection and not the current index, because a view may keep a current
        // row while nothing is highlighted.
        QVERIFY(!rig.list().selectionModel()->hasSelection());

        rig.store->setDuplicatesActive(true);
        QCOMPARE(rig.list().currentIndex(), rig.model().indexFor(SidebarItem::duplicates()));
        QCOMPARE(rig.view->selection(), std::optional<SidebarItem>(SidebarItem::duplicates()));
        // No collection 7 exists in this store, and yet selection() reports the scope. It is
        // worked out from the store's key and does not need a matching row.
        rig.store->setDupScopeKey(QStringLiteral("c7|exact"));
        QCOMPARE(rig.view->selection(), std::optional<SidebarItem>(SidebarItem::duplicateScope("c7|exact")));
    }

    void clicksWriteTheStore()
    {
        SidebarRig rig;
        rig.store->setCollections({namedCollection(1, "One")});
        rig.store->setAlbums({namedAlbum(2, "Two")});
        rig.store->setSmartCollections({namedSmart(3, "Three")});

        // Clicks go the opposite way from the previous test: from the row into the store. All
        // Photos has no id of its own, so clicking it clears both the album and the collection.
        rig.click(rig.model().collectionIndex(1));
        QCOMPARE(rig.store->selectedCollectionID(), std::optional<qint64>(1));
        rig.click(rig.model().albumIndex(2));
        QCOMPARE(rig.store->selectedAlbumID(), std::optional<qint64>(2));
        rig.click(rig.model().allPhotosIndex());
        QVERIFY(!rig.store->selectedAlbumID() && !rig.store->selectedCollectionID());

        // A smart row applies on click and is never highlighted.
        const QModelIndex smart = rig.model().index(0, 0, rig.model().sectionIndex("smart"));
        // The click ends up in rig.applied. It must not move the highlight, which the check after
        // the header click confirms: All Photos is still selected.
        rig.click(smart);
        QCOMPARE(rig.applied.size(), 1);
        QCOMPARE(rig.applied.first().id, 3);
        QVERIFY(!rig.list().selectionModel()->isSelected(smart));

        // Headers select nothing; buttons act.
        rig.click(rig.model().sectionIndex("albums"));
        QVERIFY(rig.list().selectionModel()->isSelected(rig.model().allPhotosIndex()));
        QVERIFY(!rig.store->selectedAlbumID() && !rig.store->selectedCollectionID());
        // A section's button comes after its records. Each section here holds one record at row 0,
        // so the button is row 1; adding a record to the setup shifts these indexes.
        rig.click(rig.model().index(1, 0, rig.model().sectionIndex("smart")));
        QCOMPARE(rig.saves, 1);
        rig.click(rig.model().index(1, 0, rig.model().sectionIndex("albums")));
        QVERIFY(rig.view->creatingAlbum());
        // An unset parent means that the new album goes to the top level. The menu's "New
        // Sub-album…" sets it instead.
        QVERIFY(!rig.view->createAlbumParentID());
        rig.click(rig.model().index(1, 0, rig.model().sectionIndex("collections")));
        QVERIFY(rig.view->creatingCollection());
        QCOMPARE(rig.view->createDraft(), QString());
    }

    void duplicatesRowsSelectAndKeepTheirOpenState()
    {
        SidebarRig rig;
        rig.store->setCollections({namedCollection(1, "Root"), namedCollection(2, "Child", 1)});
        // The groups lie in collections 1 and 2, and 2 is a child of 1, so all of them fall under
        // the root's scope "c1".
        rig.store->setDupGroups({testing::dupGroup(1, "exact", {2, 2}), testing::dupGroup(2, "optical", {1, 1})});
        const QModelIndex root = rig.model().indexFor(SidebarItem::duplicateScope("c1"));
        QVERIFY(rig.list().isExpanded(root)); // open until the user closes it
        rig.list().collapse(root);
        // Closing the row records the collection's id in the collapsed set. That set, not the
        // view's own state, is what has to carry the choice over to the next list of groups.
        QVERIFY(rig.view->collapsedDupes().contains(1));
        rig.store->setDupGroups({testing::dupGroup(1, "exact", {2, 2}), testing::dupGroup(2, "optical", {1, 1}),
                                 testing::dupGroup(3, "exact", {1, 1})});
        // The index is looked up again because the new groups may have changed the rows, and an
        // index taken before that must not be reused.
        QVERIFY(!rig.list().isExpanded(rig.model().indexFor(SidebarItem::duplicateScope("c1"))));

        rig.list().expand(rig.model().indexFor(SidebarItem::duplicateScope("c1")));
        // None of the groups has the kind "likely"; the given kinds are "exact" and "optical". The
        // scope key uses the sidebar's own word, so do not expect the stored kind here.
        const QModelIndex likely = rig.model().indexFor(SidebarItem::duplicateScope("c1|likely"));
        QVERIFY(likely.isValid());
        rig.click(likely);
        QVERIFY(rig.store->duplicatesActive());
        QCOMPARE(rig.store->dupScopeKey(), QStringLiteral("c1|likely"));
        rig.click(rig.model().indexFor(SidebarItem::duplicates()));
        // The top row stands for duplicates everywhere and writes the key "all" instead of
        // clearing it.
        QCOMPARE(rig.store->dupScopeKey(), QStringLiteral("all"));
    }

    void findDuplicatesInCollection()
    {
        SidebarRig rig;
        // The engine answers with a job that is already done, so the scan leaves no running work
        // behind for the test to wait for.
        rig.engine.on("POST", "api/dedup/scan", FakeResponse::json(QJsonObject{{"id", 5}, {"kind", "dedup"}, {"label", "Find duplicates"},
                                                                                {"state", "done"}, {"done", 0}, {"total", 0},
                                                                                {"eta_seconds", 0}}));
        rig.store->setCollections({namedCollection(7, "Seven")});
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().collectionIndex(7)));
        QAction *find = entry(menu.get(), "Find Duplicates in This Collection");
        QVERIFY(find->isEnabled());
        find->trigger();
        // The scope is set within trigger() itself, so the user sees the collection's duplicates
        // at once. The request goes out later and is therefore awaited below.
        QCOMPARE(rig.store->dupScopeKey(), QStringLiteral("c7")); // before the scan is even asked for
        QVERIFY(rig.store->duplicatesActive());
        QVERIFY(testing::eventually([&] { return rig.engine.count("POST", "api/dedup/scan") == 1; }));
    }

    void collectionMenu_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<bool>("jobActive");
        QTest::addColumn<QStringList>("lockItems");
        QTest::addColumn<bool>("addEnabled");
        // A running job blocks what changes protection, "Lock…" and "Remove Protection…", and the
        // two entries that add photos. "Unlock…" and "Re-lock" stay available throughout, since
        // they only open or close the collection.
        QTest::newRow("unprotected") << false << false << false << QStringList{"Lock\u2026"} << true;
        QTest::newRow("unprotected, job") << false << false << true << QStringList{"Lock\u2026 (disabled)"} << false;
        QTest::newRow("locked") << true << false << true << QStringList{"Unlock\u2026"} << false;
        QTest::newRow("unlocked") << true << true << false
                                  << QStringList{"Re-lock", "Remove Protection\u2026"} << true;
        QTest::newRow("unlocked, job") << true << true << true
                                       << QStringList{"Re-lock", "Remove Protection\u2026 (disabled)"} << false;
    }
    void collectionMenu()
    {
        QFETCH(bool, locked);
        QFETCH(bool, unlocked);
        QFETCH(bool, jobActive);
        QFETCH(QStringList, lockItems);
        QFETCH(bool, addEnabled);
        SidebarRig rig;
        PhotoCollection c = namedCollection(5, "Five");
        // Protection and being open are kept apart: locked stays true on the collection while its
        // id in the store's unlocked set says that it is currently open. The menu needs both to
        // choose between "Unlock…" and "Re-lock".
        c.locked = locked;
        rig.store->setCollections({c});
        if (unlocked)
            rig.store->setUnlockedCollections({5});
        if (jobActive)
            rig.store->setActiveJob(activeJob("import", 1, 2, 0));
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().collectionIndex(5)));
        const QString addState = addEnabled ? QString() : QStringLiteral(" (disabled)");
        // "Move to" is disabled in each row because the store holds this one collection, already
        // at the top, so there is nowhere to move it.
        QStringList expected{"Add Photos Here\u2026" + addState, "Add Sub-collection\u2026" + addState,
                             "New Sub-collection\u2026", "-", "Move to (disabled)", "-", "Run AI on This Collection",
                             "Scan Faces in This Collection", "Find Duplicates in This Collection", "-"};
        expected += lockItems;
        expected += QStringList{"-", "Export Backup\u2026", "-", "Rename\u2026", "Delete Collection\u2026"};
        QCOMPARE(entries(menu.get()), expected);
    }

    void relockEntryClosesTheCollection()
    {
        SidebarRig rig;
        PhotoCollection c = namedCollection(5, "Five");
        c.locked = true;
        rig.store->setCollections({c});
        rig.store->setUnlockedCollections({5});
        // The collection is selected beforehand so that the test can see the selection being
        // dropped: once it is locked again, its photos must not stay on show.
        rig.store->setSelectedCollectionID(5);
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().collectionIndex(5)));
        entry(menu.get(), "Re-lock")->trigger();
        QVERIFY(testing::eventually([&] { return rig.engine.count("POST", "api/collections/5/relock") == 1; }));
        QVERIFY(testing::eventually([&] { return rig.store->unlockedCollections().isEmpty(); }));
        QCOMPARE(rig.store->selectedCollectionID(), std::nullopt);
        // Waits until requests set off by the re-lock have settled before the rig is torn down.
        rig.engine.waitForQuiet();
    }

    void collectionMenuActions()
    {
        SidebarRig rig;
        // Six is a child of Five, which gives Five's row something to open. The isExpanded() check
        // further down depends on it.
        rig.store->setCollections({namedCollection(5, "Five"), namedCollection(6, "Six", 5)});
        rig.store->setActiveJob(activeJob("import", 1, 2, 0));
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().collectionIndex(5)));
        entry(menu.get(), "Rename\u2026")->trigger();
        // The draft starts from the current name, so the user edits it instead of typing from
        // nothing.
        QCOMPARE(rig.view->renameDraft(), QStringLiteral("Five"));
        QCOMPARE(rig.view->collectionToRename()->id, 5);
        QVERIFY(entry(menu.get(), "Delete Collection\u2026")->isEnabled()); // also during an import
        entry(menu.get(), "Delete Collection\u2026")->trigger();
        QCOMPARE(rig.view->collectionToDelete()->id, 5);
        entry(menu.get(), "Export Backup\u2026")->trigger();
        QCOMPARE(rig.view->backupTarget()->name, QStringLiteral("Five"));
        QCOMPARE(rig.view->backupTarget()->scope, BackupScope::ofCollection(5));
        // Each export gets a fresh id even for the same collection. The second request therefore
        // counts as a new target and not as the one already there.
        const QUuid first = rig.view->backupTarget()->id;
        entry(menu.get(), "Export Backup\u2026")->trigger();
        QVERIFY(rig.view->backupTarget()->id != first);
        entry(menu.get(), "New Sub-collection\u2026")->trigger();
        QCOMPARE(rig.view->createParentID(), std::optional<qint64>(5));
        // Choosing "New Sub-collection…" also opens the parent, so the new row will be visible
        // once it exists. The view's set and the list have to agree on that.
        QVERIFY(rig.view->expandedCollections().contains(5));
        QVERIFY(rig.list().isExpanded(rig.model().collectionIndex(5)));

        // An empty vision model means there is nothing to run AI with. The menu is built again,
        // because the check is about the state a menu has when it is made.
        rig.view->setVisionModel(QString());
        std::unique_ptr<QMenu> again(rig.view->contextMenu(rig.model().collectionIndex(5)));
        QVERIFY(!entry(again.get(), "Run AI on This Collection")->isEnabled());
    }

    void scanFacesEntries()
    {
        SidebarRig rig;
        rig.store->setCollections({namedCollection(5, "Five")});
        rig.store->setSmartCollections({namedSmart(3, "Best")});
        const QModelIndex smart = rig.model().index(0, 0, rig.model().sectionIndex("smart"));
        // The engine has neither faces nor photos: each scan ends at once and says so.
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().collectionIndex(5)));
        entry(menu.get(), "Scan Faces in This Collection")->trigger();
        // The task exists as soon as the entry is triggered and is gone when the scan ends.
        // Waiting for it to go away guarantees that the message has been set for this scan before
        // it is read.
        QVERIFY(rig.store->faceScanTask());
        QVERIFY(testing::eventually([&] { return !rig.store->faceScanTask(); }));
        QCOMPARE(rig.store->lastMessage(), std::optional<QString>(QStringLiteral("Nothing to scan for faces here.")));
        std::unique_ptr<QMenu> smartMenu(rig.view->contextMenu(smart));
        entry(smartMenu.get(), "Scan Faces in This Collection")->trigger();
        QVERIFY(testing::eventually([&] { return !rig.store->faceScanTask(); }));
        QCOMPARE(rig.store->lastMessage(), std::optional<QString>(QStringLiteral("\u201CBest\u201D matches no photos to scan.")));

        // Progress of 1 of 3 counts as a scan under way. It disables the entry on both kinds of
        // rows, so a second scan cannot be started from either.
        rig.store->setFaceScan(LibraryStore::FaceScanProgress{1, 3});
        std::unique_ptr<QMenu> busy(rig.view->contextMenu(rig.model().collectionIndex(5)));
        QVERIFY(!entry(busy.get(), "Scan Faces in This Collection")->isEnabled());
        std::unique_ptr<QMenu> busySmart(rig.view->contextMenu(smart));
        QVERIFY(!entry(busySmart.get(), "Scan Faces in This Collection")->isEnabled());
    }

    void moveToMenus_data()
    {
        QTest::addColumn<QList<Album>>("albums");
        QTest::addColumn<qint64>("album");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("enabled");
        // No other album and no parent leave the submenu without entries, and it is disabled as a
        // whole.
        QTest::newRow("alone at the top") << QList<Album>{namedAlbum(1, "A")} << qint64(1) << QStringList{} << false;
        QTest::newRow("top with others") << QList<Album>{namedAlbum(1, "A"), namedAlbum(2, "B")} << qint64(1)
                                         << QStringList{"B"} << true;
        // B's current parent A is not offered, but B can still leave it, so "Top Level" stands
        // alone. The separator appears when there are albums to set apart from it.
        QTest::newRow("only the parent") << QList<Album>{namedAlbum(1, "A"), namedAlbum(2, "B", 1)} << qint64(2)
                                         << QStringList{"Top Level"} << true;
        // X lies in Home, so Home is left out and "Top Level" is offered. The rest follow in menu
        // order, where 1, 2, 10 sort by value.
        QTest::newRow("name order") << QList<Album>{namedAlbum(1, "Trip 10"), namedAlbum(2, "trip 2"), namedAlbum(3, "Trip 1"),
                                                    namedAlbum(4, "X", 9), namedAlbum(9, "Home")}
                                    << qint64(4) << QStringList{"Top Level", "-", "Trip 1", "trip 2", "Trip 10"} << true;
        QTest::newRow("same names") << QList<Album>{namedAlbum(1, "Misc"), namedAlbum(2, "Misc"), namedAlbum(3, "Z")}
                                    << qint64(3) << QStringList{"Misc", "Misc"} << true;
    }
    void moveToMenus()
    {
        QFETCH(QList<Album>, albums);
        QFETCH(qint64, album);
        QFETCH(QStringList, expected);
        QFETCH(bool, enabled);
        SidebarRig rig;
        rig.store->setAlbums(albums);
        // One data row has an album 9; for the others the id matches nothing and the set may still
        // hold it.
        rig.view->setExpandedAlbums({9});
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().albumIndex(album)));
        QMenu *move = submenu(menu.get(), "Move to");
        QVERIFY(move);
        QCOMPARE(move->menuAction()->isEnabled(), enabled);
        QCOMPARE(entries(move), expected);
    }

    void moveToSendsTheMove()
    {
        SidebarRig rig;
        rig.engine.on("POST", "api/albums/4/move", FakeResponse::json(QJsonObject{}));
        rig.store->setAlbums({namedAlbum(4, "X", 9), namedAlbum(9, "Home"), namedAlbum(3, "Trip")});
        rig.view->setExpandedAlbums({9});
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().albumIndex(4)));
        // The title picks the submenu entry, so the test depends on "Top Level" being offered,
        // which needs X to have a parent.
        entry(submenu(menu.get(), "Move to"), "Top Level")->trigger();
        QVERIFY(testing::eventually([&] { return rig.engine.count("POST", "api/albums/4/move") == 1; }));
        // The top level is sent as parent 0, not as null or a missing member. The extra
        // parentheses keep the preprocessor from splitting the braces at a comma.
        QCOMPARE(rig.engine.requestsTo("POST", "api/albums/4/move").first().json(), (QJsonObject{{"parent_id", 0}}));
    }

    void albumMenu()
    {
        SidebarRig rig;
        // The backup of an album needs the ids of its files, which come from the engine first.
        // That is why the target below is awaited, while the rename and sub-album fields are set
        // at once.
        rig.engine.on("GET", "api/albums/1/files", FakeResponse::json(QJsonObject{{"ids", QJsonArray{5, 6}}}));
        rig.store->setAlbums({namedAlbum(1, "Trips"), namedAlbum(2, "B")});
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(rig.model().albumIndex(1)));
        // Album B exists so that "Move to" has a candidate and is enabled. Albums have no lock, AI
        // or face entries.
        QCOMPARE(entries(menu.get()), (QStringList{"New Sub-album\u2026", "Move to", "-", "Publish to Web\u2026",
                                                   "Export Backup\u2026", "Rename\u2026", "Delete Album\u2026"}));
        entry(menu.get(), "Rename\u2026")->trigger();
        QCOMPARE(rig.view->albumRenameDraft(), QStringLiteral("Trips"));
        QCOMPARE(rig.view->albumToRename()->id, 1);
        entry(menu.get(), "New Sub-album\u2026")->trigger();
        QCOMPARE(rig.view->createAlbumParentID(), std::optional<qint64>(1));
        QVERIFY(rig.view->expandedAlbums().contains(1));
        entry(menu.get(), "Export Backup\u2026")->trigger();
        QVERIFY(testing::eventually([&] { return rig.view->backupTarget().has_value(); }));
    }

    void albumBackupWithoutEngineIsEmpty()
    {
        SidebarRig rig;
        // The dropped connection makes the request for the file ids fail. The backup target must
        // still appear, with an empty file list and the album's name, so the user is not left
        // without any response.
        rig.engine.on("GET", "api/albums/1/files", FakeResponse::dropped());
        rig.store->setAlbums({namedAlbum(1, "Trips")});
        rig.view->backUpAlbum(namedAlbum(1, "Trips"));
        QVERIFY(testing::eventually([&] { return rig.view->backupTarget().has_value(); }));
        QCOMPARE(rig.view->backupTarget()->scope, BackupScope::ofFiles({}));
        QCOMPARE(rig.view->backupTarget()->name, QStringLiteral("Trips"));
    }

    void smartMenu()
    {
        SidebarRig rig;
        rig.store->setSmartCollections({namedSmart(3, "Best"), namedSmart(4, "Other")});
        // Row 0 of the section is the first smart collection, Best. Smart collections have no
        // lookup by id here, so the tests address them by position.
        const QModelIndex smart = rig.model().index(0, 0, rig.model().sectionIndex("smart"));
        std::unique_ptr<QMenu> menu(rig.view->contextMenu(smart));
        QCOMPARE(entries(menu.get()), (QStringList{"Rename\u2026", "-", "Run AI on This Collection",
                                                   "Scan Faces in This Collection", "Export\u2026",
                                                   "Export Backup\u2026", "Publish to Web\u2026", "-",
                                                   "Delete Smart Collection"}));
        entry(menu.get(), "Rename\u2026")->trigger();
        QCOMPARE(rig.view->smartRenameDraft(), QStringLiteral("Best"));
        // Export and publish each keep the smart collection they were asked for in a field of
        // their own, so one does not overwrite the other.
        entry(menu.get(), "Export\u2026")->trigger();
        QCOMPARE(rig.view->smartToExport()->id, 3);
        entry(menu.get(), "Publish to Web\u2026")->trigger();
        QCOMPARE(rig.view->smartToPublish()->id, 3);
    }

    void deletingASmartCollectionReloads_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::newRow("reload") << false;
        QTest::newRow("failed reload empties the list") << true;
    }
    void deletingASmartCollectionReloads()
    {
        QFETCH(bool, reloadFails);
        SidebarRig rig;
        rig.engine.on("DELETE", "api/smart-collections/3", FakeResponse::empty());
        const QJsonObject remaining{{"smart_collections", QJsonArray{QJsonObject{{"id", 4}, {"name", "Other"}, {"show", "all"},
                                                                                 {"min_ai", 0}, {"min_user", 0}}}}};
        // The list is fetched anew after the deletion, not edited in place. If that request fails,
        // the list becomes empty, even though Other still exists in the engine.
        rig.engine.on("GET", "api/smart-collections",
                      reloadFails ? FakeResponse::dropped() : FakeResponse::json(remaining));
        rig.store->setSmartCollections({namedSmart(3, "Best"), namedSmart(4, "Other")});
        rig.store->setActiveSmartCollectionID(3);
        rig.view->deleteSmartCollection(namedSmart(3, "Best"));
        // The store starts with two entries. One is left after a good reload, since the reply
        // holds just Other, and none after a failed one; either count differs from the start, so
        // the wait cannot succeed too early.
        QVERIFY(testing::eventually([&] { return rig.store->smartCollections().size() == (reloadFails ? 0 : 1); }));
        QCOMPARE(rig.engine.count("DELETE", "api/smart-collections/3"), 1);
        QCOMPARE(rig.store->activeSmartCollectionID(), std::optional<qint64>(3)); // left as it was
    }

    void drops_data()
    {
        QTest::addColumn<QString>("target"); // "album 3", "album 1", "collection 2", "all"
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path"); // empty: nothing is sent
        QTest::addColumn<QJsonObject>("body");
        const QString album = DraggedAlbum::mimeType();
        const QString collection = DraggedCollection::mimeType();
        const QString photos = DraggedPhotos::mimeType();
        QTest::newRow("album 7 on album 3") << "album 3" << album << QByteArray(R"({"id":7})") << "api/albums/7/move"
                                            << QJsonObject{{"parent_id", 3}};
        // Collection 2 is already at the top level, and the move is sent all the same. The top
        // level travels as parent_id 0.
        QTest::newRow("top-level collection on All Photos") << "all" << collection << QByteArray(R"({"id":2})")
                                                            << "api/collections/2/move" << QJsonObject{{"parent_id", 0}};
        // The request names the collection and leaves it to the engine to find the photos in it.
        // Dragged photos use the same path with file_ids.
        QTest::newRow("collection on album") << "album 1" << collection << QByteArray(R"({"id":2})")
                                             << "api/albums/1/files" << QJsonObject{{"collection_id", 2}};
        QTest::newRow("photos on album") << "album 1" << photos << QByteArray(R"({"ids":[12,40]})") << "api/albums/1/files"
                                         << QJsonObject{{"file_ids", QJsonArray{12, 40}}};
        // Collection 5 is already a child of 2 in this setup; the drop is not checked for that and
        // still sends the move.
        QTest::newRow("collection on collection") << "collection 2" << collection << QByteArray(R"({"id":5})")
                                                  << "api/collections/5/move" << QJsonObject{{"parent_id", 2}};
        QTest::newRow("album on itself") << "album 3" << album << QByteArray(R"({"id":3})") << "" << QJsonObject{};
        // Album 3 lies below album 1, so this would make 1 a child of its own child. The next row
        // is the same case for collections 2 and 5.
        QTest::newRow("album on its descendant") << "album 3" << album << QByteArray(R"({"id":1})") << "" << QJsonObject{};
        QTest::newRow("collection on its descendant") << "collection 5" << collection << QByteArray(R"({"id":2})") << ""
                                                      << QJsonObject{};
        QTest::newRow("no photos") << "album 1" << photos << QByteArray(R"({"ids":[]})") << "" << QJsonObject{};
        QTest::newRow("empty list") << "album 1" << album << QByteArray("[]") << "" << QJsonObject{};
        QTest::newRow("wrong member type") << "album 1" << album << QByteArray(R"({"id":"7"})") << "" << QJsonObject{};
        QTest::newRow("photos on a collection") << "collection 2" << photos << QByteArray(R"({"ids":[1]})") << ""
                                                << QJsonObject{};
        QTest::newRow("photos on All Photos") << "all" << photos << QByteArray(R"({"ids":[1]})") << "" << QJsonObject{};
    }
    void drops()
    {
        QFETCH(QString, target);
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        SidebarRig rig;
        // Any POST gets a good answer, so a request that should not have been sent is recorded
        // like a proper one and the check below can find it.
        rig.engine.onPrefix("POST", "api/", [](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"added", 2}}); });
        // Collections 2 ⊃ 5; albums 1 ⊃ 3, 7 at the top.
        rig.store->setCollections({namedCollection(2, "Two"), namedCollection(5, "Five", 2)});
        rig.store->setAlbums({namedAlbum(1, "One"), namedAlbum(3, "Three", 1), namedAlbum(7, "Seven")});
        // Album 3 and collection 5 are nested. Their parents must be open, or the rows would have
        // no place on screen to drop on.
        rig.view->setExpandedCollections({2});
        rig.view->setExpandedAlbums({1});
        const QStringList parts = target.split(u' ');
        const QModelIndex index = parts[0] == u"all" ? rig.model().allPhotosIndex()
                                  : parts[0] == u"album" ? rig.model().albumIndex(parts[1].toLongLong())
                                                         : rig.model().collectionIndex(parts[1].toLongLong());
        QVERIFY(index.isValid());
        // Forgets whatever the setup sent, so the count of 1 below belongs to the drop.
        rig.engine.clearRequests();
        std::unique_ptr<QMimeData> data(payload(type, json));
        // Photos are added to an album and stay where they are, so they come as a copy; albums and
        // collections change place and come as a move.
        dropOn(rig, index, data.get(), type == DraggedPhotos::mimeType() ? Qt::CopyAction : Qt::MoveAction);
        if (path.isEmpty()) {
            // Nothing can signal that a request did not happen, so the test waits for 200 ms of
            // quiet and then looks. Just POST counts, because harmless reads may still occur.
            rig.engine.waitForQuiet(200);
            for (const RecordedRequest &request : rig.engine.requests())
                QVERIFY2(request.method != "POST", qPrintable(request.path));
            return;
        }
        QVERIFY(testing::eventually([&] { return rig.engine.count("POST", path) == 1; }));
        QCOMPARE(rig.engine.requestsTo("POST", path).first().json(), body);
    }

    void sectionHeaderDrop()
    {
        SidebarRig rig;
        std::unique_ptr<QMimeData> clouds(DragPayload::mimeData(DraggedSection{"clouds"}));
        dropOn(rig, rig.model().sectionIndex("collections"), clouds.get());
        // The new order has to reach the stored defaults, not merely the model. Clouds is put
        // directly before collections, the section it was dropped on, and the full list is
        // written.
        QVERIFY(testing::eventually([&] { return rig.fixture.defaults->contains("sidebarSectionOrder"); }));
        QCOMPARE(rig.fixture.defaults->stringValue("sidebarSectionOrder"), QStringLiteral("clouds,collections,albums,smart,dupes"));
        QCOMPARE(rig.model().sections(), (QStringList{"clouds", "collections", "albums", "smart", "dupes"}));

        // On its own header: refused, nothing written.
        rig.fixture.defaults->remove("sidebarSectionOrder");
        std::unique_ptr<QMimeData> albums(DragPayload::mimeData(DraggedSection{"albums"}));
        dropOn(rig, rig.model().sectionIndex("albums"), albums.get());
        // There is nothing to wait for when a drop is refused, so a short fixed pause gives a
        // mistaken write the time to show up.
        QTest::qWait(50);
        QVERIFY(!rig.fixture.defaults->contains("sidebarSectionOrder"));
    }

    void springLoading_data()
    {
        QTest::addColumn<QString>("row"); // "album 1", "album 3" (leaf), "collection 2"
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("hoverMs");
        QTest::addColumn<bool>("opens");
        const QString album = DraggedAlbum::mimeType();
        const QString collection = DraggedCollection::mimeType();
        const QString photos = DraggedPhotos::mimeType();
        QTest::newRow("album after 0.6 s") << "album 1" << album << 600 << true;
        // The row opens at 600 ms. Leaving at 500 ms must stop it for good, also when more time
        // passes afterwards.
        QTest::newRow("album left at 0.5 s") << "album 1" << album << 500 << false;
        // Album 3 has no children, so there is nothing to open, however long the drag stays.
        QTest::newRow("leaf album") << "album 3" << album << 1000 << false;
        QTest::newRow("photos never") << "album 1" << photos << 1000 << false;
        // A row opens for a drag of its own kind. A collection can be dropped on an album, but not
        // on its children by way of opening it, so the hover does nothing.
        QTest::newRow("collection drag over album") << "album 1" << collection << 1000 << false;
        QTest::newRow("collection after 0.6 s") << "collection 2" << collection << 600 << true;
        QTest::newRow("album drag over collection") << "collection 2" << album << 1000 << false;
    }
    void springLoading()
    {
        QFETCH(QString, row);
        QFETCH(QString, type);
        QFETCH(int, hoverMs);
        QFETCH(bool, opens);
        SidebarRig rig;
        rig.store->setCollections({namedCollection(2, "Two"), namedCollection(5, "Five", 2)});
        rig.store->setAlbums({namedAlbum(1, "One"), namedAlbum(3, "Three"), namedAlbum(4, "Four", 1)});
        const QStringList parts = row.split(u' ');
        const qint64 id = parts[1].toLongLong();
        const QModelIndex index = parts[0] == u"album" ? rig.model().albumIndex(id) : rig.model().collectionIndex(id);
        // Id 9 belongs to no row in the setup, so the dragged item is neither the hovered row nor
        // one of its relatives, and that cannot influence the result.
        std::unique_ptr<QMimeData> data(payload(type, type == DraggedPhotos::mimeType() ? R"({"ids":[1]})" : R"({"id":9})"));
        hover(rig, index, data.get());
        // Time is moved by hand in steps of 100 ms, so 600 takes six steps and 500 takes five. The
        // test does not depend on the real clock.
        for (int elapsed = 0; elapsed < hoverMs; elapsed += 100)
            rig.spring->advance(100ms);
        leave(rig);
        // A full second passes after the drag has left. If leaving did not cancel the wait, the
        // 500 ms row would open here.
        rig.spring->advance(1000ms);
        QCOMPARE(rig.list().isExpanded(index), opens);
        const QSet<qint64> &set = parts[0] == u"album" ? rig.view->expandedAlbums() : rig.view->expandedCollections();
        // The list's state and the view's own set must match; the set is what restores open rows
        // after a refresh.
        QCOMPARE(set.contains(id), opens);
    }

    void springLoadingLeavesOpenRowsAlone()
    {
        SidebarRig rig;
        rig.store->setAlbums({namedAlbum(1, "One"), namedAlbum(4, "Four", 1)});
        rig.view->setExpandedAlbums({1});
        std::unique_ptr<QMimeData> data(DragPayload::mimeData(DraggedAlbum{9}));
        hover(rig, rig.model().albumIndex(1), data.get());
        // This checks that no wait was begun at all. Looking at the row would prove nothing, since
        // it is open from the start.
        QCOMPARE(rig.spring->starts, 0);
    }

    void infoPopovers()
    {
        SidebarRig rig;
        rig.view->toggleInfo("collections");
        QCOMPARE(rig.view->infoSection(), std::optional<QString>("collections"));
        QVERIFY(rig.view->infoPopover() && rig.view->infoPopover()->isVisible());
        // At most one section's info is shown: asking for another replaces it, and asking for the
        // same one again closes it.
        rig.view->toggleInfo("albums");
        QCOMPARE(rig.view->infoSection(), std::optional<QString>("albums"));
        rig.view->toggleInfo("albums");
        QVERIFY(!rig.view->infoSection());
        // The section is cleared at once, but the popover itself goes away later, so this check
        // retries until the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.view->infoPopover(), testing::hangGuardMs);
        QVERIFY(rig.model().sectionIndex("collections").data(SidebarModel::HasInfoRole).toBool());
        QVERIFY(!rig.model().sectionIndex("dupes").data(SidebarModel::HasInfoRole).toBool());
        QVERIFY(!rig.model().sectionIndex("clouds").data(SidebarModel::HasInfoRole).toBool());
    }

    void theInfoButtonSaysWhatItIs()
    {
        SidebarRig rig;
        rig.view->show();
        // The row's rectangle and the tooltip need a laid-out window on screen, so the test waits
        // for the view to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        SidebarTreeView &list = rig.list();
        const QModelIndex header = rig.model().sectionIndex("collections");
        // The delegate computes the button's place from the row's rectangle and font. Filling the
        // option with the list's own values lets the test follow the layout instead of fixing a
        // pixel position.
        QStyleOptionViewItem option;
        option.rect = list.visualRect(header);
        option.font = list.font();
        const QPoint onButton = SidebarDelegate::infoButtonRect(option, header).center();
        const auto helpAt = [&](const QPoint &point) {
            QHelpEvent help(QEvent::ToolTip, point, list.viewport()->mapToGlobal(point));
            QCoreApplication::sendEvent(list.viewport(), &help);
            // Tooltip text can outlast the tooltip, so the text counts just while the tooltip is
            // visible.
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The title is asked first, while no tooltip is up. The other way round, the button's
        // tooltip could still be showing and be mistaken for the title's.
        QCOMPARE(helpAt(option.rect.topLeft() + QPoint(2, 2)), QString()); // its title says nothing
        QCOMPARE(helpAt(onButton), QStringLiteral("What is this?"));
        // The tooltip belongs to the application, not to the rig, and would otherwise carry over
        // into the next test.
        QToolTip::hideText();
    }

    void refreshesKeepExpansionSelectionAndScroll()
    {
        SidebarRig rig;
        QList<PhotoCollection> collections;
        // The numbers are padded to two digits, C01 to C60, so the tree's code-point order is also
        // the order of the ids. Sixty rows are there to make the list longer than its viewport.
        for (int i = 1; i <= 60; ++i)
            collections.append(namedCollection(i, QStringLiteral("C%1").arg(i, 2, 10, QChar(u'0')), 0, i));
        // Sub hangs below C01 and SubSub below Sub, so two nested rows can be open at the same
        // time.
        collections.append(namedCollection(100, "Sub", 1, 1));
        collections.append(namedCollection(101, "SubSub", 100, 1));
        rig.store->setCollections(collections);
        rig.view->setExpandedCollections({1, 100});
        rig.store->selectCollection(40);
        rig.list().verticalScrollBar()->setValue(rig.list().verticalScrollBar()->maximum() / 2);
        const int scroll = rig.list().verticalScrollBar()->value();
        // A position of 0 would be kept by a list that simply jumps back to the top, so the test
        // needs a real offset to prove anything.
        QVERIFY(scroll > 0);
        // Import cycles: counts, then a new collection at the top and one below an open row.
        collections[5].fileCount = 500;
        // The first refresh changes a count and nothing else, the second changes the rows. Both
        // must leave the open rows, the selection and the scroll position alone.
        rig.store->setCollections(collections);
        collections.append(namedCollection(102, "New top", 0, 3));
        collections.append(namedCollection(103, "New sub", 100, 3));
        rig.store->setCollections(collections);
        QVERIFY(rig.list().isExpanded(rig.model().collectionIndex(1)));
        QVERIFY(rig.list().isExpanded(rig.model().collectionIndex(100)));
        QCOMPARE(rig.list().currentIndex(), rig.model().collectionIndex(40));
        // "New sub" is inserted above C40, so C40's place in the list shifts by one row. What must
        // stay the same is the scroll bar's value.
        QCOMPARE(rig.list().verticalScrollBar()->value(), scroll);

        // A collapsed parent keeps its children's state for the next time it opens.
        rig.list().collapse(rig.model().collectionIndex(1));
        // Closing row 1 removes its own id and no other. Id 100 stays in the set although its row
        // is now hidden.
        QVERIFY(!rig.view->expandedCollections().contains(1));
        QVERIFY(rig.view->expandedCollections().contains(100));
    }

    void openMenuSurvivesRefreshes()
    {
        SidebarRig rig;
        QList<PhotoCollection> collections{namedCollection(1, "One", 0, 1), namedCollection(2, "Two", 0, 1)};
        rig.store->setCollections(collections);
        QMenu *menu = rig.view->contextMenu(rig.model().collectionIndex(2));
        menu->popup(rig.list().viewport()->mapToGlobal(rig.centre(rig.model().collectionIndex(2))));
        // The menu must really be on screen before the refreshes; otherwise its being visible
        // afterwards would say little.
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        collections[0].fileCount = 9;
        // As during an import, the first update alters a count and the second adds a row. Neither
        // may close the menu the user has open, although it belongs to a row of the refreshed
        // list.
        rig.store->setCollections(collections);
        collections.append(namedCollection(3, "Three", 0, 1));
        rig.store->setCollections(collections);
        QVERIFY(menu->isVisible());
        menu->close();
    }

    void folderPanel_data()
    {
        QTest::addColumn<bool>("flatten");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("message");
        // The two menu entries share one function. The flag decides both the wording of the panel
        // and the "flatten" member that is sent to the engine.
        QTest::newRow("Add Photos Here") << true << "Add Photos"
                                         << "Choose a folder; its photos are added directly into this collection.";
        QTest::newRow("Add Sub-collection") << false << "Add Sub-collection"
                                            << "Choose a folder; it's added as a sub-collection (subfolders nested).";
    }
    void folderPanel()
    {
        QFETCH(bool, flatten);
        QFETCH(QString, prompt);
        QFETCH(QString, message);
        SidebarRig rig;
        // Clears the requests of the setup, so that an empty list after the cancelled panel really
        // means that nothing was sent.
        rig.engine.clearRequests();
        rig.view->chooseFolderForCollection(5, flatten);
        // The picker has no answer yet, which plays the part of the user cancelling. It was still
        // asked once, with the right texts.
        QCOMPARE(rig.picker->asked, 1);
        QCOMPARE(rig.picker->prompt, prompt);
        QCOMPARE(rig.picker->message, message);
        rig.engine.waitForQuiet(100);
        QVERIFY(rig.engine.requests().isEmpty()); // cancelled: nothing starts
        rig.picker->answer = QStringLiteral("/Volumes/Card/DCIM");
        rig.view->chooseFolderForCollection(5, flatten);
        QVERIFY(testing::eventually([&] { return !rig.engine.requestsTo("POST", QStringLiteral("api/sources")).isEmpty(); }));
        // The chosen path goes to the engine as a source to analyze, with the collection from the
        // first argument and the flag passed on unchanged.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/sources")).first().json(),
                 (QJsonObject{{"path", "/Volumes/Card/DCIM"}, {"purpose", "analyze"}, {"collection", 5}, {"flatten", flatten}}));
        rig.engine.waitForQuiet(200);
    }

    void footer_data()
    {
        QTest::addColumn<Job>("job");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("remaining");
        // 125 seconds split into 2 minutes and 5 seconds, and a rate of 56.5 rounds up to 57.
        QTest::newRow("import") << activeJob("import", 120, 431, 125) << std::optional<double>(56.5) << "Importing photos"
                                << "120/431" << QStringLiteral("\u00B7 57/min") << "~2m 5s left";
        // A total of 0 is printed as it is, "3/0". A missing rate and an eta of 0 give empty
        // texts, not zeros.
        QTest::newRow("no total") << activeJob("faces", 3, 0, 0) << std::optional<double>() << "Detecting faces" << "3/0" << ""
                                  << "";
        // The rate 56.49 rounds down to 56, the counterpart of the 56.5 above. From 3600 seconds
        // on, the text switches to hours and minutes and leaves out the seconds.
        QTest::newRow("an hour") << activeJob("describe", 1, 2, 3600) << std::optional<double>(56.49) << "AI analysis" << "1/2"
                                 << QStringLiteral("\u00B7 56/min") << "~1h 0m left";
        // The seconds are rounded before they are split: 59.5 becomes 60 and so "1m 0s". Splitting
        // first would give "0m 60s". The kind is unknown, so the job's own label is used.
        QTest::newRow("rounds up") << activeJob("x", 1, 2, 59.5, "Exporting") << std::optional<double>() << "Exporting" << "1/2"
                                   << "" << "~1m 0s left";
        QTest::newRow("unknown kind, no label") << activeJob("x", 0, 0, 0) << std::optional<double>() << "Working" << "0/0"
                                                << "" << "";
        // For a download, done and total are bytes, shown in decimal megabytes: 1500000 / 1000000
        // = 1.5. The label names what is fetched, and the rate of 99 is suppressed, because items
        // per minute mean nothing for bytes.
        QTest::newRow("download") << activeJob("pull", 1500000, 3000000, 0, "qwen") << std::optional<double>(99)
                                  << "Downloading qwen" << "1.5 MB / 3.0 MB" << "" << "";
    }
    void footer()
    {
        QFETCH(Job, job);
        QFETCH(std::optional<double>, rate);
        QFETCH(QString, label);
        QFETCH(QString, progress);
        QFETCH(QString, rateText);
        QFETCH(QString, remaining);
        // The texts come from static functions that depend on the job and the rate alone, so no
        // rig is needed here.
        QCOMPARE(SidebarJobsFooter::jobKindLabel(job), label);
        QCOMPARE(SidebarJobsFooter::jobProgressText(job), progress);
        QCOMPARE(SidebarJobsFooter::rateText(job, rate), rateText);
        QCOMPARE(SidebarJobsFooter::remainingText(job), remaining);
    }

    void footerFollowsTheActiveJob()
    {
        SidebarRig rig;
        SidebarJobsFooter *footer = rig.view->footer();
        QVERIFY(!footer->isVisible());
        rig.store->setActiveJob(activeJob("import", 0, 0, 0));
        // isVisible() also takes the parents into account, so this relies on the rig's view being
        // shown.
        QVERIFY(footer->isVisible());
        // With a total of 0 there is no fraction to compute, and the bar has to stay at 0.
        QCOMPARE(footer->progressBar()->value(), 0);
        QCOMPARE(footer->stopButton()->toolTip(), QStringLiteral("Stop importing photos"));
        QCOMPARE(footer->pauseButton()->toolTip(), QStringLiteral("Pause"));
        QVERIFY(!footer->remainingLabel()->isVisible());
        // Pausing concerns the queue as a whole and not the job, so the button changes while the
        // same job stays active.
        rig.store->setJobsPausedState(true);
        QCOMPARE(footer->pauseButton()->toolTip(), QStringLiteral("Resume"));
        rig.store->setActiveJob(activeJob("describe", 5, 10, 0));
        // The tooltip puts the job's label in lower case behind "Stop", which also turns "AI
        // analysis" into "ai analysis".
        QCOMPARE(footer->stopButton()->toolTip(), QStringLiteral("Stop ai analysis"));
        // The bar runs from 0 to barScale instead of the job's total; 5 of 10 is half of it.
        QCOMPARE(footer->progressBar()->value(), SidebarJobsFooter::barScale / 2);
        rig.store->setActiveJob(std::nullopt);
        QVERIFY(!footer->isVisible());
    }

    void footerButtonsCallTheQueue()
    {
        SidebarRig rig;
        rig.engine.on("POST", "api/jobs/pause", FakeResponse::json(QJsonObject{}));
        rig.engine.on("POST", "api/jobs/1/cancel", FakeResponse::json(QJsonObject{}));
        rig.store->setActiveJob(activeJob("import", 0, 0, 0));
        rig.view->footer()->pauseButton()->click();
        // The store turns to paused after the engine has answered, so this has to be awaited.
        // Waiting here also keeps the two requests in order.
        QVERIFY(testing::eventually([&] { return rig.store->jobsPaused(); }));
        rig.view->footer()->stopButton()->click();
        // Accepts a cancel path as well as a DELETE, so the test pins down that the engine is
        // asked to stop the job and not the exact form of the request.
        QVERIFY(testing::eventually([&] {
            for (const RecordedRequest &request : rig.engine.requests())
                if (request.path.contains(u"cancel") || request.method == "DELETE")
                    return true;
            return false;
        }));
    }
};

// These tests build menus, tooltips and windows, so they need an application with widgets, unlike
// the tree tests.
KORIMBEL_TEST_MAIN(SidebarViewTest)
#include "tst_sidebarview.moc"
