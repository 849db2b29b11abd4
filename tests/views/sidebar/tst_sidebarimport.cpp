// The sidebar's folder import: the panels of "Add Source…", the sheet they open, and the import
// task's requests in order against a fake engine, with the failures that end it.

#include "SidebarRig.h"

#include "store/JobQueueScript.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarImport.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using testing::SidebarRig;

namespace {

// Routes of an engine that takes the source and whose queue is idle at once.
void idleEngine(FakeEngine &engine)
{
    engine.on("POST", "api/sources", FakeResponse::json(wire::encodeObject(testing::job(7, "queued"))));
    engine.on("POST", "api/dedup/scan", FakeResponse::json(wire::encodeObject(testing::job(8, "queued", "dedup"))));
    engine.on("GET", "api/jobs", FakeResponse::json(testing::queueReply({})));
}

// Each recorded request becomes one "METHOD path" line in arrival order, so a test can compare
// positions with indexOf, where a missing line gives -1.
QStringList requestLines(const FakeEngine &engine)
{
    QStringList lines;
    for (const RecordedRequest &request : engine.requests())
        lines.append(QString::fromLatin1(request.method) + u' ' + request.path);
    return lines;
}

// Runs the import task to its end and then lets the engine go quiet, so that requests trailing the
// task are recorded too before a test looks at them.
void run(SidebarRig &rig, const ImportChoices &choices, const QString &path = QStringLiteral("/photos/trip"))
{
    testing::await(SidebarImport::importTask(rig.store.get(), path, choices));
    rig.engine.waitForQuiet(150);
}

} // namespace

