// The backup sheet against a fake engine: the estimate's three forms, the option rows, the folder
// panel and the backup it runs.

#include "store/JobQueueScript.h"

#include "support/TestMain.h"
#include "views/common/Formatters.h"
#include "views/library/BackupOptionRow.h"
#include "views/library/BackupSheet.h"

#include <QJsonArray>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using testing::eventually;
using BackupMode = LibraryStore::BackupMode;

namespace {

// Sets up a sheet for files 1 and 2 of "Trip" whose engine, folder panel and closing callback are
// all under the test's control. A test builds the rig, waits in shownWithEstimate, then drives the
// sheet and reads the counters, the recorded requests and the store's last message. The sheet is
// the last member, so it is destroyed first, while the store and the counters its callbacks use
// still exist.
struct BackupRig {
    testing::QueueFixture q;
    QTemporaryDir dest;
    // Counts how often the sheet asked to be closed, so a test can tell one closing from two.
    int done = 0;
    int panels = 0;
    // What the folder panel returns. The constructor sets it to the temporary folder; an empty
    // optional stands for a cancelled panel.
    std::optional<QString> answer;
    std::unique_ptr<BackupSheet> sheet;

    // An empty estimate makes the estimate route answer with HTTP 500. Of the four numbers the
    // first is the photo count, the second the size of the originals in bytes and the last the
    // photos that live in iCloud.
    explicit BackupRig(std::optional<BackupEstimate> estimate = BackupEstimate{5, 5'000'000, 800'000, 0})
    {
        answer = dest.path();
        q.fake.on("POST", QStringLiteral("api/export/estimate"),
                  estimate ? FakeResponse::json(wire::encodeObject(*estimate)) : FakeResponse::error("no", 500));
        // The job starts as "queued" and its own route reports "done" at once, so a backup runs to
        // its end without any help from the test.
        q.fake.on("POST", QStringLiteral("api/export"), FakeResponse::json(wire::encodeObject(testing::job(7, "queued", "export"))));
        q.fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::json(wire::encodeObject(testing::job(7, "done", "export"))));
        sheet = std::make_unique<BackupSheet>(*q.store, QStringLiteral("Trip"), LibraryStore::BackupScope::files({1, 2}),
                                              [this] { ++done; });
        // The panel's wording is checked here: any other prompt or message acts like a cancelled
        // panel. A changed text thus shows up as a backup that never starts, although the panel
        // count still rises.
        sheet->setFolderChooser([this](const QString &prompt, const QString &message) {
            ++panels;
            if (prompt != u"Back Up Here" || message != u"Choose a folder for the backup.")
                return std::optional<QString>();
            return answer;
        });
    }
    // Returns true once the estimate has either arrived or failed, so a true result does not mean
    // there are numbers. Tests that choose a folder call this first.
    bool shownWithEstimate()
    {
        sheet->show();
        return eventually([this] { return sheet->estimate() || sheet->loadFailed(); });
    }
};

} // namespace

class BackupSheetTest : public QObject {
    Q_OBJECT

private slots:
    void beforeTheEstimate()
    {
        // The sheet is neither shown nor given time to load, so it is still without an estimate.
        // Dashes hold the place of the sizes, and the originals are already selected.
        BackupRig r;
        QCOMPARE(r.sheet->originalsRow()->title(), QStringLiteral("Originals"));
        QCOMPARE(r.sheet->originalsRow()->subtitle(), QStringLiteral("Full-resolution original files, copied untouched."));
        QCOMPARE(r.sheet->originalsRow()->size(), QStringLiteral("\u2014"));
        QCOMPARE(r.sheet->cachedRow()->size(), QStringLiteral("\u2014"));
        QCOMPARE(r.sheet->cachedRow()->title(), QStringLiteral("Cached copies (\u22482048px JPEG)"));
        QVERIFY(r.sheet->rowsShown());
        QVERIFY(!r.sheet->backUpEnabled());
        QVERIFY(r.sheet->originalsRow()->isSelected());
    }

    void estimateForms_data()
    {
        QTest::addColumn<std::optional<BackupEstimate>>("estimate");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("enabled");
        const QString plain = "Full-resolution original files, copied untouched.";
        // With 3 of 5 photos in iCloud only the subtitle changes; the title changes too once all
        // of them are there, as with 4 of 4 in the next row.
        QTest::newRow("some in iCloud") << std::optional<BackupEstimate>(BackupEstimate{5, 10, 2, 3}) << "" << "Originals"
                                        << "Full-resolution originals. 3 live in iCloud and will be re-downloaded from Apple Photos." << true;
        QTest::newRow("all in iCloud") << std::optional<BackupEstimate>(BackupEstimate{4, 10, 2, 4}) << "" << "Originals (from iCloud)"
                                       << "Full-resolution originals. 4 live in iCloud and will be re-downloaded from Apple Photos." << true;
        QTest::newRow("one photo") << std::optional<BackupEstimate>(BackupEstimate{1, 10, 2, 0}) << "" << "Originals" << plain << true;
        // An estimate that arrives with a count of 0 is not a failure, but it disables the button
        // as well and has its own text.
        QTest::newRow("empty") << std::optional<BackupEstimate>(BackupEstimate{0, 0, 0, 0}) << "There are no photos to back up here."
                               << "Originals" << plain << false;
        QTest::newRow("failed") << std::optional<BackupEstimate>() << "Couldn't estimate the backup size." << "Originals" << plain << false;
    }
    void estimateForms()
    {
        QFETCH(std::optional<BackupEstimate>, estimate);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, enabled);
        BackupRig r(estimate);
        QVERIFY(r.shownWithEstimate());
        QCOMPARE(r.sheet->statusText(), status);
        // The status line and the option rows replace each other: any status text means that the
        // rows are hidden.
        QCOMPARE(r.sheet->rowsShown(), status.isEmpty());
        QCOMPARE(r.sheet->originalsRow()->title(), title);
        QCOMPARE(r.sheet->originalsRow()->subtitle(), subtitle);
        QCOMPARE(r.sheet->backUpEnabled(), enabled);
        // The first half of the condition guards the dereference in the failed case, where there
        // is no estimate.
        if (estimate && estimate->count > 0)
            QCOMPARE(r.sheet->originalsRow()->size(), byteSizeText(estimate->originalBytes));
        // Only "Cancel" remains when nothing can be backed up.
        r.sheet->chooseFolderAndBackUp();
        // The method is called directly, past the disabled button, so it must check for itself
        // that a backup is possible before it opens the panel.
        QCOMPARE(r.panels, enabled ? 1 : 0);
    }

