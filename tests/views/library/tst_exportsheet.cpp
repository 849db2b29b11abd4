// The export sheet against a fake engine: its form rules, the request it sends, what it reports,
// and a Cancel that stops only its own job.

#include "store/JobQueueScript.h"

#include "support/TestMain.h"
#include "views/library/ExportSheet.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using testing::eventually;

namespace {

// Sets up an export sheet for "Best of 2024" with a fake engine, a resolver for the file ids and a
// folder panel that always picks the temporary folder. The callbacks read the rig's fields when
// they run, so a test can change ids or exportDelay after construction and before startExport. The
// sheet is created last in the constructor because it takes the store, and its callbacks use the
// counters.
struct ExportRig {
    testing::QueueFixture q;
    QTemporaryDir dest;
    QList<qint64> ids{4, 5, 6};
    // Counts the runs of the id resolver. It stays at 0 as long as no export has got under way.
    int resolved = 0;
    int done = 0;
    std::unique_ptr<ExportSheet> sheet;
    // Read when a request arrives, not when the route is registered. A delay leaves a span in
    // which the job's id is still unknown to the sheet.
    std::chrono::milliseconds exportDelay{0};

    ExportRig()
    {
        q.fake.on("POST", QStringLiteral("api/export"), [this](const RecordedRequest &) {
            FakeResponse reply = FakeResponse::json(wire::encodeObject(testing::job(7, "queued", "export")));
            reply.delay = exportDelay;
            return reply;
        });
        // The photos are given as a coroutine and not as a list, so the sheet asks for the ids
        // only when it exports.
        sheet = std::make_unique<ExportSheet>(
            *q.store, QStringLiteral("Best of 2024"),
            [this]() -> QCoro::Task<QList<qint64>> {
                ++resolved;
                co_return ids;
            },
            [this] { ++done; });
        sheet->setFolderChooser([this](const QString &, const QString &) -> std::optional<QString> { return dest.path(); });
    }
    LibraryStore &store() { return *q.store; }
    QList<RecordedRequest> exports() const { return q.fake.requestsTo("POST", QStringLiteral("api/export")); }
    // Waits for both signs of an end, because they can come apart: a cancel raises done at once
    // while the sheet is still busy with its job.
    bool finished() { return eventually([this] { return done > 0 && !sheet->busy(); }); }
};

// Wraps the expected text in the optional type that lastMessage is compared with. The bytes are
// read as UTF-8, which the curly quotes need.
std::optional<QString> message(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class ExportSheetTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithOriginalsAndNoFolder()
    {
        ExportRig r;
        QCOMPARE(r.sheet->format(), QStringLiteral("original"));
        QCOMPARE(r.sheet->quality(), 90.0);
        QCOMPARE(r.sheet->folderText(), QStringLiteral("No folder chosen"));
        QVERIFY(!r.sheet->exportEnabled());
        // Without a name findChild returns the first label it meets, so the title has to stay
        // ahead of the other labels.
        QCOMPARE(r.sheet->findChild<QLabel *>()->text(), QStringLiteral("Export \u201CBest of 2024\u201D"));
        // Return must respect the same rule as the disabled button: with no folder chosen, the ids
        // are not even resolved.
        QTest::keyClick(r.sheet.get(), Qt::Key_Return);
        QVERIFY(!r.sheet->busy());
        QCOMPARE(r.resolved, 0);
    }

    void formatRows_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("qualityRow");
        QTest::addColumn<bool>("pngNote");
        QTest::addColumn<QString>("note");
        const QString render = "JPEG/TIFF/PNG are rendered at full resolution from the originals (RAW via the engine).";
        QTest::newRow("original") << "original" << false << false << "Copies the original files exactly as they are on disk.";
        QTest::newRow("jpeg") << "jpeg" << true << false << render;
        QTest::newRow("tiff") << "tiff" << false << false << render;
        // PNG shows the quality row as JPEG does, with an extra note; TIFF shows neither.
        QTest::newRow("png") << "png" << true << true << render;
    }
    void formatRows()
    {
        QFETCH(QString, format);
        QFETCH(bool, qualityRow);
        QFETCH(bool, pngNote);
        QFETCH(QString, note);
        ExportRig r;
        // A child of a hidden window never counts as visible, so the slider check below needs the
        // sheet on screen.
        r.sheet->show();
        const QList<QRadioButton *> radios = r.sheet->findChildren<QRadioButton *>();
        QCOMPARE(radios.size(), 4);
        // The radio is found by the format's place in ExportSheet::formats, so the buttons have to
        // be created in the order of that list.
        radios.at(int(ExportSheet::formats.indexOf(format)))->click();
        QCOMPARE(r.sheet->format(), format);
        QCOMPARE(r.sheet->qualityRowShown(), qualityRow);
        QCOMPARE(r.sheet->findChild<QSlider *>()->isVisible(), qualityRow);
        QCOMPARE(r.sheet->pngNoteShown(), pngNote);
        QCOMPARE(r.sheet->formatNote(), note);
    }

