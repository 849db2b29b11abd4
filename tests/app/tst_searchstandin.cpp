// Search and saving a smart collection from the main window against the real stand-in engine.

#include "ShellFixture.h"
#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/library/ExportSheet.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarView.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

using namespace testing;

class SearchStandinTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    // Declared after the two folders because members are destroyed in reverse order: the engine
    // goes before the directories it was given are removed.
    std::unique_ptr<standin::StandinProcess> m_engine;

private slots:
    void initTestCase()
    {
        // The names are the test data: "red" matches two of the three photos, "c++ red" one, and
        // "zebra" none. Renaming a photo or adding one changes the counts expected below.
        QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("c++ red.jpg")), 3));
        QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("red car.jpg")), 4));
        QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("blue sky.jpg")), 5));
        m_engine = std::make_unique<standin::StandinProcess>(m_library.filePath(QStringLiteral("Search.korimbel")));
        QVERIFY(m_engine->start());
        // The import has to be finished before any search runs. If a check fails here, Qt Test
        // runs none of the test functions.
        QCOMPARE(standin::importFolder(*m_engine, m_photos.path()).value("state").toString(), QStringLiteral("done"));
    }

    void init()
    {
        openShell();
        // The port is known only once the engine has started, so it is written into each test's
        // settings before the test builds its view.
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port);
    }
    void cleanup() { closeShell(); }

    void aPlusInTheWordsReachesTheEngine()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setSearchText(QStringLiteral("c++ red"));
        await(view.runSearch());
        QVERIFY(view.searching());
        // Read as blanks, "c red" would find the red car as well.
        QCOMPARE(m_store->searchResults().size(), 1);
        // The size check above also guards first(): a failed QCOMPARE returns from the test, so an
        // empty list is not read here.
        QVERIFY(m_store->searchResults().first().path.endsWith(QStringLiteral("c++ red.jpg")));
        QCOMPARE(view.searchHeaderText(), QStringLiteral("1 result for \u201Cc++ red\u201D"));
    }

    void theResultsPageShowsWhatMatched()
    {
        ContentView view(m_store.get(), m_connection.make());
        auto *column = new DetailColumn(m_store.get(), &view, &view);
        view.setSearchText(QStringLiteral("red"));
        await(view.runSearch());
        // The end of runSearch() is not taken to mean that the column has already changed its
        // page, so the page is waited for.
        QVERIFY(eventually([&] { return column->showsSearchResults() && column->searchResults()->showsGrid(); }));
        QCOMPARE(column->searchResults()->header()->text(), QStringLiteral("2 results for \u201Cred\u201D"));

        view.setSearchText(QStringLiteral("zebra"));
        await(view.runSearch());
        // A search without a match is still a search: the grid goes, but the results page stays
        // with a count of 0 and its "No matches" text.
        QVERIFY(eventually([&] { return !column->searchResults()->showsGrid(); }));
        QCOMPARE(column->searchResults()->header()->text(), QStringLiteral("0 results for \u201Czebra\u201D"));
        QCOMPARE(column->searchResults()->noMatches()->title(), QStringLiteral("No matches"));

        // Text made only of blanks ends the search instead of looking for blanks: the flag drops,
        // the results empty and the column leaves the results page.
        view.setSearchText(QStringLiteral("   "));
        await(view.runSearch());
        QVERIFY(!view.searching());
        QVERIFY(m_store->searchResults().isEmpty());
        QVERIFY(eventually([&] { return !column->showsSearchResults(); }));
    }

    void savingASmartCollection()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setFilter(ContentView::Filter::kept);
        view.setMinUserStars(2);
        view.setSearchText(QStringLiteral("red"));
        // Sets the search state without running a query. The saved collection takes the field's
        // text only while the view is searching; otherwise its search text would be empty.
        view.setSearching(true);
        view.setSmartNameDraft(QStringLiteral("Red keepers"));
        await(view.saveSmartCollection());
        QVERIFY(!m_store->lastMessage());
        const QList<SmartCollection> &lists = m_store->smartCollections();
        QVERIFY(!lists.isEmpty());
        // The new collection is looked for at the end, since the shared engine may already hold
        // others.
        const SmartCollection &saved = lists.constLast();
        QCOMPARE(saved.name, QStringLiteral("Red keepers"));
        QCOMPARE(saved.show, QStringLiteral("kept"));
        // The AI minimum was not set on the view, so it is saved as 0, apart from the user minimum
        // of 2.
        QCOMPARE(saved.minAi, 0);
        QCOMPARE(saved.minUser, 2);
        QCOMPARE(saved.search, std::optional<QString>(QStringLiteral("red")));

        // The engine refuses a blank name; the window says so.
        view.setSmartNameDraft(QStringLiteral("  "));
        await(view.saveSmartCollection());
        QVERIFY(m_store->lastMessage().has_value());
        // Only the window's own prefix is compared, so the reason that follows it may change its
        // wording.
        QVERIFY2(m_store->lastMessage()->startsWith(QStringLiteral("Couldn't save smart collection: ")),
                 qPrintable(*m_store->lastMessage()));
        QCOMPARE(m_store->smartCollections().size(), lists.size());
    }

    // A new user's walk: words typed with spaces around them, the results saved as a smart
    // collection, the collection opened again, then exported from the sidebar: the folder gets
    // the photos the window showed, no others.
    void aSavedSearchExportsWhatItShows()
    {
        ContentView view(m_store.get(), m_connection.make());
        view.setSearchText(QStringLiteral("  red "));
        await(view.runSearch());
        QVERIFY(view.searching());
        // Both red photos are found, so the blanks around the word do not narrow the search.
        QCOMPARE(m_store->searchResults().size(), 2);
        view.setSmartNameDraft(QStringLiteral("Reds"));
        await(view.saveSmartCollection());
        QVERIFY(!m_store->lastMessage());
        const QList<SmartCollection> &lists = m_store->smartCollections();
        // Looked up by name and not by position or count, because other tests save into the same
        // engine.
        const auto found = std::find_if(lists.cbegin(), lists.cend(), [](const SmartCollection &s) { return s.name == u"Reds"; });
        QVERIFY(found != lists.cend());
        // A copy, so that it stays usable whatever happens to the store's list while the
        // collection is reopened and exported.
        const SmartCollection saved = *found;

        view.endSearch(); // the search ends before the collection is opened again
        // The results must be seen empty first. Otherwise the two photos of the old search could
        // satisfy the wait for two results below before the collection had loaded anything.
        QVERIFY(eventually([&] { return m_store->searchResults().isEmpty(); }));
        view.applySmartCollection(saved);
        QVERIFY(eventually([&] { return view.searching() && m_store->searchResults().size() == 2; }));
        QSet<QString> shown;
        const PhotoRowList &visible = view.visibleImages();
        for (qsizetype i = 0; i < visible.size(); ++i)
            shown.insert(QFileInfo(visible.at(i).path).completeBaseName());
        // Sets compare the photos without regard to order. The extra parentheses keep the macro
        // from splitting its arguments at the comma between the braces.
        QCOMPARE(shown, (QSet<QString>{QStringLiteral("c++ red"), QStringLiteral("red car")}));

        SidebarView sidebar(m_store.get(), [](const SmartCollection &) {}, [] {});
        sidebar.setSmartToExport(saved);
        auto *sheet = qobject_cast<ExportSheet *>(sidebar.dialogs()->exportSmartSheet());
        QVERIFY(sheet);
        QTemporaryDir folder;
        const QString dest = folder.path();
        // Stands in for the folder dialog, which would otherwise wait for a user, and answers with
        // the temporary folder.
        sheet->setFolderChooser([dest](const QString &, const QString &) { return std::optional<QString>(dest); });
        sheet->chooseFolder();
        sheet->startExport();
        // The sidebar drops its collection when the export is over, which is the sign that the
        // folder can be read.
        QVERIFY(eventually([&] { return !sidebar.smartToExport(); }));
        QVERIFY2(!m_store->lastMessage(), qPrintable(m_store->lastMessage().value_or(QString())));
        QSet<QString> written;
        // Hidden files are listed too, so a leftover shows up: ".part" has an empty complete base
        // name, and that extra entry would make the sets differ.
        for (const QFileInfo &file : QDir(dest).entryInfoList(QDir::Files | QDir::Hidden))
            written.insert(file.completeBaseName());
        QCOMPARE(written, shown);
    }
};

KORIMBEL_TEST_MAIN(SearchStandinTest)
#include "tst_searchstandin.moc"
