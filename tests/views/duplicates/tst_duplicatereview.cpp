// The duplicate review screen: title, scope menu, figures, progress, empty state and the list.

#include "ReviewRig.h"

#include "support/Await.h"
#include "support/TestMain.h"
#include "views/common/Formatters.h"
#include "views/duplicates/DuplicateMemberPreview.h"
#include "views/common/EmptyStateView.h"
#include "views/duplicates/DuplicateProgressPane.h"
#include "views/duplicates/DuplicateSectionHeader.h"
#include "views/duplicates/DuplicateStatBlock.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace testing;

namespace {

// Separators are listed as a dash, so comparing the list also checks where they stand in the menu.
QStringList menuEntries(const QMenu &menu)
{
    QStringList entries;
    for (const QAction *action : menu.actions())
        entries.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return entries;
}

// Id and kind are fixed; state, counts and remaining seconds vary. The job serves both as the
// engine's answer to a scan request and as the store's active job.
Job scanJob(const QString &state, qint64 done, qint64 total, double eta)
{
    Job job;
    job.id = 7;
    job.kind = QStringLiteral("dedup");
    job.state = state;
    job.done = done;
    job.total = total;
    job.etaSeconds = eta;
    return job;
}

// Two exact groups in collection 1 and one likely group across collections 1 and 2.
QList<DupGroup> mixedGroups()
{
    // Copies 2, 4 and 6 are the ones marked "delete", one in each group. The figures below add up
    // their sizes: 1002, 1004 and 1006 bytes.
    DupMember a = dupMember(1, 1, QStringLiteral("keep"));
    DupMember b = dupMember(2, 1, QStringLiteral("delete"));
    DupMember c = dupMember(3, 1, QStringLiteral("keep"));
    DupMember d = dupMember(4, 1, QStringLiteral("delete"));
    DupMember e = dupMember(5, 1, QStringLiteral("keep"));
    DupMember f = dupMember(6, 2, QStringLiteral("delete"));
    // The optical group stands between the exact ones, so a list in the order 10, 12, 11 shows
    // that the model sorts by kind. It is also the only group with copies in two collections,
    // which makes it the one match for the "across" scope.
    return {dupGroup(10, {a, b}), dupGroup(11, {e, f}, QStringLiteral("optical")), dupGroup(12, {c, d})};
}

} // namespace

// The tests drive the review through its widgets or by setting the store's state, then read the
// result from labels, the model and the requests the fake engine recorded. Those that need a view
// build their own rig, so nothing carries over between them.
class DuplicateReviewTest : public QObject {
    Q_OBJECT
private slots:
    void withoutAReportTheEmptyStateOffersAScan()
    {
        ReviewRig rig;
        QCOMPARE(rig.view->titleLabel()->text(), QStringLiteral("Duplicate Management"));
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::empty);
        QVERIFY(rig.view->emptyState()->isVisible());
        QCOMPARE(rig.view->emptyState()->title(), QStringLiteral("No duplicates yet"));
        QCOMPARE(rig.view->emptyState()->description(),
                 QStringLiteral("Run a scan to find exact and optical duplicates across your library or a collection. "
                                "Nothing is deleted without your say-so."));
        QCOMPARE(rig.view->emptyState()->action()->text(), QStringLiteral("Find Duplicates"));
        QVERIFY(!rig.view->summaryPanel()->isVisible());
        QCOMPARE(rig.view->scopeButton()->text(), QStringLiteral("Find Duplicates\u2026"));
        // Without a report there is nothing to clear, and without a selected collection there is
        // no entry for one, so neither the separator nor Clear Results is present.
        QCOMPARE(menuEntries(*rig.view->scopeMenu()), QStringList{QStringLiteral("Whole Library")});

        // Each appearance without a report asks for it again.
        const int asked = rig.engine.count("GET", QStringLiteral("api/dedup/report"));
        // The rig has already shown the view, so it has asked at least once. The number is kept
        // and only the difference is checked below.
        QVERIFY(asked >= 1);
        rig.view->hide();
        rig.view->show();
        // Requests recorded so far count towards the target, hence the current number plus one.
        QVERIFY(rig.engine.waitForRequests(int(rig.engine.requests().size()) + 1));
        // Exactly one more: showing the view asks for the report, hiding it does not.
        QCOMPARE(rig.engine.count("GET", QStringLiteral("api/dedup/report")), asked + 1);

