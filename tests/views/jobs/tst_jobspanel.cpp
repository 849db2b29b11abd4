// The jobs panel over a store and a scripted engine queue: its sections and rows, the header's
// controls, the row actions, the reorder by drag, a refresh that never resets the list, and the
// refresh loop that lives while the panel is shown.

#include "store/JobQueueScript.h"

#include "views/jobs/JobListModel.h"
#include "views/jobs/JobRowDelegate.h"
#include "views/jobs/JobsPanelView.h"
#include "views/jobs/NotWrittenSheet.h"
#include "views/common/EmptyStateView.h"
#include "views/common/Popover.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using testing::eventually;
using testing::job;
using testing::queueReply;

namespace {

// Reads the display text of each direct child of the given index. An invalid index stands for the
// root, whose children are the section headings, so one loop serves both levels of the tree.
QStringList titles(const JobListModel &model, const QModelIndex &section)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(section); ++row)
        list.append(model.index(row, 0, section).data().toString());
    return list;
}

QStringList sectionTitles(const JobListModel &model)
{
    return titles(model, {});
}

// Works on its own copy of the job and hands it back, so it can wrap job(...) inside a list
// literal.
Job labelled(Job j, const QString &label)
{
    j.label = label;
    return j;
}

} // namespace

// Each private slot is a test with its own Setup, so no queue, store or fake engine is carried
// from one to the next. Most panels here are never shown. Their refresh loop therefore stays off,
// and the requests a test counts come from the action it performs.
class JobsPanelTest : public QObject {
    Q_OBJECT

