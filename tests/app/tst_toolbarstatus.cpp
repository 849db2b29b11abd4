// The toolbar item's jobs button counts the work that runs.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"
#include "support/TestMain.h"

#include "app/ToolbarStatusItem.h"

#include <QToolButton>

using namespace testing;

class ToolbarStatusTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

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
        ToolbarStatusItem item(m_store.get());
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs"));
        QCOMPARE(item.jobsButton()->toolTip(), QStringLiteral("Background jobs"));
        m_store->setJobs({job(1, QStringLiteral("running")), job(2, QStringLiteral("running")),
                          job(3, QStringLiteral("done"))});
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs \u00B7 2"));
        m_store->setJobs({});
        QCOMPARE(item.jobsButton()->text(), QStringLiteral("Jobs"));
    }
};

KORIMBEL_TEST_MAIN(ToolbarStatusTest)
#include "tst_toolbarstatus.moc"
