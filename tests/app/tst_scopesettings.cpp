// The main window's settings per scope: tile sizes per layout and the filters, their keys, what
// stored values load as, and the guards of the smart collection and of loading itself.

#include "ShellFixture.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "core/Defaults.h"
#include "store/LibraryStore.h"

using namespace testing;

// Checks how ContentView keeps its filters and tile sizes per scope in the store's defaults. A key
// is made of the setting's name, for tile sizes also the layout, and then the collection's id, or
// "all" without one. Some tests write raw values first and read what the view loads; others change
// the view and read what it saved. Setters save at once, except while filters are being loaded or
// a smart collection is active. Choosing another collection or layout makes the view load the
// matching values without being told to.
class ScopeSettingsTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    // The very object the view reads and writes, so a value set here is found by the view and the
    // other way round.
    Defaults &defaults() { return m_store->defaults(); }

private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    void firstLaunchDefaults()
    {
        ContentView view(m_store.get(), m_connection.make());
        // The view is moved off its defaults first, so loadFilters() has to bring them back.
        // Without this flag the setters would store "kept" and "any", and loading would return
        // those.
        view.setLoadingFilters(true); // set without saving
        view.setFilter(ContentView::Filter::kept);
        view.setMatchMode(ContentView::FilterMatch::any);
        view.setLoadingFilters(false);
        view.loadFilters();
        QCOMPARE(view.filter(), ContentView::Filter::survivors);
        QCOMPARE(view.minAIRating(), 0.0);
        QCOMPARE(view.minUserStars(), 0.0);
        QVERIFY(!view.hideDuplicates());
        QVERIFY(!view.onlyEdited());
        QCOMPARE(view.matchMode(), ContentView::FilterMatch::all);
        for (const auto layout : {ContentView::Layout::cull, ContentView::Layout::grid, ContentView::Layout::groups,
                                  ContentView::Layout::faces}) {
            view.setLayout(layout);
            view.loadTileSize();
            // The groups layout starts with larger tiles, 240 against 170 in the other three.
            QCOMPARE(view.tileSize(), layout == ContentView::Layout::groups ? 240.0 : 170.0);
        }
    }

    // The key's layout part is a capitalised name and its last part the scope: collection 12 in
    // the grid gives "tileSize.Grid.12", and no collection gives "all".
    void keys_data()
    {
        QTest::addColumn<std::optional<qint64>>("collection");
        QTest::addColumn<ContentView::Layout>("layout");
        QTest::addColumn<QString>("key");
        QTest::newRow("grid of collection 12") << std::optional<qint64>(12) << ContentView::Layout::grid << "tileSize.Grid.12";
        QTest::newRow("groups of the library") << std::optional<qint64>() << ContentView::Layout::groups << "tileSize.Groups.all";
        QTest::newRow("cull") << std::optional<qint64>() << ContentView::Layout::cull << "tileSize.Cull.all";
        QTest::newRow("faces") << std::optional<qint64>(3) << ContentView::Layout::faces << "tileSize.Faces.3";
    }
    void keys()
    {
        QFETCH(std::optional<qint64>, collection);
        QFETCH(ContentView::Layout, layout);
        QFETCH(QString, key);
        ContentView view(m_store.get(), m_connection.make());
        m_store->setSelectedCollectionID(collection);
        // The layout is passed in, so the view doesn't have to switch to it to tell its key.
        QCOMPARE(view.tileSizeKey(layout), key);
    }

    // Each row stores one raw value, and its property column tells storedValues() which getter to
    // compare. Most rows hold values that must not be taken as they stand.
    void storedValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("loaded");
        using F = ContentView::Filter;
        QTest::newRow("show toDelete is rejects") << "filter.show.all" << QVariant("toDelete") << "filter" << QVariant::fromValue(F::rejects);
        // "Suggested" is a title and not a case name, so it isn't recognised and loads as all.
        // That differs from a missing value, which loads as survivors.
        QTest::newRow("show title is all") << "filter.show.all" << QVariant("Suggested") << "filter" << QVariant::fromValue(F::all);
        QTest::newRow("show case name") << "filter.show.all" << QVariant("aiRejects") << "filter" << QVariant::fromValue(F::aiRejects);
        QTest::newRow("match title is all") << "filter.match.all" << QVariant("Match any") << "match" << QVariant::fromValue(ContentView::FilterMatch::all);
        QTest::newRow("match any") << "filter.match.all" << QVariant("any") << "match" << QVariant::fromValue(ContentView::FilterMatch::any);
        QTest::newRow("AI stars") << "filter.minAI.all" << QVariant(3.0) << "minAI" << QVariant(3.0);
        // Stored as text that reads as infinity when turned into a number. No photo could reach
        // such a minimum, so it loads as 0.
        QTest::newRow("AI stars infinite") << "filter.minAI.all" << QVariant("inf") << "minAI" << QVariant(0.0);
        // NaN makes comparisons with a bound false, so a plain check for below 0 or above 5 would
        // let it through; it has to be caught by itself.
        QTest::newRow("AI stars not a number") << "filter.minAI.all" << QVariant("nan") << "minAI" << QVariant(0.0);
        // Out of range means no minimum: 7 becomes 0 and is not cut down to 5.
        QTest::newRow("AI stars above five") << "filter.minAI.all" << QVariant(7.0) << "minAI" << QVariant(0.0);
        QTest::newRow("your stars negative") << "filter.minUser.all" << QVariant(-1.0) << "minUser" << QVariant(0.0);
        QTest::newRow("your stars text") << "filter.minUser.all" << QVariant("lots") << "minUser" << QVariant(0.0);
        QTest::newRow("hide duplicates") << "filter.hideDup.all" << QVariant(true) << "hideDup" << QVariant(true);
        QTest::newRow("edited only") << "filter.onlyEdited.all" << QVariant(true) << "onlyEdited" << QVariant(true);
        QTest::newRow("tile size") << "tileSize.Cull.all" << QVariant(220.0) << "tile" << QVariant(220.0);
        // An unusable size falls back to the layout's default, here 170.
        QTest::newRow("tile size negative") << "tileSize.Cull.all" << QVariant(-5.0) << "tile" << QVariant(170.0);
    }
    void storedValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, property);
        QFETCH(QVariant, loaded);
        defaults().setValue(key, stored);
        ContentView view(m_store.get(), m_connection.make());
        view.loadFilters();
        // Loads for the layout a new view starts with. That is cull, which is why the rows store
        // their sizes under "tileSize.Cull.all".
        view.loadTileSize();
        // One getter is compared per row, and a property name that matches none of these falls
        // through to the tile size.
        if (property == u"filter")
            QCOMPARE(view.filter(), loaded.value<ContentView::Filter>());
        else if (property == u"match")
            QCOMPARE(view.matchMode(), loaded.value<ContentView::FilterMatch>());
        else if (property == u"minAI")
            QCOMPARE(view.minAIRating(), loaded.toDouble());
        else if (property == u"minUser")
            QCOMPARE(view.minUserStars(), loaded.toDouble());
        else if (property == u"hideDup")
            QCOMPARE(view.hideDuplicates(), loaded.toBool());
        else if (property == u"onlyEdited")
            QCOMPARE(view.onlyEdited(), loaded.toBool());
        else
            QCOMPARE(view.tileSize(), loaded.toDouble());
    }

    // The old name is understood when loading but not written again: "toDelete" loads as rejects,
    // and the next save stores "rejects".
    void theRetiredShowValueIsSavedUnderItsNewName()
    {
        defaults().setValue(QStringLiteral("filter.show.all"), QStringLiteral("toDelete"));
        ContentView view(m_store.get(), m_connection.make());
        view.loadFilters();
        // Filters are saved together, so a change of the AI stars also rewrites the show value and
        // stores the defaults of those never touched.
        view.setMinAIRating(2); // any change saves all six keys
        QCOMPARE(defaults().stringValue(QStringLiteral("filter.show.all")), QStringLiteral("rejects"));
        QCOMPARE(defaults().doubleValue(QStringLiteral("filter.minAI.all")), 2.0);
        QCOMPARE(defaults().doubleValue(QStringLiteral("filter.minUser.all")), 0.0);
        QCOMPARE(defaults().boolValue(QStringLiteral("filter.hideDup.all")), false);
        QCOMPARE(defaults().boolValue(QStringLiteral("filter.onlyEdited.all")), false);
        QCOMPARE(defaults().stringValue(QStringLiteral("filter.match.all")), QStringLiteral("all"));
    }

    void loadingSavesNothing()
    {
        defaults().setValue(QStringLiteral("filter.show.all"), QStringLiteral("Suggested"));
        ContentView view(m_store.get(), m_connection.make());
        view.loadFilters();
        // The view falls back to all while the stored text stays as it was. Had loading saved its
        // result, the next check would find "all" there.
        QCOMPARE(view.filter(), ContentView::Filter::all);
        QCOMPARE(defaults().stringValue(QStringLiteral("filter.show.all")), QStringLiteral("Suggested"));
        QVERIFY(!defaults().contains(QStringLiteral("filter.minAI.all")));
    }

    void eachCollectionKeepsItsOwnSettings()
    {
        // Collection 7 has values stored before the view exists; collection 3 gets its own through
        // the setters below.
        defaults().setValue(QStringLiteral("filter.show.7"), QStringLiteral("kept"));
        defaults().setValue(QStringLiteral("tileSize.Grid.7"), 300.0);
        ContentView view(m_store.get(), m_connection.make());
        view.setLayout(ContentView::Layout::grid);
        m_store->setSelectedCollectionID(3);
        // Saved under collection 3, since that is the one selected now.
        view.setFilter(ContentView::Filter::rejects);
        view.setTileSize(200);
        // The switch alone loads the other collection's values. What was set for 3 must by now be
        // stored, as the view no longer holds it.
        m_store->setSelectedCollectionID(7);
        QCOMPARE(view.filter(), ContentView::Filter::kept);
        QCOMPARE(view.tileSize(), 300.0);
        // Loading 7 must not write its values over those of 3: rejects and 200 are still there,
        // and come back when 3 is chosen again.
        QCOMPARE(defaults().stringValue(QStringLiteral("filter.show.3")), QStringLiteral("rejects"));
        QCOMPARE(defaults().doubleValue(QStringLiteral("tileSize.Grid.3")), 200.0);
        m_store->setSelectedCollectionID(3);
        QCOMPARE(view.filter(), ContentView::Filter::rejects);
        QCOMPARE(view.tileSize(), 200.0);
    }

    void anAlbumUsesTheLibrarysSettings()
    {
        defaults().setValue(QStringLiteral("filter.show.all"), QStringLiteral("kept"));
        ContentView view(m_store.get(), m_connection.make());
        // Nothing is stored for collection 4, so its filter would be the default, survivors.
        // Ending with kept shows that the album reads the library's key and not the collection's.
        m_store->setSelectedCollectionID(4);
        m_store->selectAlbum(9);
        QCOMPARE(view.filterScope(), QStringLiteral("all"));
        QCOMPARE(view.filter(), ContentView::Filter::kept);
    }

    // A smart collection brings its own filters. Changes made on top of them stay in the view and
    // don't reach the library's keys.
    void aSmartCollectionsFiltersAreNeitherSavedNorReplaced()
    {
        defaults().setValue(QStringLiteral("filter.show.5"), QStringLiteral("kept"));
        ContentView view(m_store.get(), m_connection.make());
        SmartCollection smart;
        smart.id = 40;
        smart.show = QStringLiteral("rejects");
        view.applySmartCollection(smart);
        QCOMPARE(view.filter(), ContentView::Filter::rejects);
        view.setFilter(ContentView::Filter::aiRejects);
        view.setMinUserStars(4);
        QVERIFY(!defaults().contains(QStringLiteral("filter.show.all")));
        QVERIFY(!defaults().contains(QStringLiteral("filter.minUser.all")));
        // Has no effect while the smart collection is active. Otherwise the filter would go to
        // survivors, as nothing is stored under "all".
        view.loadFilters();
        QCOMPARE(view.filter(), ContentView::Filter::aiRejects);

        // Selecting a collection leaves the smart collection, and its settings come in.
        m_store->setSelectedCollectionID(5);
        QVERIFY(!m_store->activeSmartCollectionID());
        QCOMPARE(view.filter(), ContentView::Filter::kept);
        QCOMPARE(view.minUserStars(), 0.0);
    }

    void tileSizeFollowsTheLayout()
    {
        defaults().setValue(QStringLiteral("tileSize.Groups.all"), 310.0);
        ContentView view(m_store.get(), m_connection.make());
        // Changing the layout loads that layout's size; no loadTileSize() call is needed.
        view.setLayout(ContentView::Layout::groups);
        QCOMPARE(view.tileSize(), 310.0);
        view.setLayout(ContentView::Layout::grid);
        QCOMPARE(view.tileSize(), 170.0);
        // Stored for the grid alone; the 310 of the groups layout must stay as it is.
        view.setTileSize(190);
        QCOMPARE(defaults().doubleValue(QStringLiteral("tileSize.Grid.all")), 190.0);
        QCOMPARE(defaults().doubleValue(QStringLiteral("tileSize.Groups.all")), 310.0);
    }
};

KORIMBEL_TEST_MAIN(ScopeSettingsTest)
#include "tst_scopesettings.moc"
