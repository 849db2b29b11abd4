// The sidebar's model over a store: its rows and their texts, symbols, counts and locks, and how it
// follows the store's changes (in place for names and counts, one list at a time for structure,
// moves for sections), checked by the model tester throughout.

#include "SidebarLists.h"
#include "store/StoreFixture.h"

#include "views/sidebar/SidebarModel.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using testing::namedAlbum;
using testing::namedCollection;
using testing::namedSmart;
using Kind = SidebarModel::RowKind;

namespace {

// Reads the display text of the direct children in row order. Button rows are included, which is
// why the expected lists of sections end with titles such as "New Album…".
QStringList childTitles(const SidebarModel &model, const QModelIndex &parent)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
        titles.append(model.index(row, 0, parent).data().toString());
    return titles;
}

// The order of the members matters: the store is made from the fixture, the model points at the
// store and the tester at the model. They are destroyed in reverse, so none outlives what it
// points at. The tester checks the model at each change and reports a broken model rule as a
// failure of the running test.
struct ModelRig {
    testing::StoreFixture fixture;
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    SidebarModel model{store.get()};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class SidebarModelTest : public QObject {
    Q_OBJECT

private slots:
    void emptyLibraryShowsButtonsOnly()
    {
        ModelRig rig;
        // The "All Photos" row and the five sections; sections() below leaves out the first.
        QCOMPARE(rig.model.rowCount(), 6);
        QCOMPARE(rig.model.allPhotosIndex().data().toString(), QStringLiteral("All Photos"));
        QCOMPARE(rig.model.sections(), (QStringList{"collections", "albums", "smart", "dupes", "clouds"}));
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("collections")), QStringList{"New Collection\u2026"});
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("albums")), QStringList{"New Album\u2026"});
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("smart")), QStringList{"Save current filters\u2026"});
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("dupes")), QStringList{"Duplicates"});
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("clouds")), QStringList{"Apple Photos (iCloud)\u2026"});
        QCOMPARE(rig.model.sectionIndex("smart").data().toString(), QStringLiteral("Smart Collections"));
    }

    void applePhotosButtonIsOffDuringAnImport()
    {
        ModelRig rig;
        const QModelIndex button = rig.model.applePhotosIndex();
        QCOMPARE(button.data(SidebarModel::SymbolRole).toString(), QStringLiteral("icloud"));
        QVERIFY(rig.model.flags(button).testFlag(Qt::ItemIsEnabled));
        QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
        // The phase being set is what turns the button off: its counts are all zero here and it
        // still counts as a running import.
        rig.store->setCloudDownload(LibraryStore::CloudPhase{0, 0, 0, QDateTime::currentDateTimeUtc()});
        QVERIFY(!rig.model.flags(button).testFlag(Qt::ItemIsEnabled));
        // New flags alone don't make a view repaint, so the model has to announce the row, and
        // just once.
        QCOMPARE(changed.size(), 1);
        rig.store->setCloudDownload(std::nullopt);
        QVERIFY(rig.model.flags(button).testFlag(Qt::ItemIsEnabled));
    }

    void collectionRows()
    {
        ModelRig rig;
        PhotoCollection locked = namedCollection(4, "Vault", 0, 3);
        locked.locked = true;
        PhotoCollection open = namedCollection(5, "Open vault", 0, 1);
        open.locked = true;
        // The lock shown comes from two facts: the collection's locked flag and its id being in
        // this set. Collection 4 has the flag alone and shows as locked, 5 has both and shows as
        // unlocked, and 1 has neither.
        rig.store->setUnlockedCollections({5});
        rig.store->setCollections({namedCollection(1, "Trips", 0, 10), namedCollection(2, "A", 1, 5),
                                   namedCollection(3, "B", 1, 7), locked, open});
        const QModelIndex trips = rig.model.collectionIndex(1);
        // A collection's number includes those below it: 10 of its own, 5 in A and 7 in B make 22.
        QCOMPARE(trips.data().toString(), QStringLiteral("Trips  \u00B7  22"));
        // Trips is at the top level and has children, and gets the filled symbol; A is nested and
        // has none, and gets the plain one.
        QCOMPARE(trips.data(SidebarModel::SymbolRole).toString(), QStringLiteral("folder.fill"));
        QCOMPARE(rig.model.collectionIndex(2).data().toString(), QStringLiteral("A  \u00B7  5"));
        QCOMPARE(rig.model.collectionIndex(2).data(SidebarModel::SymbolRole).toString(), QStringLiteral("folder"));
        QCOMPARE(rig.model.collectionIndex(2).parent(), trips);
        using Lock = SidebarModel::Lock;
        QCOMPARE(Lock(trips.data(SidebarModel::LockRole).toInt()), Lock::none);
        QCOMPARE(Lock(rig.model.collectionIndex(4).data(SidebarModel::LockRole).toInt()), Lock::locked);
        QCOMPARE(Lock(rig.model.collectionIndex(5).data(SidebarModel::LockRole).toInt()), Lock::unlocked);
        // The rows are sorted by name, not kept in the order the store was given (Trips, Vault,
        // Open vault), and the button stays last.
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("collections")),
                 (QStringList{"Open vault  \u00B7  1", "Trips  \u00B7  22", "Vault  \u00B7  3", "New Collection\u2026"}));
    }

    void albumAndSmartRows()
    {
        ModelRig rig;
        rig.store->setAlbums({namedAlbum(1, "Trips", 0, 42), namedAlbum(2, "Day", 1, 3)});
        rig.store->setSmartCollections({namedSmart(8, "Best"), namedSmart(9, "Worst")});
        rig.store->setActiveSmartCollectionID(9);
        // Unlike a collection, an album shows its own count only: Trips stays at 42 although Day
        // below it has 3.
        QCOMPARE(rig.model.albumIndex(1).data().toString(), QStringLiteral("Trips  \u00B7  42"));
        QCOMPARE(rig.model.albumIndex(1).data(SidebarModel::SymbolRole).toString(), QStringLiteral("rectangle.stack.fill"));
        QCOMPARE(rig.model.albumIndex(2).data(SidebarModel::SymbolRole).toString(), QStringLiteral("rectangle.stack"));
        const QModelIndex smart = rig.model.sectionIndex("smart");
        QCOMPARE(childTitles(rig.model, smart), (QStringList{"Best", "Worst", "Save current filters\u2026"}));
        QVERIFY(!rig.model.index(0, 0, smart).data(SidebarModel::ActiveRole).toBool());
        QVERIFY(rig.model.index(1, 0, smart).data(SidebarModel::ActiveRole).toBool());
        // A smart collection is marked through ActiveRole and never by selection, so even the
        // active row must refuse to be selected, like headers and buttons.
        QVERIFY(!(rig.model.flags(rig.model.index(1, 0, smart)) & Qt::ItemIsSelectable));
        QVERIFY(!(rig.model.flags(smart) & Qt::ItemIsSelectable));
        QVERIFY(!(rig.model.flags(rig.model.index(2, 0, smart)) & Qt::ItemIsSelectable));
        QVERIFY(rig.model.flags(rig.model.albumIndex(2)) & Qt::ItemIsSelectable);

        rig.store->setActiveSmartCollectionID(std::nullopt);
        QVERIFY(!rig.model.index(1, 0, smart).data(SidebarModel::ActiveRole).toBool());
    }

    void duplicatesTitle_data()
    {
        QTest::addColumn<std::optional<DupReport>>("report");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("badge");
        // Files are counted here but there are no groups, so the title must stay without a number
        // while the badge still shows the flagged files.
        DupReport none;
        none.duplicateFiles = 4;
        none.flaggedFiles = 2;
        // A copy of the case above, so flaggedFiles is still 2: the title takes its 12 from
        // duplicateFiles, the badge its 2 from flaggedFiles.
        DupReport some = none;
        some.exactGroups = 1;
        some.duplicateFiles = 12;
        QTest::newRow("no report") << std::optional<DupReport>() << "Duplicates" << qint64(0);
        QTest::newRow("no groups") << std::optional<DupReport>(none) << "Duplicates" << qint64(2);
        QTest::newRow("groups") << std::optional<DupReport>(some) << QStringLiteral("Duplicates \u00B7 12") << qint64(2);
    }
    void duplicatesTitle()
    {
        QFETCH(std::optional<DupReport>, report);
        QFETCH(QString, title);
        QFETCH(qint64, badge);
        ModelRig rig;
        rig.store->setDupReport(report);
        const QModelIndex first = rig.model.index(0, 0, rig.model.sectionIndex("dupes"));
        QCOMPARE(first.data().toString(), title);
        QCOMPARE(first.data(SidebarModel::CountRole).toLongLong(), badge);
        QCOMPARE(rig.model.indexFor(SidebarItem::duplicates()), first);
    }

    void duplicatesTree()
    {
        ModelRig rig;
        // Root ⊃ Child; Leaf. Exact in Child, likely in Leaf, one spread over Root and Child, one across.
        rig.store->setCollections({namedCollection(1, "Root"), namedCollection(2, "Child", 1), namedCollection(3, "Leaf")});
        // The list in each group names the collections its files are in. Groups 1 and 2 stay
        // within Child and Leaf; 3 spans Root and Child and belongs to Root, which holds both; 4
        // spans Child and Leaf, which share no collection, and so goes to "Across collections".
        rig.store->setDupGroups({testing::dupGroup(1, "exact", {2, 2}), testing::dupGroup(2, "optical", {3, 3}),
                                 testing::dupGroup(3, "optical", {1, 2}), testing::dupGroup(4, "exact", {2, 3})});
        const QModelIndex dupes = rig.model.sectionIndex("dupes");
        QStringList keys;
        for (int row = 0; row < rig.model.rowCount(dupes); ++row)
            keys.append(rig.model.index(row, 0, dupes).data(SidebarModel::ScopeKeyRole).toString());
        QCOMPARE(keys, (QStringList{"all", "c3", "c1", "across"})); // nodes by name, "Across collections" last
        const QModelIndex across = rig.model.index(3, 0, dupes);
        QCOMPARE(across.data().toString(), QStringLiteral("Across collections"));
        QCOMPARE(across.data(SidebarModel::CountRole).toLongLong(), 1);

        const QModelIndex root = rig.model.indexFor(SidebarItem::duplicateScope("c1"));
        QCOMPARE(root.data().toString(), QStringLiteral("Root"));
        QCOMPARE(root.data(SidebarModel::SymbolRole).toString(), QStringLiteral("folder"));
        // Group 3, which is Root's own, and group 1 from Child below it.
        QCOMPARE(root.data(SidebarModel::CountRole).toLongLong(), 2);
        QCOMPARE(childTitles(rig.model, root), QStringList{"Child"}); // its groups lie below it: no Exact or Likely row
        const QModelIndex child = rig.model.index(0, 0, root);
        QCOMPARE(childTitles(rig.model, child), QStringList{"Exact"});
        // The key of a kind row is its node's key, a bar and the kind; the "optical" groups go
        // under "likely".
        QCOMPARE(rig.model.index(0, 0, child).data(SidebarModel::ScopeKeyRole).toString(), QStringLiteral("c2|exact"));
        const QModelIndex leaf = rig.model.indexFor(SidebarItem::duplicateScope("c3"));
        QCOMPARE(childTitles(rig.model, leaf), QStringList{"Likely"});
        // The lookup by key has to find rows below a node as well as the nodes themselves.
        QCOMPARE(rig.model.indexFor(SidebarItem::duplicateScope("c3|likely")).data(SidebarModel::CountRole).toLongLong(), 1);
    }

    void countsChangeInPlace()
    {
        ModelRig rig;
        QList<PhotoCollection> collections{namedCollection(1, "Top", 0, 1), namedCollection(2, "Child", 1, 1)};
        rig.store->setCollections(collections);
        // The spies start after the first fill, so that they see only what the second
        // setCollections does.
        QSignalSpy removed(&rig.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&rig.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&rig.model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
        // A persistent index turns invalid when its row is removed, so its validity below shows
        // that the row itself was kept and not replaced by an equal one.
        const QPersistentModelIndex child = rig.model.collectionIndex(2);
        collections[1].fileCount = 40; // an import cycle: counts only
        collections[0].name = QStringLiteral("Top renamed");
        rig.store->setCollections(collections);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(reset.count(), 0);
        QVERIFY(changed.count() >= 1);
        QVERIFY(child.isValid());
        QCOMPARE(child.data().toString(), QStringLiteral("Child  \u00B7  40"));
        // The new name and the child's new count both reach the parent: 1 of its own and 40 below
        // it make 41.
        QCOMPARE(rig.model.collectionIndex(1).data().toString(), QStringLiteral("Top renamed  \u00B7  41"));
    }

    void structureReplacesOneList()
    {
        ModelRig rig;
        // The list is flat and the third argument is the parent's id, so A1 lies below A, and
        // removeAt(1) further down takes out B.
        QList<PhotoCollection> collections{namedCollection(1, "A"), namedCollection(2, "B"), namedCollection(3, "A1", 1)};
        rig.store->setCollections(collections);
        rig.store->setAlbums({namedAlbum(1, "Album")});
        const QPersistentModelIndex a = rig.model.collectionIndex(1);
        const QPersistentModelIndex album = rig.model.albumIndex(1);
        QSignalSpy replaced(&rig.model, &SidebarModel::rowsReplaced);
        collections.append(namedCollection(4, "A2", 1)); // an import adds a sub-collection
        rig.store->setCollections(collections);
        QCOMPARE(replaced.count(), 1);
        // The signal carries the parent of the replaced list. A2 goes below A, so that parent is
        // A, and the top list with A and B is left alone.
        QCOMPARE(replaced.first().first().value<QModelIndex>(), QModelIndex(a));
        QVERIFY(a.isValid()); // the rows around the changed list stay
        QVERIFY(album.isValid());
        QCOMPARE(childTitles(rig.model, a), (QStringList{"A1  \u00B7  0", "A2  \u00B7  0"}));

        collections.removeAt(1); // B goes: the top list changes
        rig.store->setCollections(collections);
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("collections")),
                 (QStringList{"A  \u00B7  0", "New Collection\u2026"}));
        // The album sits in another section, so replacing the top list of collections must not
        // touch its index.
        QVERIFY(album.isValid());
    }

    void sectionsMove()
    {
        ModelRig rig;
        rig.store->setAlbums({namedAlbum(1, "Album")});
        // Held across both reorderings: it stays valid only if the sections are truly moved, as
        // taking them out and putting them back would lose the rows below them.
        const QPersistentModelIndex album = rig.model.albumIndex(1);
        QSignalSpy moved(&rig.model, &QAbstractItemModel::rowsMoved);
        rig.model.setSectionOrder({"clouds", "collections", "albums", "smart", "dupes"});
        QCOMPARE(rig.model.sections(), (QStringList{"clouds", "collections", "albums", "smart", "dupes"}));
        QVERIFY(moved.count() >= 1);
        QVERIFY(album.isValid());
        // A repeat shows once, at its first place.
        rig.model.setSectionOrder({"smart", "smart", "collections", "albums", "dupes", "clouds"});
        // Six names went in with "smart" twice; five sections come out, since a second row for the
        // same section would have no data of its own to show.
        QCOMPARE(rig.model.sections(), (QStringList{"smart", "collections", "albums", "dupes", "clouds"}));
        QCOMPARE(album.data().toString(), QStringLiteral("Album  \u00B7  0"));
    }

    void cyclesAndRepeatsDrawReachableRows()
    {
        ModelRig rig;
        // Three kinds of bad input at once: id 1 comes back as "Again" below its own child A,
        // which closes a loop; X and Y are each other's parent, so no path leads to them from the
        // top level; and A is listed twice.
        rig.store->setCollections({namedCollection(1, "Root"), namedCollection(2, "A", 1), namedCollection(1, "Again", 2),
                                   namedCollection(7, "X", 8), namedCollection(8, "Y", 7), namedCollection(2, "A", 1)});
        // X and Y are left out, as neither can be reached from the top level.
        QCOMPARE(childTitles(rig.model, rig.model.sectionIndex("collections")),
                 (QStringList{"Root  \u00B7  0", "New Collection\u2026"}));
        QCOMPARE(childTitles(rig.model, rig.model.collectionIndex(1)), QStringList{"A  \u00B7  0"});
        // "Again" would be the child of A, but its id already belongs to Root. Drawing it would
        // make the tree endless, so A has no rows.
        QCOMPARE(rig.model.rowCount(rig.model.collectionIndex(2)), 0);
    }

    void dragOffersRecordsOfRowsAndHeaders()
    {
        ModelRig rig;
        rig.store->setCollections({namedCollection(3, "C")});
        rig.store->setAlbums({namedAlbum(7, "Seven")});
        // mimeData returns a new object that belongs to the caller, hence the unique_ptr.
        std::unique_ptr<QMimeData> collection(rig.model.mimeData({rig.model.collectionIndex(3)}));
        QCOMPARE(collection->formats(), QStringList{"application/x-app.korimbel.collection-ref"});
        QCOMPARE(collection->data("application/x-app.korimbel.collection-ref"), QByteArray(R"({"id":3})"));
        std::unique_ptr<QMimeData> album(rig.model.mimeData({rig.model.albumIndex(7)}));
        QCOMPARE(album->data("application/x-app.korimbel.album-ref"), QByteArray(R"({"id":7})"));
        std::unique_ptr<QMimeData> header(rig.model.mimeData({rig.model.sectionIndex("albums")}));
        // A section's record carries its name as a string, where collections and albums carry a
        // number.
        QCOMPARE(header->data("application/x-app.korimbel.section-ref"), QByteArray(R"({"id":"albums"})"));
        // Rows without a record give a null pointer instead of empty data, which in Qt means that
        // no drag starts.
        QVERIFY(!rig.model.mimeData({rig.model.allPhotosIndex()}));
        QVERIFY(!rig.model.mimeData({rig.model.index(1, 0, rig.model.sectionIndex("collections"))})); // a button
    }

    void dropsOntoRowsOnly()
    {
        ModelRig rig;
        rig.store->setAlbums({namedAlbum(3, "Three"), namedAlbum(7, "Seven")});
        QMimeData data;
        data.setData("application/x-app.korimbel.album-ref", R"({"id":7})");
        const QModelIndex three = rig.model.albumIndex(3);
        // Row and column -1 with a valid parent is Qt's way of saying that the drop is on the item
        // itself; 0 and 0 in the next check mean a place among its children.
        QVERIFY(rig.model.canDropMimeData(&data, Qt::MoveAction, -1, -1, three));
        QVERIFY(!rig.model.canDropMimeData(&data, Qt::MoveAction, 0, 0, three)); // between rows
        // An album can't become its own parent.
        QVERIFY(!rig.model.canDropMimeData(&data, Qt::MoveAction, -1, -1, rig.model.albumIndex(7)));
        QSignalSpy accepted(&rig.model, &SidebarModel::dropAccepted);
        QVERIFY(rig.model.dropMimeData(&data, Qt::MoveAction, -1, -1, three));
        QCOMPARE(accepted.count(), 0); // answered first, acted on afterwards
        // The signal is sent from the event loop after dropMimeData has returned, so wait() has to
        // run that loop before the drop can be read.
        QVERIFY(accepted.wait(testing::hangGuardMs));
        const auto drop = accepted.first().first().value<SidebarDrop>();
        QCOMPARE(drop.action, SidebarDrop::Action::moveAlbum);
        // The id is that of the dragged album from the record, and the parent is the row it was
        // dropped on.
        QCOMPARE(drop.id, 7);
        QCOMPARE(drop.parent, std::optional<qint64>(3));
    }
};

KORIMBEL_TEST_MAIN(SidebarModelTest)
#include "tst_sidebarmodel.moc"