    using Setup = testing::QueueFixture;

private slots:
    // Qt Test runs this before the function of the same name without _data and calls that one once
    // for each row. The column names must match its QFETCH names, and the types must match
    // exactly.
    void rowsShowEachState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("symbol");
        // The tint travels as an int, because the test reads the role back with toInt().
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("actions");
        using T = JobListModel::Tint;
        // The test gives the job 3 of 40 done with 125 seconds left, and 125 s is 2 * 60 + 5,
        // hence "~2m 5s left".
        QTest::newRow("running") << "running" << std::optional<QString>() << "play.circle.fill" << int(T::accent)
                                 << "3/40  \u00B7  ~2m 5s left" << QStringList{"stop"};
        QTest::newRow("queued") << "queued" << std::optional<QString>() << "clock" << int(T::secondary) << "Queued"
                                << QStringList{"hold", "remove"};
        QTest::newRow("held") << "held" << std::optional<QString>() << "pause.circle" << int(T::orange)
                              << "Held \u2014 won't start until resumed" << QStringList{"resume", "remove"};
        QTest::newRow("done") << "done" << std::optional<QString>() << "checkmark.circle.fill" << int(T::green) << "Done"
                              << QStringList();
        QTest::newRow("failed with a reason") << "failed" << std::optional<QString>("disk full")
                                              << "exclamationmark.triangle.fill" << int(T::red) << "Failed: disk full"
                                              << QStringList();
        // An error that is present but empty must read like no reason at all, with no colon left
        // dangling after "Failed".
        QTest::newRow("failed, empty reason") << "failed" << std::optional<QString>("") << "exclamationmark.triangle.fill"
                                              << int(T::red) << "Failed" << QStringList();
        QTest::newRow("cancelled") << "cancelled" << std::optional<QString>() << "xmark.circle" << int(T::secondary)
                                   << "Cancelled" << QStringList();
    }
    void rowsShowEachState()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, symbol);
        QFETCH(int, tint);
        QFETCH(QString, detail);
        QFETCH(QStringList, actions);
        Setup s;
        // The same progress goes on the job in every state, so a row that is not running has to
        // leave it out by its state and not for want of numbers.
        Job j = testing::progress(job(1, state), 3, 40, 125);
        j.error = error;
        s.store->setJobs({j});
        JobListModel model(s.store.get());
        // One job gives one top-level row: sections without jobs are absent from the model, not
        // shown empty. The job is then the first child of the first section, whichever section its
        // state puts it in.
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0, 0, model.index(0, 0));
        QCOMPARE(row.data().toString(), QStringLiteral("Job 1"));
        QCOMPARE(row.data(JobListModel::SymbolRole).toString(), symbol);
        QCOMPARE(row.data(JobListModel::TintRole).toInt(), tint);
        QCOMPARE(row.data(JobListModel::DetailRole).toString(), detail);
        QCOMPARE(row.data(JobListModel::ActionsRole).toStringList(), actions);
        // Valid for the running row alone. The other states return an invalid value although the
        // job carries 3 of 40.
        QCOMPARE(row.data(JobListModel::ProgressRole).isValid(), state == u"running");
    }

    // Covers how jobs are sorted into sections, the order within them and the limit on finished
    // ones.
    void sectionsAndTheirOrder()
    {
        Setup s;
        // Job 1 gets an empty label to test the fallback title. Job 99 has a state the model does
        // not know and must turn up in none of the sections checked below.
        QList<Job> jobs{labelled(job(1, "running"), QString()), job(2, "held"), job(3, "queued"), job(99, "weird")};
        // Odd numbers are done and even ones failed, so the list also shows that both share
        // "Finished" in one common order.
        for (int i = 1; i <= 25; ++i)
            jobs.append(labelled(job(100 + i, i % 2 ? "done" : "failed"), QStringLiteral("F%1").arg(i)));
        s.store->setJobs(jobs);
        JobListModel model(s.store.get());
        // The tester checks the model's indexes, parents and change signals from here on, and
        // reports a broken rule as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(sectionTitles(model), (QStringList{"Running", "Up next", "Finished"}));
        QCOMPARE(titles(model, model.sectionIndex(JobListModel::Section::running)), QStringList{"import"}); // the kind stands in
        // The held job keeps its place before the queued one: holding a job does not move it out
        // of "Up next" or to its end.
        QCOMPARE(titles(model, model.sectionIndex(JobListModel::Section::upNext)), (QStringList{"Job 2", "Job 3"}));
        QStringList finished;
        // Newest first and no more than 20: of F1 to F25, given oldest first, the rows run from
        // F25 down to F6, and F1 to F5 are dropped.
        for (int i = 25; i >= 6; --i)
            finished.append(QStringLiteral("F%1").arg(i));
        QCOMPARE(titles(model, model.sectionIndex(JobListModel::Section::finished)), finished);

        s.store->setMaxConcurrent(3);
        model.refresh();
        // The heading depends on how many jobs may run at once; above, with the fixture's setting,
        // it was plain "Up next".
        QCOMPARE(model.sectionIndex(JobListModel::Section::upNext).data().toString(), QStringLiteral("Up next (parallel)"));
    }

    // The second row matters because the store does hold jobs there, one of them running, and the
    // panel must still count as empty.
    void emptyState_data()
    {
        QTest::addColumn<bool>("batchJobsOnly");
        QTest::newRow("no jobs") << false;
        QTest::newRow("only Apple Photos batches") << true;
    }
    void emptyState()
    {
        QFETCH(bool, batchJobsOnly);
        Setup s;
        if (batchJobsOnly) {
            s.store->setJobs({job(7, "running"), job(8, "done")});
            // Marking both ids as batches of the cloud import takes them out of the panel. Job 7
            // is running, yet it must not enable the pause button either.
            s.store->setCloudBatchJobIDs({7, 8});
        }
        JobsPanelView panel(s.store.get());
        auto *stack = panel.findChild<QStackedWidget *>();
        // The cast gives null when the stack shows the list page, so this check also guards the
        // static_cast on the next line.
        QVERIFY(qobject_cast<EmptyStateView *>(stack->currentWidget()));
        QCOMPARE(static_cast<EmptyStateView *>(stack->currentWidget())->title(), QStringLiteral("No jobs"));
        QVERIFY(!panel.findChild<QToolButton *>("pauseButton")->isEnabled());
        QVERIFY(!panel.findChild<QToolButton *>("clearButton")->isEnabled());
        s.store->setJobsPausedState(true);
        // The list is still empty here. Were the button tied to running jobs alone, a paused queue
        // with nothing running could not be resumed.
        QVERIFY(panel.findChild<QToolButton *>("pauseButton")->isEnabled()); // always while paused
        QCOMPARE(panel.findChild<QToolButton *>("pauseButton")->text(), QStringLiteral("Resume"));
    }

    // Work the application does itself appears as rows under "Running", next to engine jobs but
    // without being one.
    void onDeviceWork()
    {
        Setup s;
        // A total of zero means the amount is not known yet. The row then says "Preparing…" and
        // shows an indeterminate bar instead of a fraction.
        s.store->setFaceScan(LibraryStore::FaceScanProgress{0, 0});
        // The start lies ten seconds back on the fixture's clock, which gives the estimate its
        // rate: 50 of 200 in 10 s is 5 a second, so the remaining 150 take 30 s.
        const QDateTime start = s.fixture.clock.now().addSecs(-10);
        s.store->setCloudDownload(LibraryStore::CloudPhase{50, 200, 20000000, start});
        s.store->setCloudReconcile(1);
        JobsPanelView panel(s.store.get());
        JobListModel &model = *panel.model();
        QCOMPARE(sectionTitles(model), QStringList{"Running"});
        const QModelIndex running = model.sectionIndex(JobListModel::Section::running);
        // The rows have a fixed order, download first, then faces, then reconciling. The face scan
        // was set first above and still comes second.
        QCOMPARE(titles(model, running), (QStringList{"Downloading from Apple Photos", "Scanning faces (on device)",
                                                      "Reconciling with Apple Photos"}));
        QVERIFY(model.index(0, 0, running).data(JobListModel::DetailRole).toString().endsWith(u"~30s left"));
        const QModelIndex faces = model.index(1, 0, running);
        QCOMPARE(faces.data(JobListModel::DetailRole).toString(), QStringLiteral("Preparing\u2026"));
        QVERIFY(faces.data(JobListModel::IndeterminateRole).toBool());
        QCOMPARE(model.index(2, 0, running).data(JobListModel::DetailRole).toString(), QStringLiteral("Checking 1 photo\u2026"));
        QVERIFY(!panel.findChild<QToolButton *>("pauseButton")->isEnabled()); // no engine job runs

        // Stop on the download cancels the import's task.
        s.store->setCloudImportTask(TaskHandle());
        // Emitting the delegate's signal stands for a click on the row's button, without painting
        // the list or working out where the button lies. Other tests here trigger row actions the
        // same way.
        auto *delegate = static_cast<JobRowDelegate *>(panel.list()->itemDelegate());
        emit delegate->actionTriggered(model.index(0, 0, running), JobListModel::stopImport);
        QVERIFY(s.store->cloudImportTask()->isCancelled());
    }

    void parallelSwitchFollowsTheStore()
    {
        Setup s;
        // The scripted queue answers with no jobs and one at a time, which is the sequential state
        // the switch starts from.
        s.queue.replies = {queueReply({}, false, 1)};
        JobsPanelView panel(s.store.get());
        auto *parallel = panel.findChild<QCheckBox *>("parallelSwitch");
        QVERIFY(!parallel->isChecked());
        parallel->click();
        // Checked with no event loop in between: the store takes the new value at once, and the
        // request reaches the engine afterwards.
        QCOMPARE(s.store->maxConcurrent(), 3);
        QVERIFY(parallel->isChecked());
        QVERIFY(eventually([&] { return s.fake.count("POST", QStringLiteral("api/jobs/concurrency")) == 1; }));
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/jobs/concurrency")).value(0).json(), QJsonObject({{"max", 3}}));
        // The tooltip sits on the group around the switch, so it is looked up there and not on the
        // check box.
        QCOMPARE(panel.findChild<QWidget *>("parallelGroup")->toolTip(),
                 QStringLiteral("Sequential runs one job at a time; Parallel runs up to 3 at once."));
    }

    // An export or a backup that did not write every photo lists them all: the row's button opens
    // the list, one photo a row with why; a done one's row says how many were missing.
    void photosNotWrittenAreListed_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("detail");
        // A done job builds its detail from the result, a failed one from the error, each behind
        // its own prefix.
        QTest::newRow("done") << "done" << "Done: 1 photos exported to /out, 4 missing from disk, not exported";
        QTest::newRow("failed") << "failed" << "Failed: 4 of 5 photos could not be exported: a.jpg (refused), …";
    }
    void photosNotWrittenAreListed()
    {
        QFETCH(QString, state);
        QFETCH(QString, detail);
        Setup s;
        Job j = labelled(job(5, state, QStringLiteral("export")), QStringLiteral("Export 5 photos"));
        QList<NotWrittenPhoto> photos;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            photos.append({QString::fromLatin1(name), state == u"done" ? QStringLiteral("missing from disk") : QStringLiteral("refused")});
        // The photos, the result and the error are set for both states, so only the state can
        // decide which text the row shows.
        j.notWritten = photos;
        j.result = QStringLiteral("1 photos exported to /out, 4 missing from disk, not exported");
        j.error = QStringLiteral("4 of 5 photos could not be exported: a.jpg (refused), …");
        // Job 6 is the control: same state, nothing left unwritten. Finished jobs are listed
        // newest first, so it takes row 0 and the export job row 1.
        s.store->setJobs({j, job(6, state)});
        JobsPanelView panel(s.store.get());
        const QModelIndex finished = panel.model()->index(0, 0);
        const QModelIndex row = panel.model()->index(1, 0, finished);
        QCOMPARE(row.data().toString(), QStringLiteral("Export 5 photos"));
        QCOMPARE(row.data(JobListModel::DetailRole).toString(), detail);
        // Finished rows have no actions otherwise; the unwritten photos alone bring this one.
        QCOMPARE(row.data(JobListModel::ActionsRole).toStringList(), QStringList{JobListModel::showNotWritten});
        // A job that wrote all it was asked has no list to show.
        QCOMPARE(panel.model()->index(0, 0, finished).data(JobListModel::ActionsRole).toStringList(), QStringList());

        auto *delegate = static_cast<JobRowDelegate *>(panel.list()->itemDelegate());
        emit delegate->actionTriggered(row, JobListModel::showNotWritten);
        // The search starts at the panel's window, because the sheet is parented there and not
        // necessarily to the panel.
        auto *sheet = panel.window()->findChild<NotWrittenSheet *>();
        QVERIFY(sheet);
        // The panel was never shown, and a plain child widget of a hidden parent would not be
        // visible. The sheet has to be a window of its own.
        QVERIFY(sheet->isVisible());
        QCOMPARE(NotWrittenSheet::heading(j), QStringLiteral("\u201CExport 5 photos\u201D: 4 photos not written"));
        QCOMPARE(sheet->photos()->rowCount(), 4);
        // Each row holds two lines of text, the file name and then the reason.
        QCOMPARE(sheet->photos()->index(3, 0).data().toString(), QStringLiteral("d.jpg\n") + photos.at(3).reason);
        // photos() hands out a const model, while the tester wants a mutable pointer to connect
        // to.
        QAbstractItemModelTester tester(const_cast<QStandardItemModel *>(sheet->photos()), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The list comes from the job already in the store, so opening it costs no request.
        QVERIFY(s.fake.requests().isEmpty()); // nothing asked of the engine
    }

    // Opened from the panel in the toolbar's popover, the list stays when the popover goes.
    void theListOutlivesThePopover()
    {
        Setup s;
        Job j = job(5, QStringLiteral("failed"), QStringLiteral("export"));
        j.notWritten = QList<NotWrittenPhoto>{{QStringLiteral("a.jpg"), QStringLiteral("refused")}};
        s.store->setJobs({j});
        QWidget window;
        window.resize(800, 600);
        // Shown first, so that the popover has a visible window to anchor to.
        window.show();
        // On the heap because the test deletes it halfway through, while the window lives on.
        auto *popover = new Popover(&window);
        auto *panel = new JobsPanelView(s.store.get());
        popover->setContent(panel);
        popover->showAnchored(&window);
        const QModelIndex row = panel->model()->index(0, 0, panel->model()->index(0, 0));
        emit static_cast<JobRowDelegate *>(panel->list()->itemDelegate())->actionTriggered(row, JobListModel::showNotWritten);
        // Deleted directly, so its children are gone before the next line. A sheet parented to the
        // popover or to anything inside it would go with it and not be found below.
        delete popover;
        auto *sheet = window.findChild<NotWrittenSheet *>();
        QVERIFY(sheet);
        // The sheet keeps its own rows, so they can still be read once the popover is gone.
        QCOMPARE(sheet->photos()->rowCount(), 1);
    }

    // Stop and remove differ only in the state of the job they are offered for; both cancel it.
    // Hold and resume have paths of their own.
    void stopAndRemoveSendTheSameRequest_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::newRow("stop") << "running" << "stop" << "api/jobs/5/cancel";
        QTest::newRow("remove") << "queued" << "remove" << "api/jobs/5/cancel";
        QTest::newRow("hold") << "queued" << "hold" << "api/jobs/5/hold";
        QTest::newRow("resume") << "held" << "resume" << "api/jobs/5/resume";
    }
    void stopAndRemoveSendTheSameRequest()
    {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(QString, path);
        Setup s;
        s.store->setJobs({job(5, state)});
        s.fake.on("POST", path, FakeResponse::error(QStringLiteral("no"), 409)); // refused: still refreshed
        JobsPanelView panel(s.store.get());
        // The first section is "Running" or "Up next" depending on the state. With a single job,
        // the first child of the first section is right for both.
        const QModelIndex row = panel.model()->index(0, 0, panel.model()->index(0, 0));
        auto *delegate = static_cast<JobRowDelegate *>(panel.list()->itemDelegate());
        emit delegate->actionTriggered(row, action);
        // Exactly one read: the panel is not shown, so this one can only follow from the action,
        // and it comes even after the 409.
        QVERIFY(eventually([&] { return s.queue.reads == 1; }));
        QCOMPARE(s.fake.requests().value(0).path, path);
        // These requests carry no body, so they must not announce a type for one.
        QVERIFY(!s.fake.requests().value(0).hasHeader("Content-Type"));
    }

    // A drop only asks for a new order. The rows move when the engine's list comes back with it.
    void dropSendsTheNewOrderAndMovesNothing()
    {
        Setup s;
        const QList<Job> waiting{job(1, "running"), job(10, "queued"), job(11, "held"), job(12, "queued")};
        s.store->setJobs(waiting);
        // The reply repeats the old order, as if the engine had not moved anything, so the read
        // after the drop leaves the rows alone.
        s.queue.replies = {queueReply(waiting)};
        JobsPanelView panel(s.store.get());
        JobListModel &model = *panel.model();
        const QModelIndex upNext = model.sectionIndex(JobListModel::Section::upNext);
        // Row 1 of "Up next" is Job 11. The caller owns what mimeData returns, hence the
        // unique_ptr.
        std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(1, 0, upNext)}));
        QVERIFY(dragged);
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, 0, 0, model.sectionIndex(JobListModel::Section::running)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // False on purpose. After a move reported as accepted, Qt's view removes the dragged rows
        // itself, and Job 11 would vanish from the list until the next refresh.
        QVERIFY(!model.dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, upNext));
        QCOMPARE(titles(model, upNext), (QStringList{"Job 10", "Job 11", "Job 12"})); // until the engine says so
        QVERIFY(eventually([&] { return s.fake.count("POST", QStringLiteral("api/jobs/reorder")) == 1; }));
        // The ids cover the waiting jobs only; the running job 1 is not part of the order. Job 11
        // dropped at row 0 gives 11, 10, 12.
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/jobs/reorder")).value(0).json(),
                 QJsonObject({{"ids", QJsonArray{11, 10, 12}}}));
        QVERIFY(eventually([&] { return s.queue.reads >= 1; }));
        QCOMPARE(resets.count(), 0);
        // The arguments are the ids, the dragged rows and the gap they drop into, counted before
        // anything is taken out.
        QCOMPARE(JobListModel::reorderIds({1, 2, 3}, {1}, 0), (QList<qint64>{2, 1, 3}));
        // Rows 0 and 2 hold ids 1 and 3. Gap 4 is the end of the list, and with two dragged rows
        // above it, it becomes position 2 in the remaining 2, 4. The dragged ids keep their own
        // order.
        QCOMPARE(JobListModel::reorderIds({1, 2, 3, 4}, {0, 2}, 4), (QList<qint64>{2, 4, 1, 3}));
        QCOMPARE(JobListModel::reorderIds({1, 2, 3}, {2}, 1), (QList<qint64>{1, 3, 2}));
    }

    // A reset would drop the selection, the scroll position and a drag under way, so updates must
    // arrive as single inserts, moves and removals.
    void refreshChangesRowsInPlace()
    {
        Setup s;
        s.store->setJobs({job(1, "running"), job(2, "queued"), job(3, "queued")});
        JobsPanelView panel(s.store.get());
        JobListModel &model = *panel.model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Points at Job 3. A persistent index follows its row through moves and turns invalid on a
        // reset, which makes it the probe for row identity.
        const QPersistentModelIndex third = model.index(1, 0, model.sectionIndex(JobListModel::Section::upNext));
        // The engine reorders, a job finishes, a new one comes: every row keeps its identity.
        s.store->setJobs({job(1, "running"), job(3, "queued"), job(2, "queued"), job(4, "queued")});
        // No event loop runs between setJobs and this line: the model follows the store's change
        // at once. Job 3 went from row 1 to row 0 and the index moved with it.
        QCOMPARE(third.row(), 0);
        QCOMPARE(third.data().toString(), QStringLiteral("Job 3"));
        s.store->setJobs({job(1, "done"), job(3, "running"), job(2, "queued"), job(4, "queued")});
        // Job 1 and Job 3 both change section in one update, and "Finished" appears as a new one.
        QCOMPARE(sectionTitles(model), (QStringList{"Running", "Up next", "Finished"}));
        s.store->setJobs({});
        // The sections go together with their last rows.
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(resets.count(), 0);
    }

    // The loop must stop by itself in two cases, when the panel is hidden and when the store opens
    // its library anew.
    void refreshLoopRunsWhileShown()
    {
        Setup s;
        auto panel = std::make_unique<JobsPanelView>(s.store.get());
        QTest::qWait(50);
        QCOMPARE(s.queue.reads, 0); // not on screen: nothing is asked
        panel->show();
        // Three reads and not one, to show that the reading repeats instead of happening once on
        // show.
        QVERIFY(eventually([&] { return s.queue.reads >= 3; }));
        panel->hide();
        QVERIFY(!panel->isRefreshing());
        // A read already under way when the panel was hidden may still arrive. It is let in before
        // the count is taken, or the comparison below would fail by chance.
        s.fake.waitForQuiet(100);
        const int reads = s.queue.reads;
        QTest::qWait(100);
        QCOMPARE(s.queue.reads, reads);

        panel->show();
        // Hiding does not end the loop for good; the next show starts it again.
        QVERIFY(eventually([&] { return s.queue.reads > reads; }));
        s.store->bootstrap(); // another library: the loop ends
        s.fake.waitForQuiet(150);
        const int after = s.queue.reads;
        QTest::qWait(100);
        // The panel is still on screen here, so only the bootstrap can have ended the loop.
        QCOMPARE(s.queue.reads, after);
    }

    void pauseButtonAsksTheStore()
    {
        Setup s;
        s.store->setJobs({job(1, "running")});
        JobsPanelView panel(s.store.get());
        auto *pause = panel.findChild<QToolButton *>("pauseButton");
        // A running engine job is what enables the button; with on-device work alone it stays off,
        // as onDeviceWork checks.
        QVERIFY(pause->isEnabled());
        QCOMPARE(pause->toolTip(), QStringLiteral("Pause background work"));
        pause->click();
        QVERIFY(eventually([&] { return s.fake.count("POST", QStringLiteral("api/jobs/pause")) == 1; }));
        QCOMPARE(s.fake.last().json(), QJsonObject({{"paused", true}}));
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        QCOMPARE(pause->toolTip(), QStringLiteral("Resume background work"));
    }
};

// The test class is declared in this .cpp, so moc's output has to be included after it; without
// that the program would not link.
KORIMBEL_TEST_MAIN(JobsPanelTest)
#include "tst_jobspanel.moc"