    void qualityMovesInStepsOfFive()
    {
        ExportRig r;
        auto *slider = r.sheet->findChild<QSlider *>();
        // The slider counts steps of five, so its own range is 2 to 20 for a quality of 10 to 100,
        // and position 3 means 15.
        QCOMPARE(slider->minimum() * 5, 10);
        QCOMPARE(slider->maximum() * 5, 100);
        slider->setValue(3);
        QCOMPARE(r.sheet->quality(), 15.0);
        // 87 lies between two steps, 85 and 90, and lands on the nearer one.
        r.sheet->setQuality(87);
        QCOMPARE(r.sheet->quality(), 85.0);
    }

    void cancelledFolderPanelKeepsTheFolder()
    {
        ExportRig r;
        r.sheet->chooseFolder();
        QCOMPARE(r.sheet->dest(), std::optional<QString>(r.dest.path()));
        // Swaps in a panel that is cancelled. The folder from the first choice has to survive, and
        // with it the enabled button.
        r.sheet->setFolderChooser([](const QString &, const QString &) { return std::optional<QString>(); });
        r.sheet->chooseFolder();
        QCOMPARE(r.sheet->dest(), std::optional<QString>(r.dest.path()));
        QVERIFY(r.sheet->exportEnabled());
    }

    void hiddenQualityIsStillSent()
    {
        ExportRig r;
        // TIFF hides the quality row, but the request still carries the default of 90.
        r.sheet->setFormat("tiff");
        r.sheet->chooseFolder();
        r.sheet->startExport();
        QVERIFY(r.sheet->busy());
        QVERIFY(r.finished());
        QCOMPARE(r.exports().size(), 1);
        QCOMPARE(r.exports().first().json(),
                 (QJsonObject{{"dest", r.dest.path()}, {"format", "tiff"}, {"quality", 90}, {"file_ids", QJsonArray{4, 5, 6}}}));
        // Shows that the sheet's run goes on to read the job queue after the engine has accepted
        // the export.
        QVERIFY(!r.q.fake.requestsTo("GET", QStringLiteral("api/jobs")).isEmpty());
        QCOMPARE(r.done, 1);
        // A successful export leaves no message behind.
        QCOMPARE(r.store().lastMessage(), std::nullopt);
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("noPhotos");
        QTest::addColumn<bool>("missingFolder");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("nothing") << true << false << false << message("Nothing to export.");
        // Both problems at once settle the order of the checks: the empty list of photos is
        // reported, not the missing folder.
        QTest::newRow("nothing before the folder check") << true << true << false << message("Nothing to export.");
        QTest::newRow("refused") << false << false << true << message("Export failed to start: Engine returned HTTP 500");
    }
    void outcomes()
    {
        QFETCH(bool, noPhotos);
        QFETCH(bool, missingFolder);
        QFETCH(bool, refused);
        QFETCH(std::optional<QString>, text);
        ExportRig r;
        if (noPhotos)
            r.ids.clear();
        // Registered after the rig is built, so it takes the place of the normal answer.
        if (refused)
            r.q.fake.on("POST", QStringLiteral("api/export"), FakeResponse::error("no", 500));
        r.sheet->chooseFolder();
        // The folder is deleted only after it was chosen, so the sheet still holds its path.
        if (missingFolder)
            r.dest.remove();
        r.sheet->startExport();
        QVERIFY(r.finished());
        QCOMPARE(r.store().lastMessage(), text);
        // Only the refused case gets as far as the engine; an empty list of photos ends the export
        // before anything is sent.
        QCOMPARE(r.exports().size(), refused ? 1 : 0);
        QCOMPARE(r.done, 1);
    }

