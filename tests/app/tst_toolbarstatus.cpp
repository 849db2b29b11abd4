// The toolbar item: the jobs button counts the work that runs and opens the jobs panel.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/ToolbarStatusItem.h"
#include "views/common/Popover.h"
#include "views/jobs/JobsPanelView.h"

#include <QToolBar>
#include <QToolButton>

using namespace testing;

// Checks the jobs button's text, first through the static title helper and then on an item fed by
// the store, and after that the popover of the item in a shown view's toolbar. The popover test
// leaves m_store aside and uses a QueueFixture, whose scripted queue counts how often it is read.
// There the view's showJobs flag and the popover must follow each other in both directions.
class ToolbarStatusTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    // A count of 0 drops the separator along with the number.
    void jobsTitle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << QStringLiteral("Jobs");
        QTest::newRow("one") << 1 << QStringLiteral("Jobs \u00B7 1");
        QTest::newRow("three") << 3 << QStringLiteral("Jobs \u00B7 3");
    }

    void jobsTitle()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QCOMPARE(ToolbarStatusItem::jobsTitle(count), title);
    }

    void theButtonFollowsTheRunningJobs()
    {
        ContentView view(m_store.get(), m_connection.make());
        ToolbarStatusItem item(m_store.get(), &view);
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs"));
        QCOMPARE(item.jobsButton()->toolTip(), QStringLiteral("Background jobs"));
        // Two of the three jobs are running and the finished one is not counted, so the title ends
        // in 2.
        m_store->setJobs({job(1, QStringLiteral("running")), job(2, QStringLiteral("running")),
                          job(3, QStringLiteral("done"))});
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs \u00B7 2"));
        m_store->setJobs({});
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs"));
    }

    void theJobsButtonTogglesThePopover()
    {
        QueueFixture s;
        RecordingConnection connection;
        ContentView view(s.store.get(), connection.make());
        view.show();
        // The item is looked up in the view's own toolbar, so the test covers the one the window
        // really uses.
        auto *item = view.toolbar()->findChild<ToolbarStatusItem *>();
        QVERIFY(item);
        item->jobsButton()->click();
        QVERIFY(view.showJobs());
        Popover *popover = item->jobsPopover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(popover->size(), QSize(400, 440));
        QCOMPARE(popover->anchor(), item->jobsButton());
        QVERIFY(qobject_cast<JobsPanelView *>(popover->content()));
        QVERIFY(eventually([&] { return s.queue.reads >= 1; })); // the panel reads the queue while shown
        // Dismissing it writes false back.
        popover->hide();
        QVERIFY(!view.showJobs());
        view.setShowJobs(true);
        QVERIFY(eventually([&] { return item->jobsPopover() && item->jobsPopover()->isVisible(); }));
        view.setShowJobs(false);
        // The flag changes at once but the popover may follow later, hence the wait. Once closed
        // this way, the item returns null and not a hidden popover.
        QVERIFY(eventually([&] { return !item->jobsPopover(); }));
    }
};

KORIMBEL_TEST_MAIN(ToolbarStatusTest)
#include "tst_toolbarstatus.moc"
