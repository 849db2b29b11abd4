// The toolbar's storage, engine and AI controls: their texts, when each part shows, the engine
// popover, and "Stop Engine" against the real stand-in.

#include "ShellFixture.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/RowButton.h"
#include "app/StoragePanel.h"
#include "store/LibraryStore.h"
#include "views/common/Formatters.h"
#include "views/common/Popover.h"
#include "views/common/SystemColor.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testing;
using Status = LibraryStore::Status;
using AI = LibraryStore::AIStatus;

class StoragePanelTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    // The build is appended only while connected, outdated or not. The connecting and failed rows
    // pass a build too and expect no suffix, and a failed status shows its own message word for
    // word.
    void engineStatusText_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("outdated");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<QString>("text");
        // Both are typed as the column's std::optional<QString>. QTest checks each streamed value
        // against the type given to addColumn, so a bare QString or std::nullopt would not fit the
        // "build" column.
        const std::optional<QString> none;
        const std::optional<QString> build(QStringLiteral("ab12"));
        QTest::newRow("healthy") << Status::connected() << false << build
                                 << QStringLiteral("The engine is healthy. (build ab12)");
        QTest::newRow("healthy, build unknown") << Status::connected() << false << none
                                                << QStringLiteral("The engine is healthy.");
        QTest::newRow("outdated") << Status::connected() << true << build
                                  << QStringLiteral("The engine is running an older build \u2014 restart it. (build ab12)");
        QTest::newRow("connecting") << Status::connecting() << false << build
                                    << QStringLiteral("Connecting to the engine\u2026");
        QTest::newRow("no library") << Status::noLibrary() << false << none << QStringLiteral("No engine running.");
        QTest::newRow("failed") << Status::failed(QStringLiteral("Couldn't restart the engine.")) << false << build
                                << QStringLiteral("Couldn't restart the engine.");
    }

    // The last argument tells whether the engine answers. When it is false, a connected status
    // loses both the healthy text and the build suffix, and the colour is red even with the
    // outdated flag set.
    void anEngineThatDoesNotAnswerIsNotConnected()
    {
        const std::optional<QString> build(QStringLiteral("ab12"));
        QCOMPARE(StoragePanel::engineStatusText(Status::connected(), false, build, false),
                 QStringLiteral("Engine not connected \u2014 waiting for it to answer."));
        QCOMPARE(StoragePanel::engineColor(Status::connected(), true, false), SystemColor::red());
        QCOMPARE(StoragePanel::engineColor(Status::connected(), false, true), SystemColor::green());
        // Not answering says nothing more while the window is not connected anyway.
        QCOMPARE(StoragePanel::engineStatusText(Status::connecting(), false, build, false),
                 QStringLiteral("Connecting to the engine\u2026"));
    }

    // The call leaves out the answering flag, so these rows run with its default. The healthy row
    // shows that the default means an engine that answers.
    void engineStatusText()
    {
        QFETCH(Status, status);
        QFETCH(bool, outdated);
        QFETCH(std::optional<QString>, build);
        QFETCH(QString, text);
        QCOMPARE(StoragePanel::engineStatusText(status, outdated, build), text);
    }

    // The bytes decide whether there is a text at all: unset or 0 gives none, even with a count of
    // 4. Once there are bytes, the count picks the ending. Unset and -1 both mean the count is not
    // known yet, while 0 is a real count and is printed with the plural.
    void searchHelp_data()
    {
        QTest::addColumn<std::optional<qint64>>("bytes");
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<QString>("ending"); // empty: no row
        const std::optional<qint64> none;
        QTest::newRow("no index") << none << none << QString();
        QTest::newRow("empty index") << std::optional<qint64>(0) << std::optional<qint64>(4) << QString();
        QTest::newRow("one photo") << std::optional<qint64>(2000) << std::optional<qint64>(1)
                                   << QStringLiteral(" 1 photo indexed (%1).");
        QTest::newRow("several") << std::optional<qint64>(2000) << std::optional<qint64>(12)
                                 << QStringLiteral(" 12 photos indexed (%1).");
        QTest::newRow("no photos yet") << std::optional<qint64>(2000) << std::optional<qint64>(0)
                                       << QStringLiteral(" 0 photos indexed (%1).");
        QTest::newRow("count unknown") << std::optional<qint64>(2000) << none << QStringLiteral(" %1; updating\u2026");
        QTest::newRow("count negative") << std::optional<qint64>(2000) << std::optional<qint64>(-1)
                                        << QStringLiteral(" %1; updating\u2026");
    }

    void searchHelp()
    {
        QFETCH(std::optional<qint64>, bytes);
        QFETCH(std::optional<qint64>, count);
        QFETCH(QString, ending);
        // The size goes through the app's own formatter, so the rows do not depend on how 2000
        // bytes is written. Each row with a %1 has 2000 bytes; a row with another size would need
        // this value to change with it.
        if (ending.contains(QStringLiteral("%1")))
            ending = ending.arg(byteSizeText(2000));
        UsageStats usage;
        usage.vectorBytes = bytes;
        usage.vectorCount = count;
        const std::optional<QString> help = StoragePanel::searchHelp(usage);
        QCOMPARE(help.has_value(), !ending.isEmpty());
        if (help) {
            // Only the start and the ending are pinned, so the wording between them can change
            // without touching the table.
            QVERIFY(help->startsWith(QStringLiteral("The semantic-search index \u2014 caption embeddings")));
            QVERIFY2(help->endsWith(ending), qPrintable(*help));
        }
    }

    // A status of unknown gets the same guidance as notInstalled, and ready is the one value that
    // gives no reason. A missing load is shown as a dash, not as 0%.
    void loadAndAI()
    {
        QCOMPARE(StoragePanel::loadText(std::nullopt), QStringLiteral("\u2014"));
        QCOMPARE(StoragePanel::loadText(42), QStringLiteral("42%"));
        QCOMPARE(StoragePanel::aiSetupReason(AI::unknown), std::optional(OllamaSetupReason::notInstalled));
        QCOMPARE(StoragePanel::aiSetupReason(AI::notInstalled), std::optional(OllamaSetupReason::notInstalled));
        QCOMPARE(StoragePanel::aiSetupReason(AI::notRunning), std::optional(OllamaSetupReason::wontStart));
        QCOMPARE(StoragePanel::aiSetupReason(AI::ready), std::nullopt);
    }

    // The panel is built before the store has figures, and each check follows its setter with no
    // wait in between, so the panel has to update within the setter's call. The checks use
    // isHidden() because the panel is never shown here: isVisible() would be false for every
    // child, whatever the panel decided.
    void thePartsFollowTheStore()
    {
        ContentView view(m_store.get(), m_connection.make());
        StoragePanel panel(m_store.get(), &view);
        // No usage figures: no rows, no divider; the engine and AI stay.
        QVERIFY(panel.usageRows()->isHidden());
        QVERIFY(!panel.engineButton()->isHidden());
        QCOMPARE(panel.engineLoadLabel()->text(), QStringLiteral("\u2014"));

        UsageStats usage;
        usage.originalsBytes = 4'700'000;
        usage.originalsCount = 31;
        m_store->setUsage(usage);
        QVERIFY(!panel.usageRows()->isHidden());
        // Figures for the originals alone bring up the block of rows but not the search row. That
        // one appears only when vectorBytes is set as well, here to 5000.
        QVERIFY(panel.searchRow()->isHidden());
        usage.vectorBytes = 5000;
        usage.vectorCount = 3;
        m_store->setUsage(usage);
        QVERIFY(!panel.searchRow()->isHidden());

        m_store->setStatus(Status::connected());
        m_store->setEngineLoad(7);
        QCOMPARE(panel.engineLoadLabel()->text(), QStringLiteral("7%"));
        QCOMPARE(panel.engineButton()->toolTip(), QStringLiteral("The engine is healthy."));

        // Pressing the AI button asks for the setup guidance, except while local AI is ready.
        m_store->setAiStatus(AI::notRunning);
        panel.aiButton()->click();
        QCOMPARE(m_store->ollamaSetup(), std::optional(OllamaSetupReason::wontStart));
        // The first click left wontStart in the store. It is cleared so that the empty value
        // checked at the end shows that the click while ready asked for nothing.
        m_store->setOllamaSetup(std::nullopt);
        m_store->setAiStatus(AI::ready);
        QCOMPARE(panel.aiButton()->toolTip(), StoragePanel::aiHelp(AI::ready));
        panel.aiButton()->click();
        QCOMPARE(m_store->ollamaSetup(), std::nullopt);
    }

    // The popover is opened while connecting and stays open as the status changes, so the button's
    // switch from Start to Stop is checked on live controls and not on newly built ones.
    void theEnginePopover()
    {
        ContentView view(m_store.get(), m_connection.make());
        StoragePanel panel(m_store.get(), &view);
        panel.show();
        m_store->setStatus(Status::connecting());
        panel.engineButton()->click();
        QVERIFY(view.showEngineControls());
        // QPointer turns null if the popover is deleted, so the guarded hide() at the end cannot
        // reach a dangling pointer.
        const QPointer<Popover> popover = panel.engineControls();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(panel.stopStartButton()->text(), QStringLiteral("Start Engine"));
        QCOMPARE(panel.engineControlsText()->text(), QStringLiteral("Connecting to the engine\u2026"));
        m_store->setStatus(Status::connected());
        QCOMPARE(panel.stopStartButton()->text(), QStringLiteral("Stop Engine"));

        // The switch is the setting.
        QVERIFY(panel.keepRunningSwitch()->isChecked()); // on when unset
        panel.keepRunningSwitch()->click();
        QVERIFY(!view.keepEngineOnQuit());
        QCOMPARE(m_store->defaults().value(QStringLiteral("keepEngineOnQuit")).toBool(), false);

        // Dismissing it writes false back.
        if (popover)
            popover->hide();
        QVERIFY(!view.showEngineControls());
    }

    // A request that finds no engine shows the engine as not connected at once (red, no load), and
    // so it stays until a health check answers; the window stays connected meanwhile.
    void theEngineShowsNotConnectedWhileNoEngineAnswers()
    {
        // The fake answers the health check with a load of 5 and the lists with nothing in them.
        // The panel's 5% can therefore only come from a health check that got through.
        FakeEngine fake;
        fake.on("GET", QStringLiteral("healthz"), FakeResponse::json(QJsonObject{{QStringLiteral("load"), 5}}));
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
        StoreFixture::answerEmptyLists(fake);
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), fake.port());
        LibraryStore::Services services = m_fixture->services();
        // The return to healthy further down relies on the store's own repeated health checks, so
        // the monitor has to be on for this store.
        services.monitorHealth = true;
        m_store = std::make_unique<LibraryStore>(services);
        testing::await(m_store->connect());
        ContentView view(m_store.get(), m_connection.make());
        StoragePanel panel(m_store.get(), &view);
        const QString healthy = QStringLiteral("The engine is healthy.");
        QVERIFY(eventually([&] { return panel.engineLoadLabel()->text() == u"5%"; }));
        QCOMPARE(panel.engineButton()->toolTip(), healthy);

        fake.stopListening();
        // This request is what finds the engine gone. Awaiting it lets the next lines check the
        // panel directly, with no need to wait for the next health check.
        testing::await(m_store->loadUsage());
        QCOMPARE(panel.engineButton()->toolTip(), QStringLiteral("Engine not connected \u2014 waiting for it to answer."));
        QCOMPARE(panel.engineLoadLabel()->text(), QStringLiteral("\u2014"));
        // The panel's "not connected" comes from the missing answer and not from the status, which
        // keeps its connected kind throughout.
        QVERIFY(m_store->status().is(Status::Kind::connected));

        // The test sends no request after this, so the healthy text has to come back through the
        // monitor alone.
        QVERIFY(fake.listenAgain());
        QVERIFY(eventually([&] { return panel.engineButton()->toolTip() == healthy; }));
        m_store->setStatus(Status::noLibrary()); // the monitor idles
        // The store lives on until cleanup() while the fake is local to this test, so requests
        // still under way are left to finish before the fake is destroyed.
        fake.waitForQuiet();
    }

    // "Stop Engine" closes the popover, ends the engine, and the status carries the stop text.
    void stoppingTheStandin()
    {
        // Declared before the engine so that it is destroyed after it: the library folder outlasts
        // the process that uses it.
        QTemporaryDir library;
        standin::StandinProcess engine(library.filePath(QStringLiteral("Stop.korimbel")));
        QVERIFY(engine.start());
        // The store reads the engine's port when it is made.
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), engine.port);
        m_store = std::make_unique<LibraryStore>(m_fixture->services());
        // The status is set by hand, without connect(), because the button offers to stop the
        // engine only while connected.
        m_store->setStatus(Status::connected());

        ContentView view(m_store.get(), m_connection.make());
        StoragePanel panel(m_store.get(), &view);
        panel.show();
        view.setShowEngineControls(true);
        QVERIFY(panel.stopStartButton());
        panel.stopStartButton()->click();
        QVERIFY(!view.showEngineControls());
        // The popover closes within the click, but the stop itself takes time, so the status is
        // waited for. A requested stop also ends in the failed kind, whose message then becomes
        // the tooltip unchanged.
        QVERIFY(eventually([&] { return m_store->status().is(Status::Kind::failed); }));
        QCOMPARE(m_store->status().message(), QStringLiteral("Engine stopped. Reopen the library to start it again."));
        // The status is only the store's view of the stop; this checks that the process itself has
        // ended.
        QVERIFY(engine.waitForExit());
        QCOMPARE(panel.engineButton()->toolTip(), m_store->status().message());
        QCOMPARE(panel.engineLoadLabel()->text(), QStringLiteral("\u2014"));
    }
};

KORIMBEL_TEST_MAIN(StoragePanelTest)
#include "tst_storagepanel.moc"