    void photoCountCaption()
    {
        BackupRig r(BackupEstimate{1, 10, 2, 0});
        QVERIFY(r.shownWithEstimate());
        const QList<QLabel *> labels = r.sheet->findChildren<QLabel *>();
        // The caption is looked for among all labels by its text, in the singular for a count of
        // 1. It must also be visible, as a hidden label would match too.
        const bool found = std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == u"1 photo" && l->isVisible(); });
        QVERIFY(found);
    }

    void clickBesideTheTextsSelectsTheRow()
    {
        BackupRig r;
        QVERIFY(r.shownWithEstimate());
        BackupOptionRow *cached = r.sheet->cachedRow();
        // Two pixels in from the bottom right corner, clear of the texts: the whole row has to
        // react, not just its labels.
        QTest::mouseClick(cached, Qt::LeftButton, {}, QPoint(cached->width() - 2, cached->height() - 2));
        QCOMPARE(r.sheet->mode(), BackupMode::cached);
        QVERIFY(cached->isSelected());
        QVERIFY(!r.sheet->originalsRow()->isSelected());
    }

    void cancelledPanelLeavesTheSheetOpen()
    {
        BackupRig r;
        QVERIFY(r.shownWithEstimate());
        // From here on the panel answers like one the user has cancelled.
        r.answer.reset();
        r.sheet->chooseFolderAndBackUp();
        QCOMPARE(r.panels, 1);
        QVERIFY(!r.sheet->busy());
        QCOMPARE(r.done, 0);
        QVERIFY(r.q.fake.requestsTo("POST", QStringLiteral("api/export")).isEmpty());
    }

    void backUpRunsAndCloses()
    {
        BackupRig r;
        QVERIFY(r.shownWithEstimate());
        // The mode named cached goes out as the format "cache" in the request checked below.
        r.sheet->setMode(BackupMode::cached);
        r.sheet->chooseFolderAndBackUp();
        // Busy is already true when the call returns, before the engine's answer has been dealt
        // with.
        QVERIFY(r.sheet->busy());
        // A backup cannot be stopped from the sheet.
        r.sheet->cancel();
        QCOMPARE(r.done, 0);
        QVERIFY(eventually([&] { return r.done == 1; }));
        QVERIFY(!r.sheet->busy());
        const QList<RecordedRequest> sent = r.q.fake.requestsTo("POST", QStringLiteral("api/export"));
        QCOMPARE(sent.size(), 1);
        // The file ids come from the scope the rig passed in, and the quality of 90 is sent even
        // though this sheet was never given one here.
        QCOMPARE(sent.first().json(),
                 (QJsonObject{{"dest", r.dest.path()}, {"format", "cache"}, {"quality", 90}, {"file_ids", QJsonArray{1, 2}}}));
        QCOMPARE(r.q.store->lastMessage(), std::optional<QString>("Backed up cached copies of \u201CTrip\u201D."));
    }

    void failedBackupStillCloses()
    {
        BackupRig r;
        QVERIFY(r.shownWithEstimate());
        // Replaces the answer registered by the rig. Only the export now fails; the estimate has
        // already arrived.
        r.q.fake.on("POST", QStringLiteral("api/export"), FakeResponse::error("no", 500));
        r.sheet->chooseFolderAndBackUp();
        // The sheet closes after a failure as after a success, so the store's message is where the
        // user learns of it.
        QVERIFY(eventually([&] { return r.done == 1; }));
        QCOMPARE(r.q.store->lastMessage(), std::optional<QString>("Backup failed: Engine returned HTTP 500"));
    }

    void busyRowFollowsTheDownload()
    {
        BackupRig r;
        QVERIFY(r.shownWithEstimate());
        QCOMPARE(r.sheet->busyProgress(), std::nullopt);
        r.q.fake.on("POST", QStringLiteral("api/export"), [](const RecordedRequest &) {
            FakeResponse reply = FakeResponse::json(wire::encodeObject(testing::job(7, "queued", "export")));
            // The delay keeps the export under way while the download phase below is set and
            // cleared by hand.
            reply.delay = std::chrono::milliseconds(300);
            return reply;
        });
        r.sheet->chooseFolderAndBackUp();
        r.q.store->setCloudDownload(LibraryStore::CloudPhase{2, 8, 0, {}});
        // The progress pair is taken from the first two numbers of the phase: 2 and 8. Once the
        // phase is cleared there is no pair, even though the backup goes on.
        QCOMPARE(r.sheet->busyProgress(), (std::optional<std::pair<qint64, qint64>>({2, 8})));
        r.q.store->setCloudDownload(std::nullopt);
        QCOMPARE(r.sheet->busyProgress(), std::nullopt);
        // Lets the delayed backup finish before the rig and its sheet are destroyed.
        QVERIFY(eventually([&] { return r.done == 1; }));
    }
};

KORIMBEL_TEST_MAIN(BackupSheetTest)
#include "tst_backupsheet.moc"