class SidebarImportTest : public QObject {
    Q_OBJECT

private slots:
    void addSourceMenu()
    {
        SidebarRig rig;
        QToolButton *button = rig.view->addSourceButton();
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Add Source\u2026"));
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        const QList<QAction *> items = button->menu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), QStringLiteral("Folder\u2026"));
        QCOMPARE(items[1]->text(), QStringLiteral("Apple Photos Library\u2026"));

        // An empty answer is a panel closed without a choice: the picker still records its prompt
        // and message, but no pending import may come of it.
        rig.picker->answer = std::nullopt;
        items[0]->trigger();
        QCOMPARE(rig.picker->prompt, QStringLiteral("Add Source"));
        QCOMPARE(rig.picker->message, QStringLiteral("Choose a folder of photos to import. Subfolders become collections."));
        QVERIFY(!rig.view->pendingImport());

        rig.picker->answer = QStringLiteral("/photos/trip");
        items[0]->trigger();
        QCOMPARE(rig.view->pendingImport()->path, QStringLiteral("/photos/trip"));
        QVERIFY(rig.view->dialogs()->importSheet());
        // Kept for the last check: a second choice has to make a new pending import with its own
        // id, not just change the path of this one.
        const QUuid first = rig.view->pendingImport()->id;

        // The variable sets the directory the library panel starts in. It is unset straight after
        // the trigger and before the comparisons, because a failing QCOMPARE returns from the
        // function and would leave it set for the tests that follow.
        qputenv("KORIMBEL_PHOTOS_LIBRARY", "/srv/photo-library");
        rig.picker->answer = QStringLiteral("/srv/photo-library/2023");
        items[1]->trigger();
        qunsetenv("KORIMBEL_PHOTOS_LIBRARY");
        QCOMPARE(rig.picker->prompt, QStringLiteral("Add Library"));
        QCOMPARE(rig.picker->message,
                 QStringLiteral("Choose an Apple Photos library. Its original photos are indexed; albums are not imported."));
        QCOMPARE(rig.picker->directory, QStringLiteral("/srv/photo-library"));
        QCOMPARE(rig.view->pendingImport()->path, QStringLiteral("/srv/photo-library/2023"));
        QVERIFY(rig.view->pendingImport()->id != first);
    }

    void sheetCancelAndConfirm()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        PendingImport pending;
        pending.path = "/photos/trip";
        rig.view->setPendingImport(pending);
        auto *sheet = qobject_cast<ImportSheet *>(rig.view->dialogs()->importSheet());
        QVERIFY(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!rig.view->pendingImport());
        // A request sent by mistake needs time to arrive; without this wait the count of zero
        // would prove nothing.
        rig.engine.waitForQuiet(150);
        QCOMPARE(rig.engine.count("POST", "api/sources"), 0);

        // The same value is set a second time, and after the cancel it has to open a sheet again.
        rig.view->setPendingImport(pending);
        sheet = qobject_cast<ImportSheet *>(rig.view->dialogs()->importSheet());
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!rig.view->pendingImport());
        // The sheet is gone at once, while the task's request follows through the event loop, so
        // the count is polled instead of read once.
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.count("POST", "api/sources"), 1, testing::hangGuardMs);
        // The whole object is compared, so an option that is off must be left out of the body: an
        // apply_lightroom_edits key with the value false would fail here.
        QCOMPARE(rig.engine.requestsTo("POST", "api/sources").first().json(),
                 (QJsonObject{{"path", "/photos/trip"}, {"purpose", "analyze"}}));
    }

    void everyOptionOff()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        run(rig, ImportChoices());
        const QStringList lines = requestLines(rig.engine);
        QCOMPARE(lines.first(), QStringLiteral("POST api/sources"));
        QVERIFY(lines.contains("GET api/jobs"));
        // Reads are free to vary in number and order, but the registration must be the one request
        // that changes anything.
        for (const QString &line : lines)
            QVERIFY2(line == u"POST api/sources" || line.startsWith(u"GET "), qPrintable(line));
        QVERIFY(!lines.contains("POST api/dedup/scan"));
        // The readiness check is a GET and would pass the loop above, so it needs a check of its
        // own.
        QVERIFY(!lines.contains("GET api/ollama"));
    }

    void applyEditsAndDuplicates()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        // By position, the first choice turns on the faces pass, the second names the describe
        // model, the fourth applies Lightroom edits and the fifth starts the duplicate scan; here
        // only the last two are on.
        run(rig, ImportChoices{false, std::nullopt, QString(), true, true});
        QCOMPARE(rig.engine.requestsTo("POST", "api/sources").first().json(),
                 (QJsonObject{{"path", "/photos/trip"}, {"purpose", "analyze"}, {"apply_lightroom_edits", true}}));
        const QStringList lines = requestLines(rig.engine);
        const qsizetype scan = lines.indexOf("POST api/dedup/scan");
        QVERIFY(scan > lines.indexOf("GET api/jobs"));
        QCOMPARE(rig.engine.requestsTo("POST", "api/dedup/scan").first().json(), (QJsonObject{{"collection", 0}}));
        // Followed, then the duplicates are read again.
        QVERIFY(lines.indexOf("GET api/jobs", scan) > scan);
        // Searching from the scan's position skips reads made earlier for the import itself; a
        // read that never follows gives -1 and fails.
        QVERIFY(lines.indexOf("GET api/dedup/report", scan) > scan);
    }

    void passesRunInTheirOrder()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        run(rig, ImportChoices{true, QStringLiteral("qwen2.5vl:7b"), QString(), false, true});
        const QStringList lines = requestLines(rig.engine);
        const qsizetype faces = lines.indexOf("GET api/faces/status");
        const qsizetype describe = lines.indexOf("GET api/ollama");
        const qsizetype scan = lines.indexOf("POST api/dedup/scan");
        // The test for faces >= 0 anchors the chain: with it, faces < describe < scan also proves
        // that the other two lines were found, since a missing one would be -1.
        QVERIFY2(lines.indexOf("GET api/jobs") < faces && faces >= 0, qPrintable(lines.join(", ")));
        QVERIFY2(faces < describe && describe < scan, qPrintable(lines.join(", ")));
    }

    void registrationFailureEndsEverything()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        // This route is set after idleEngine and has to win over the queued job given there for
        // the same request.
        rig.engine.on("POST", "api/sources", FakeResponse::error("no such folder", 400));
        // Every later pass is switched on, so a task that carried on after the failure would show
        // up in the request list.
        run(rig, ImportChoices{true, QStringLiteral("qwen2.5vl:7b"), QString(), false, true});
        QCOMPARE(rig.store->lastMessage(), std::optional<QString>("Import failed to start: Engine returned HTTP 400"));
        // An exact match: no look at the queue, no pass and no reload may follow a refused
        // registration.
        QCOMPARE(requestLines(rig.engine), QStringList{"POST api/sources"});
    }

    void duplicateScanFailure()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        rig.engine.on("POST", "api/dedup/scan", FakeResponse::error("busy", 503));
        run(rig, ImportChoices{false, std::nullopt, QString(), false, true});
        QCOMPARE(rig.store->lastMessage(), std::optional<QString>("Couldn't start the duplicate scan: Engine returned HTTP 503"));
        // No scan was started, so there is no new report to read.
        QCOMPARE(rig.engine.count("GET", "api/dedup/report"), 0);
    }

    void modelNames_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("describes");
        // Spaces and tabs alone trim to an empty name, which counts as no model; the line break in
        // the next row is not trimmed, so that name still starts the pass.
        QTest::newRow("spaces") << " \t " << false;
        QTest::newRow("trailing line break") << "qwen2.5vl:7b\n" << true;
        QTest::newRow("plain") << "qwen2.5vl:7b" << true;
    }
    void modelNames()
    {
        QFETCH(QString, model);
        QFETCH(bool, describes);
        SidebarRig rig;
        idleEngine(rig.engine);
        run(rig, ImportChoices{false, model, QStringLiteral(" birds "), false, false});
        // The describe pass begins with the readiness check; without Ollama it asks for the setup.
        QCOMPARE(rig.engine.count("GET", "api/ollama"), describes ? 1 : 0);
        QCOMPARE(rig.engine.count("POST", "api/describe"), 0);
        QCOMPARE(rig.store->ollamaSetup().has_value(), describes);
    }

    void trimmedModelName()
    {
        // Spaces and tabs go from both ends, but a line break stays. In the last check an empty
        // and a null QString compare equal, so either result passes.
        QCOMPARE(SidebarImport::trimmedModelName(" \tm \t"), QStringLiteral("m"));
        QCOMPARE(SidebarImport::trimmedModelName("m\n"), QStringLiteral("m\n"));
        QCOMPARE(SidebarImport::trimmedModelName("  "), QString());
    }

    void anotherLibraryStopsTheTask()
    {
        SidebarRig rig;
        idleEngine(rig.engine);
        // The reply is held back for 300 ms, so that the change of library below falls while the
        // task is still waiting for it.
        rig.engine.on("POST", "api/sources",
                      FakeResponse::json(wire::encodeObject(testing::job(7, "queued"))).after(std::chrono::milliseconds(300)));
        // The task is kept rather than awaited here, and the duplicate scan is on so that a task
        // that wrongly went on would leave a request behind.
        auto task = SidebarImport::importTask(rig.store.get(), "/photos/trip", ImportChoices{false, std::nullopt, {}, false, true});
        QVERIFY(rig.engine.waitForRequests(1));
        rig.store->bootstrap(); // the user picks again: a new library generation
        testing::await(std::move(task));
        // The quiet time is longer than the 300 ms delay, so the late reply has had its chance to
        // set off a scan.
        rig.engine.waitForQuiet(400);
        QCOMPARE(rig.engine.count("POST", "api/dedup/scan"), 0);
        // The store may have something else to say after the bootstrap; only a message that begins
        // with "Import" would come from the abandoned task.
        QVERIFY(!rig.store->lastMessage().has_value() || !rig.store->lastMessage()->startsWith("Import"));
    }
};

KORIMBEL_TEST_MAIN(SidebarImportTest)
#include "tst_sidebarimport.moc"