        // The answer has to be registered before the click, since the click sends the scan
        // request.
        rig.engine.on("POST", QStringLiteral("api/dedup/scan"), FakeResponse::json(wire::encodeObject(scanJob("queued", 0, 0, 0))));
        QTest::mouseClick(rig.view->emptyState()->action(), Qt::LeftButton);
        QVERIFY(rig.engine.waitForRequests(1));
        // Other requests have been recorded by now, so the scan's own POST is waited for by its
        // path.
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/scan")) == 1; }));
        // A scan of the whole library goes out as collection 0, where a scan of one collection
        // sends its id.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/dedup/scan")).first().json().value("collection").toInteger(), 0);
    }

    void scopeMenuFollowsTheReportAndTheSelectedCollection()
    {
        ReviewRig rig(mixedGroups());
        // With a report present the button offers a rescan instead of a first scan.
        QCOMPARE(rig.view->scopeButton()->text(), QStringLiteral("Rescan\u2026"));
        QCOMPARE(menuEntries(*rig.view->scopeMenu()),
                 (QStringList{QStringLiteral("Whole Library"), QStringLiteral("—"), QStringLiteral("Clear Results")}));

        // The menu entry takes its name from this list, so the collections are needed besides the
        // selected id.
        rig.store->setCollections({namedCollection(1, QStringLiteral("Trips")), namedCollection(2, QStringLiteral("Home"))});
        rig.store->setSelectedCollectionID(qint64(1));
        rig.store->setDuplicatesActive(true); // choosing a collection left duplicate mode; the review still reads it
        QCOMPARE(menuEntries(*rig.view->scopeMenu()),
                 (QStringList{QStringLiteral("Whole Library"), QStringLiteral("Collection \u201CTrips\u201D"),
                              QStringLiteral("—"), QStringLiteral("Clear Results")}));
        // A selected id that is not among the collections has no entry.
        rig.store->setSelectedCollectionID(qint64(99));
        // Back to three entries: Whole Library, the separator and Clear Results.
        QCOMPARE(menuEntries(*rig.view->scopeMenu()).size(), 3);
        // Selects a known collection again, so that the entry triggered below exists.
        rig.store->setSelectedCollectionID(qint64(1));

        rig.engine.on("POST", QStringLiteral("api/dedup/scan"), FakeResponse::json(wire::encodeObject(scanJob("queued", 0, 0, 0))));
        // Index 1 is the collection's entry only while a known collection is selected; otherwise
        // the separator stands there.
        rig.view->scopeMenu()->actions().at(1)->trigger();
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/scan")) == 1; }));
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/dedup/scan")).first().json().value("collection").toInteger(), 1);

        // The scan's follower reloads the duplicates when it ends: clear after that.
        QVERIFY(eventually([&] { return !rig.store->dedupTask(); }));
        // Lets the reload's requests finish, as a late answer could bring back the report that is
        // cleared next.
        rig.engine.waitForQuiet();
        // Clear Results is the last entry with or without a collection's entry, so it is found
        // from the end.
        rig.view->scopeMenu()->actions().last()->trigger();
        QVERIFY(eventually([&] { return !rig.store->dupReport(); }));
        QCOMPARE(rig.view->scopeButton()->text(), QStringLiteral("Find Duplicates\u2026"));
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::empty);
    }

    void figuresFollowTheScopeAndTheSuggestions()
    {
        // Three groups with one copy marked "delete" in each give 3 groups, 3 duplicate files and
        // 1002 + 1004 + 1006 = 3012 reclaimable bytes.
        ReviewRig rig(mixedGroups());
        QVERIFY(rig.summary().isVisible());
        QCOMPARE(rig.summary().groupsFigure()->value(), QStringLiteral("3"));
        QCOMPARE(rig.summary().groupsFigure()->label(), QStringLiteral("groups"));
        QCOMPARE(rig.summary().groupsFigure()->detail(), QStringLiteral("2 exact \u00B7 1 optical"));
        QCOMPARE(rig.summary().copiesFigure()->value(), QStringLiteral("3"));
        QCOMPARE(rig.summary().copiesFigure()->label(), QStringLiteral("duplicate files"));
        QCOMPARE(rig.summary().copiesFigure()->detail(), QStringLiteral("extra copies found"));
        QCOMPARE(rig.summary().bytesFigure()->value(), byteSizeText(1002 + 1004 + 1006));
        QCOMPARE(rig.summary().bytesFigure()->label(), QStringLiteral("reclaimable"));
        QCOMPARE(rig.summary().bytesFigure()->detail(), QStringLiteral("if you delete every duplicate"));
        // The expected text comes from the panel's own title function, so this checks the count
        // and bytes passed to it; the wording is spelled out further down.
        QCOMPARE(rig.summary().trashButton()->text(), DuplicateSummaryPanel::trashTitle(3, 1002 + 1004 + 1006));

        // A copy kept by hand changes the Trash button, not the suggestions.
        await(rig.store->markDuplicates({2}, QStringLiteral("keep")));
        QCOMPARE(rig.summary().copiesFigure()->value(), QStringLiteral("3"));
        // Copy 2 no longer counts, which takes its 1002 bytes off the total and leaves 2 files
        // with 2010 bytes.
        QCOMPARE(rig.summary().trashButton()->text(), QStringLiteral("Move 2 to Trash \u00B7 ") + byteSizeText(1004 + 1006));

        // The heading row and the sections.
        QCOMPARE(rig.list().headingLabel()->text(), QStringLiteral("All duplicates"));
        QCOMPARE(rig.list().headingCountLabel()->text(), QStringLiteral("\u00B7 3 groups"));
        QCOMPARE(rig.list().exactHeader()->title(), QStringLiteral("Exact duplicates"));
        QCOMPARE(rig.list().exactHeader()->countText(), QStringLiteral("\u00B7 2"));
        QCOMPARE(rig.list().exactHeader()->subtitle(), QStringLiteral("byte-for-byte identical files"));
        // The kind "optical" is called "Likely" in the section heading and in the scope, but
        // "optical" in the summary figures.
        QCOMPARE(rig.list().likelyHeader()->title(), QStringLiteral("Likely duplicates"));
        QCOMPARE(rig.list().likelyHeader()->subtitle(), QStringLiteral("same image at a different resolution or encoding"));
        // Exact groups first, in the store's order, then the likely ones.
        QList<qint64> order;
        for (const DupGroup &g : rig.view->resultModel()->groups())
            order.append(g.id);
        QCOMPARE(order, (QList<qint64>{10, 12, 11}));
    }

    void aScopeWithoutGroupsShowsZeros()
    {
        ReviewRig rig(mixedGroups());
        // The headings below need the names: the scope key carries only the collection's id.
        rig.store->setCollections({namedCollection(1, QStringLiteral("Trips")), namedCollection(2, QStringLiteral("Home"))});
        // The key joins "c" and the collection's id with a kind after the bar, so this one reads
        // "Home · Exact". Both exact groups lie in collection 1, which leaves the scope empty.
        rig.store->setDupScopeKey(QStringLiteral("c2|exact"));
        // An empty scope still counts as results. The empty state belongs to a missing report, not
        // to a filter that matches nothing.
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::results);
        QCOMPARE(rig.list().headingLabel()->text(), QStringLiteral("Home \u00B7 Exact"));
        QCOMPARE(rig.list().headingCountLabel()->text(), QStringLiteral("\u00B7 0 groups"));
        QVERIFY(rig.list().shownCards().isEmpty());
        // A section without groups hides its header as well.
        QVERIFY(!rig.list().exactHeader()->isVisible());
        QVERIFY(!rig.list().likelyHeader()->isVisible());
        QCOMPARE(rig.summary().groupsFigure()->value(), QStringLiteral("0"));
        QCOMPARE(rig.summary().groupsFigure()->detail(), QStringLiteral("0 exact \u00B7 0 optical"));
        QCOMPARE(rig.summary().copiesFigure()->value(), QStringLiteral("0"));
        QCOMPARE(rig.summary().bytesFigure()->value(), byteSizeText(0));
        QCOMPARE(rig.summary().trashButton()->text(), QStringLiteral("Move 0 to Trash \u00B7 ") + byteSizeText(0));
        // The title still follows the scope down to 0, and the button is disabled because there is
        // nothing to move.
        QVERIFY(!rig.summary().trashButton()->isEnabled());

        rig.store->setDupScopeKey(QStringLiteral("c1|likely"));
        QCOMPARE(rig.list().headingLabel()->text(), QStringLiteral("Trips \u00B7 Likely"));
        rig.store->setDupScopeKey(QStringLiteral("across"));
        QCOMPARE(rig.list().headingLabel()->text(), QStringLiteral("Across collections"));
        // Only group 11 spans two collections, and a count of one takes the singular "group".
        QCOMPARE(rig.list().headingCountLabel()->text(), QStringLiteral("\u00B7 1 group"));
    }

    void aScopeChangeClearsTheSelectionAndTheInspector()
    {
        ReviewRig rig(mixedGroups());
        rig.view->setSelectedMemberID(qint64(3));
        // Waits until the copy's details have been requested, so the scope change happens after
        // the selection has taken effect.
        QVERIFY(eventually([&] { return rig.engine.count("GET", QStringLiteral("api/images/3")) == 1; }));
        rig.store->setDupScopeKey(QStringLiteral("across"));
        // Copy 3 belongs to group 12, which lies wholly in collection 1 and is not in the new
        // scope. The selection is gone as soon as the key is set, without polling.
        QCOMPARE(rig.view->selectedMemberID(), std::nullopt);
        QCOMPARE(rig.store->duplicateInspectorItem(), std::nullopt);
    }

    // An empty line stands for a hidden label. The bar counts in ten-thousandths: 3 of 10 gives
    // 3000, 10 of 10 gives 10000, and a total of 0 gives 0 instead of a division by zero.
    void aRunningOrQueuedScanShowsItsProgress_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("eta");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("bar");
        QTest::newRow("queued") << "queued" << qint64(0) << qint64(0) << 0.0 << QString() << 0;
        QTest::newRow("running") << "running" << qint64(3) << qint64(10) << 125.0
                                 << "Checked 3 of 10 possible duplicates  \u00B7  ~2m 5s left" << 3000;
        // With 0 seconds left the time is dropped together with its separating dot.
        QTest::newRow("no time left") << "running" << qint64(10) << qint64(10) << 0.0
                                      << "Checked 10 of 10 possible duplicates" << 10000;
    }
    void aRunningOrQueuedScanShowsItsProgress()
    {
        QFETCH(QString, state);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, eta);
        QFETCH(QString, line);
        QFETCH(int, bar);
        ReviewRig rig(mixedGroups());
        // The job is put into the store directly, without a scan request. Queued and running both
        // switch the view to its progress pane although results are loaded.
        rig.store->setActiveJob(scanJob(state, done, total, eta));
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::progress);
        DuplicateProgressPane *pane = rig.view->progressPane();
        QVERIFY(pane->isVisible());
        QCOMPARE(pane->titleLabel()->text(), QStringLiteral("Checking for duplicates\u2026"));
        QCOMPARE(pane->checkedLabel()->isVisible(), !line.isEmpty());
        QCOMPARE(pane->checkedLabel()->text(), line);
        QCOMPARE(pane->bar()->value(), bar);
        // The header keeps the summary of the results before the rescan.
        QVERIFY(rig.summary().isVisible());

        pane->stopButton()->click();
        // The store cancels the scan's jobs it knows.
        rig.store->setActiveJob(std::nullopt);
        // With no active job the view returns to the results it had before, without a new report.
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::results);
    }

    // Seconds are rounded before they are split into units: 59.5 becomes 60 and reads "1m 0s", and
    // 3599.5 becomes 3600 and reads "1h 0m". From an hour up the seconds are left out, so 7384,
    // which is 2h 3m 4s, reads "2h 3m".
    void etaText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.4") << 0.4 << "0s";
        QTest::newRow("59.5") << 59.5 << "1m 0s";
        QTest::newRow("125") << 125.0 << "2m 5s";
        QTest::newRow("3599.5") << 3599.5 << "1h 0m";
        QTest::newRow("7384") << 7384.0 << "2h 3m";
        // Such values are held to a limit, because converting a double that does not fit an
        // integer is undefined. The text is what 1e15 seconds give: 277777777777 hours, 46 minutes
        // and 40 seconds, with the seconds left out.
        QTest::newRow("beyond any whole number of seconds") << 1e300 << "277777777777h 46m";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "277777777777h 46m";
    }
    void etaText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // The function is static, so no rig or view is needed.
        QCOMPARE(DuplicateReviewView::etaText(seconds), text);
    }

    void decisionsRedrawTheCardsInPlace()
    {
        ReviewRig rig(mixedGroups());
        DuplicateGroupCard *card = rig.list().cardForGroup(10);
        QVERIFY(card);
        // The spy is set up before the click. A count of 0 at the end shows that the decision
        // reached the card without a reset of the whole model.
        QSignalSpy resets(rig.view->resultModel(), &QAbstractItemModel::modelReset);
        DuplicateMemberTile *second = card->tiles().at(1);
        QCOMPARE(second->member().action, QStringLiteral("delete"));
        QTest::mouseClick(card->tiles().at(1)->keepButton(), Qt::LeftButton);
        // Keep on one copy also changes the other, and the store reports this with at least two
        // mark requests.
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/mark")) >= 2; }));
        // Keep on the second copy marks the first "delete".
        QCOMPARE(rig.list().cardForGroup(10)->tiles().at(1)->member().action, QStringLiteral("keep"));
        QCOMPARE(rig.list().cardForGroup(10)->tiles().at(0)->member().action, QStringLiteral("delete"));
        QCOMPARE(resets.count(), 0);

        // The card is looked up again instead of using the earlier pointer, so the test does not
        // depend on the same widget surviving the change.
        QTest::mouseClick(rig.list().cardForGroup(10)->tiles().at(1)->deleteButton(), Qt::LeftButton);
        QCOMPARE(rig.list().cardForGroup(10)->tiles().at(1)->member().action, QStringLiteral("delete"));
    }

    void notDuplicatesDropsTheCard()
    {
        ReviewRig rig(mixedGroups());
        DuplicateGroupCard *card = rig.list().cardForGroup(12);
        QVERIFY(card);
        QTest::mouseClick(card->notDuplicatesButton(), Qt::LeftButton);
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/dismiss")) == 1; }));
        // A row of -1 means that the model no longer holds the group.
        QCOMPARE(rig.view->resultModel()->rowOfGroup(12), -1);
        QCOMPARE(rig.list().headingCountLabel()->text(), QStringLiteral("\u00B7 2 groups"));
    }

    void onlyTheCardsNearTheViewportExist()
    {
        QList<DupGroup> many;
        // Ten ids are set aside per group so that no two groups share a copy: group 1 has 10 and
        // 11, group 600 has 6000 and 6001.
        for (qint64 g = 1; g <= 600; ++g)
            many.append(dupGroup(g, {dupMember(g * 10, 1), dupMember(g * 10 + 1, 1, QStringLiteral("delete"))}));
        ReviewRig rig(many);
        const qsizetype first = rig.list().cardWidgetCount();
        // The bound of 20 is loose, since the number of cards depends on their height; it only has
        // to be far below 600. A failure prints the actual number.
        QVERIFY2(first > 0 && first < 20, qPrintable(QString::number(first)));
        QScrollBar *bar = rig.list().verticalScrollBar();
        QCOMPARE(bar->maximum(), rig.list().contentHeight() - rig.list().viewport()->height());
        // Half a page per step brings the cards through the viewport one after the other, so
        // widgets would pile up if those left behind were kept.
        for (int y = 0; y <= bar->maximum(); y += bar->pageStep() / 2)
            bar->setValue(y);
        // The loop may stop short of the end when the maximum is not a multiple of the step.
        bar->setValue(bar->maximum());
        // Two more than at the start are allowed, because the number of cards on screen varies
        // with where its edges cut them.
        QVERIFY(rig.list().cardWidgetCount() <= first + 2);
        // The last group is on screen at the bottom.
        const int lastRow = rig.view->resultModel()->rowCount() - 1;
        QVERIFY(rig.list().shownCards().contains(lastRow));
        QCOMPARE(rig.list().shownCards().value(lastRow)->group().id, 600);
        const QRect lastPlace = rig.list().shownCards().value(lastRow)->geometry();
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the edge below
        // the card. From there the list's padding reaches exactly to the viewport's lower edge.
        QCOMPARE(lastPlace.bottom() + 1 + DuplicateResultList::padding, rig.list().viewport()->height());
    }

    void theTileSizeFollowsTheSetting()
    {
        ReviewRig rig(mixedGroups());
        // 200 is the size in use while the setting has no value.
        QCOMPARE(rig.view->tileSize(), 200.0);
        // Writing the setting is enough: the open view takes up the new size without being told or
        // rebuilt.
        rig.fixture.defaults->setValue(DuplicateReviewView::tileSizeKey, 300.0);
        QCOMPARE(rig.view->tileSize(), 300.0);
        DuplicateGroupCard *card = rig.list().cardForGroup(10);
        QCOMPARE(card->tileSize(), 300.0);
        // The preview is as wide as the tile size and three quarters as high: 300 gives 225.
        QCOMPARE(card->tiles().first()->preview()->size(), QSize(300, 225));
    }
};

KORIMBEL_TEST_MAIN(DuplicateReviewTest)
#include "tst_duplicatereview.moc"
