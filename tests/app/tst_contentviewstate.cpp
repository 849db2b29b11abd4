// What the main window remembers beyond the store, and its three enumerations.

#include "ShellFixture.h"
#include "support/TestMain.h"

#include "app/ContentView.h"

using namespace testing;

// Builds ContentView windows over the store and connection that the fixture holds, then reads back
// their defaults, change signals and text forms. A window keeps two kinds of state: settings such
// as the duplicate tile size, which reach other windows on the same store, and view state such as
// the layout, which stays its own. The shell is opened before and closed after each test function
// and each data row, so a test must create its windows inside its own body.
class ContentViewStateTest : public QObject, private ShellFixture {
    Q_OBJECT
private:

private slots:
    void init() { openShell(); }

    void cleanup() { closeShell(); }

    void freshWindow()
    {
        ContentView view(m_store.get(), m_connection.make());
        QVERIFY(view.showInspector());
        QCOMPARE(view.layout(), ContentView::Layout::cull);
        QCOMPARE(view.filter(), ContentView::Filter::survivors);
        // The raw text differs from the enumerator: survivors reads "Suggested".
        QCOMPARE(ContentView::rawValue(view.filter()), QStringLiteral("Suggested"));
        QCOMPARE(view.matchMode(), ContentView::FilterMatch::all);
        QCOMPARE(view.cursor(), 0);
        QVERIFY(view.selection().isEmpty());
        QVERIFY(!view.selectionAnchor());
        QCOMPARE(view.tileSize(), 170.0);
        QCOMPARE(view.dupTileSize(), 200.0);
        QVERIFY(view.keepEngineOnQuit()); // true before the user ever changed it
        QVERIFY(!view.onboarded());
        QVERIFY(!view.featureTourSeen());
        QVERIFY(view.whatsNewLastSeenBuild().isEmpty());
        QVERIFY(!view.whatsNewSuppressed());
        QVERIFY(view.updateNotifiedBuild().isEmpty());
    }

    void settingsAreSharedByWindows()
    {
        ContentView first(m_store.get(), m_connection.make());
        ContentView second(m_store.get(), m_connection.make());
        // The spy watches the second window while the first is changed, so the one signal counted
        // below must have crossed between them.
        QSignalSpy changed(&second, &ContentView::dupTileSizeChanged);
        first.setDupTileSize(260);
        QCOMPARE(second.dupTileSize(), 260.0);
        QCOMPARE(changed.size(), 1);
        // The setting starts out true, so only false can show that the second window follows.
        first.setKeepEngineOnQuit(false);
        QVERIFY(!second.keepEngineOnQuit());
        // View state is each window's own.
        first.setLayout(ContentView::Layout::grid);
        QCOMPARE(second.layout(), ContentView::Layout::cull);
    }

    void settersSignalOnlyChanges()
    {
        ContentView view(m_store.get(), m_connection.make());
        QSignalSpy selection(&view, &ContentView::selectionChanged);
        view.setSelection({1, 2});
        // The same two ids in another order are the same selection, so the count stays at 1.
        view.setSelection({2, 1});
        QCOMPARE(selection.size(), 1);
        QSignalSpy inspector(&view, &ContentView::showInspectorChanged);
        // The inspector is already shown in a new window; setting true again must stay silent.
        view.setShowInspector(true);
        QCOMPARE(inspector.size(), 0);
    }

    // Each text goes through all three parsers, and -1 marks a parser that must refuse it. "Cull",
    // for example, is a layout but neither a filter nor a match mode.
    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("layout"); // -1: none
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("match");
        QTest::newRow("Cull") << "Cull" << int(ContentView::Layout::cull) << -1 << -1;
        QTest::newRow("Faces") << "Faces" << int(ContentView::Layout::faces) << -1 << -1;
        QTest::newRow("All") << "All" << -1 << int(ContentView::Filter::all) << -1;
        QTest::newRow("AI Rejects") << "AI Rejects" << -1 << int(ContentView::Filter::aiRejects) << -1;
        QTest::newRow("Suggested") << "Suggested" << -1 << int(ContentView::Filter::survivors) << -1;
        QTest::newRow("Match any") << "Match any" << -1 << -1 << int(ContentView::FilterMatch::any);
        // Parsing is case-sensitive: "All" is a filter, "all" is nothing.
        QTest::newRow("lower-case all") << "all" << -1 << -1 << -1;
        // An enumerator's own name is not accepted as raw text either.
        QTest::newRow("case name survivors") << "survivors" << -1 << -1 << -1;
        QTest::newRow("empty") << "" << -1 << -1 << -1;
    }

    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, layout);
        QFETCH(int, filter);
        QFETCH(int, match);
        const auto l = ContentView::layoutFromRaw(raw);
        const auto f = ContentView::filterFromRaw(raw);
        const auto m = ContentView::filterMatchFromRaw(raw);
        QCOMPARE(l ? int(*l) : -1, layout);
        QCOMPARE(f ? int(*f) : -1, filter);
        QCOMPARE(m ? int(*m) : -1, match);
        // Whatever was parsed must convert back to the same text; refused texts skip this.
        if (l)
            QCOMPARE(ContentView::rawValue(*l), raw);
        if (f)
            QCOMPARE(ContentView::rawValue(*f), raw);
        if (m)
            QCOMPARE(ContentView::rawValue(*m), raw);
    }

    void caseNames()
    {
        // caseName returns the enumerator's spelling, "aiRejects", where rawValue gives "AI
        // Rejects".
        QCOMPARE(ContentView::caseName(ContentView::Filter::aiRejects), QStringLiteral("aiRejects"));
        QCOMPARE(ContentView::caseName(ContentView::Filter::survivors), QStringLiteral("survivors"));
        QCOMPARE(ContentView::caseName(ContentView::FilterMatch::any), QStringLiteral("any"));
    }
};

KORIMBEL_TEST_MAIN(ContentViewStateTest)
#include "tst_contentviewstate.moc"