    void unwritableFolderSendsNothing()
    {
        ExportRig r;
        // The panel returns a path that does not exist. The sheet accepts it when chosen, and the
        // check comes when the export starts, before any request.
        r.sheet->setFolderChooser([](const QString &, const QString &) { return std::optional<QString>("/nonexistent/out"); });
        r.sheet->chooseFolder();
        r.sheet->startExport();
        QVERIFY(r.finished());
        QVERIFY(r.exports().isEmpty());
        QCOMPARE(r.store().lastMessage(), message("Export failed to start: “/nonexistent/out” is not a writable folder."));
    }

    void progressText()
    {
        ExportRig r;
        QCOMPARE(r.sheet->progressText(), QStringLiteral("Preparing export\u2026"));
        // The text follows the store's active job, so no export has to be running: 3 and 10 become
        // "Exporting 3 of 10…".
        r.store().setActiveJob(testing::progress(testing::job(7, "running", "export"), 3, 10));
        QCOMPARE(r.sheet->progressText(), QStringLiteral("Exporting 3 of 10\u2026"));
        // A total of 0 gives nothing to count towards, so the text falls back to the preparing
        // form.
        r.store().setActiveJob(testing::progress(testing::job(7, "running", "export"), 0, 0));
        QCOMPARE(r.sheet->progressText(), QStringLiteral("Preparing export\u2026"));
        // Same numbers, but the job is a dedup. Progress of other work must not be shown as that
        // of the export.
        r.store().setActiveJob(testing::progress(testing::job(2, "running", "dedup"), 3, 10));
        QCOMPARE(r.sheet->progressText(), QStringLiteral("Preparing export\u2026"));
    }

    void cancelStopsItsOwnJobOnly()
    {
        ExportRig r;
        // Another job is ahead of the export in the queue.
        r.q.queue.replies = {testing::queueReply({testing::job(2, "running", "dedup"), testing::job(7, "queued", "export")})};
        r.sheet->chooseFolder();
        r.sheet->startExport();
        // Cancel only after the queue has been read at least once, so the sheet is past sending
        // its request and is following the job.
        QVERIFY(eventually([&] { return r.q.queue.reads > 0; }));
        r.sheet->cancel();
        // The sheet closes as soon as Cancel is called, without waiting for the engine to confirm.
        QCOMPARE(r.done, 1);
        QVERIFY(eventually([&] { return !r.q.fake.requestsTo("POST", QStringLiteral("api/jobs/7/cancel")).isEmpty(); }));
        QVERIFY(r.q.fake.requestsTo("POST", QStringLiteral("api/jobs/2/cancel")).isEmpty());
        // With the queue empty, job 7 has ended as far as the sheet can tell, and its wait can
        // finish.
        r.q.queue.replies = {testing::queueReply({})};
        // The export's end later does not close anything again.
        QVERIFY(eventually([&] { return !r.sheet->busy(); }));
        QCOMPARE(r.done, 1);
    }

    void cancelBeforeTheJobIsKnown()
    {
        ExportRig r;
        // Holds back the engine's answer, and with it the job's id, so that the Cancel below comes
        // too early to name a job.
        r.exportDelay = std::chrono::milliseconds(300);
        r.sheet->chooseFolder();
        r.sheet->startExport();
        // Once the ids are resolved the export has really begun; a Cancel before that would test
        // something else.
        QVERIFY(eventually([&] { return r.resolved > 0; }));
        r.sheet->cancel();
        // The early Cancel is remembered and sent once the answer brings id 7. If it were dropped,
        // the export would go on after its sheet had closed.
        QVERIFY(eventually([&] { return !r.q.fake.requestsTo("POST", QStringLiteral("api/jobs/7/cancel")).isEmpty(); }));
        QVERIFY(eventually([&] { return !r.sheet->busy(); }));
        // The late end of the run must not call the closing callback a second time.
        QCOMPARE(r.done, 1);
    }
};

KORIMBEL_TEST_MAIN(ExportSheetTest)
#include "tst_exportsheet.moc"
