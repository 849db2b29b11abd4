// Moving the chosen copies to the Trash from the review: the note, the questions about volumes
// without a Trash, and the second batch into their "Korimbel Trash" folders. Real files on
// temporary volumes, the catalog on a scripted engine.

#include "ReviewRig.h"

#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"
#include "views/common/BusyIndicator.h"
#include "views/common/Formatters.h"
#include "views/duplicates/DuplicateStatBlock.h"

#include "engine/WireCoding.h"
#include "engine/models/Job.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

using namespace testing;

namespace {

// Three volumes: "good" takes files into its Trash; "Photos A" and "Photos B" have none.
struct ThreeVolumes {
    // QTemporaryDir deletes its folder on destruction, so the three volumes and whatever a test
    // left on them go away together with this struct.
    QTemporaryDir good;
    QTemporaryDir a;
    QTemporaryDir b;
    // Records each path handed to the backend, refused ones included, in call order. There is no
    // lock around it, so read it only while no batch is running.
    QStringList trashCalls;
    // While this is true the backend waits before it touches a file, which lets a test look at the
    // view in the middle of a batch. It is atomic because the test changes it while the batch
    // reads it from another thread.
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);

    // Builds the Trasher from two lambdas that stand in for the system Trash and for the lookup of
    // volumes. Both capture this, so the struct has to outlive the trasher. The tests declare the
    // volumes before the rig, and the rig is then destroyed first.
    std::shared_ptr<const Trasher> trasher()
    {
        auto backend = [this](const QString &path, QString *pathInTrash) {
            // This blocks the calling thread in steps of 5 ms. It works only because a batch runs
            // off the GUI thread; on the GUI thread the test could never get to clear the flag.
            while (hold->load())
                QThread::msleep(5);
            // Recorded before the volume is checked, so a file on "Photos A" counts as a call
            // although the Trash refuses it. The tests use this to tell a refused file from one
            // that was never tried.
            trashCalls.append(path);
            // The slash keeps a folder whose name merely begins with the volume's name from
            // matching: "/tmp/ab/x.jpg" is not on "/tmp/a".
            if (!path.startsWith(good.path() + u'/'))
                return false;
            // Only the base name is kept, so two files of the same name in different folders would
            // get the same target. QFile::rename does not overwrite, and the second would be
            // refused; give files on the good volume distinct names.
            const QString target = good.filePath(QStringLiteral(".trash/")) + QFileInfo(path).fileName();
            // QFile::rename does not create missing folders, so ".trash" has to exist first.
            // Calling mkpath again for a later file does no harm.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // The Trash folder lies on the same temporary volume, so this is a real move: the old
            // path is gone afterwards, which the tests check with QFile::exists. The out parameter
            // is written only after the move has succeeded.
            if (!QFile::rename(path, target))
                return false;
            *pathInTrash = target;
            return true;
        };
        // Gives the root and the display name of the volume that holds a path. The name turns up
        // in the question to the user, and the root is where the "Korimbel Trash" folder is made.
        auto resolver = [this](const QString &path) -> std::optional<Trasher::Volume> {
            // The pairs hold pointers because a QTemporaryDir can't be copied.
            for (const auto &[dir, name] : {std::pair{&good, QStringLiteral("Good")}, std::pair{&a, QStringLiteral("Photos A")},
                                           std::pair{&b, QStringLiteral("Photos B")}}) {
                if (path.startsWith(dir->path() + u'/'))
                    return Trasher::Volume{dir->path(), name};
            }
            // A path outside the three folders belongs to no volume. The tests here create all the
            // files they move inside one of the folders.
            return std::nullopt;
        };
        return std::make_shared<const Trasher>(backend, resolver);
    }

    // Creates a small real file and returns its full path. The name may include a subfolder, as in
    // "x/IMG_A.jpg".
    static QString file(const QTemporaryDir &dir, const QString &name)
    {
        const QString path = dir.filePath(name);
        writeVolumeFile(path, "photo");
        return path;
    }
};

// One group per file: a kept copy elsewhere, the file marked "delete".
QList<DupGroup> groupsFor(const QStringList &paths)
{
    QList<DupGroup> groups;
    // For two paths this gives group 1 with members 100 and 1, and group 2 with members 101 and 2.
    // The path goes to the low id, which is the one marked "delete"; the totals the tests expect,
    // such as 1001 + 1002, go with ids 1 and 2. Up to 99 paths the two id ranges don't meet.
    for (qsizetype i = 0; i < paths.size(); ++i)
        groups.append(dupGroup(i + 1, {dupMember(100 + i, 1), dupMember(i + 1, 1, QStringLiteral("delete"), paths.at(i))}));
    return groups;
}

// Polls until the view has a visible alert, since the question comes up only after a batch has run
// on its own thread. On a timeout the result is whatever the last poll saw, possibly null, so
// callers check it before use.
QMessageBox *openAlert(DuplicateReviewView &view)
{
    QMessageBox *alert = nullptr;
    eventually([&] {
        alert = view.fallbackAlert();
        return alert && alert->isVisible();
    });
    return alert;
}

// Finds a button by its exact text and returns null if there is none. A changed label therefore
// shows up as a missing button.
QAbstractButton *button(QMessageBox *alert, const QString &text)
{
    for (QAbstractButton *b : alert->buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// Each test builds its own volumes and its own ReviewRig, so no files, calls or requests carry
// over from one to the next. Most tests start a batch through the button or startTrash(), wait for
// the note or for trashing() to end, and then compare the view, the store and the disk.
class DuplicateTrashTest : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of the parts: moved, fallback folder, failed, originals. A part with
    // a count of zero is left out together with its separator.
    void composeTrashNote_data()
    {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("originals");
        QTest::addColumn<bool>("append");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<std::optional<QString>>("note");
        const std::optional<QString> none;
        QTest::newRow("nothing") << 0 << 0 << 0 << 0 << false << none << none;
        QTest::newRow("moved and failed") << 12 << 0 << 1 << 0 << false << none
                                          << std::optional<QString>(QStringLiteral("12 moved to the Trash \u00B7 1 couldn't be removed"));
        QTest::newRow("all three") << 1 << 2 << 3 << 0 << false << none
                                   << std::optional<QString>(QStringLiteral(
                                          "1 moved to the Trash \u00B7 2 to a Korimbel Trash folder \u00B7 3 couldn't be removed"));
        // One original is "original" and three are "originals", so this row and the next cover
        // both forms.
        QTest::newRow("an original left") << 2 << 0 << 0 << 1 << false << none
                                          << std::optional<QString>(QStringLiteral(
                                                 "2 moved to the Trash \u00B7 1 photo library original left in place"));
        QTest::newRow("originals alone") << 0 << 0 << 0 << 3 << false << none
                                         << std::optional<QString>(QStringLiteral("3 photo library originals left in place"));
        // An appended part goes behind the whole current note. The fallback part therefore stands
        // after the failed one here, unlike in the row "all three", where a single call composes
        // them in the fixed order.
        QTest::newRow("appended") << 0 << 3 << 0 << 0 << true
                                  << std::optional<QString>(QStringLiteral("12 moved to the Trash \u00B7 1 couldn't be removed"))
                                  << std::optional<QString>(QStringLiteral(
                                         "12 moved to the Trash \u00B7 1 couldn't be removed \u00B7 3 to a Korimbel Trash folder"));
        QTest::newRow("appended to none") << 0 << 3 << 0 << 0 << true << none
                                          << std::optional<QString>(QStringLiteral("3 to a Korimbel Trash folder"));
        QTest::newRow("nothing appended keeps the note") << 0 << 0 << 0 << 0 << true << std::optional<QString>(QStringLiteral("2 moved to the Trash"))
                                                         << std::optional<QString>(QStringLiteral("2 moved to the Trash"));
        // An appended note that comes out empty is no note.
        QTest::newRow("nothing appended to none") << 0 << 0 << 0 << 0 << true << none << none;
    }
    void composeTrashNote()
    {
        QFETCH(int, moved);
        QFETCH(int, fallback);
        QFETCH(int, failed);
        QFETCH(int, originals);
        QFETCH(bool, append);
        QFETCH(std::optional<QString>, current);
        QFETCH(std::optional<QString>, note);
        // The call needs no view. Note the order of arguments: append and current come before
        // originals, although originals is listed earlier in the table.
        QCOMPARE(DuplicateReviewView::composeTrashNote(moved, fallback, failed, append, current, originals), note);
    }

    void theAlertCountsFiles_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("counted");
        QTest::newRow("one") << 1 << "Move 1 file to";
        QTest::newRow("three") << 3 << "Move 3 files to";
    }
    void theAlertCountsFiles()
    {
        QFETCH(int, files);
        QFETCH(QString, counted);
        // The display name comes first here and the root second, while Trasher::Volume in the
        // resolver above takes the root first. Both are strings, so a mix-up would still compile.
        Trasher::PendingVolume volume{QStringLiteral("NAS"), QStringLiteral("/mnt/nas"), {}};
        for (int i = 0; i < files; ++i)
            volume.paths.append(QStringLiteral("/mnt/nas/%1.jpg").arg(i));
        // Only the counted phrase differs between the rows. The rest of the text is compared in
        // full, including the typographic quotes around the volume and the folder.
        QCOMPARE(DuplicateReviewView::fallbackMessage(volume),
                 QStringLiteral("\u201CNAS\u201D has no system Trash (common on network drives). ") + counted
                     + QStringLiteral(" a \u201CKorimbel Trash\u201D folder at the root of that volume instead? They stay "
                                      "recoverable there."));
    }

    // The plain case: the Trash takes everything, so there is no question and no list of failures,
    // and the store keeps what it needs to put the files back.
    void everyFileReachesTheTrash()
    {
        ThreeVolumes volumes;
        const QStringList paths{ThreeVolumes::file(volumes.good, QStringLiteral("IMG_1.jpg")),
                                ThreeVolumes::file(volumes.good, QStringLiteral("IMG_2.jpg"))};
        ReviewRig rig(groupsFor(paths), volumes.trasher());
        QCOMPARE(rig.summary().trashButton()->text(), DuplicateSummaryPanel::trashTitle(2, 1001 + 1002));
        QVERIFY(rig.summary().trashButton()->isEnabled());
        QTest::mouseClick(rig.summary().trashButton(), Qt::LeftButton);
        // The batch is already marked as running when the click returns, so this wait can't pass
        // before the batch has begun.
        QVERIFY(eventually([&] { return !rig.view->trashing(); }));
        QCOMPARE(rig.view->note(), std::optional<QString>(QStringLiteral("2 moved to the Trash")));
        QVERIFY(rig.view->noteLabel()->isVisible());
        QCOMPARE(rig.view->noteLabel()->text(), QStringLiteral("2 moved to the Trash"));
        QVERIFY(!rig.view->fallbackAlert());
        QVERIFY(!rig.view->failuresLabel()->isVisible());
        QVERIFY(!QFile::exists(paths.at(0)));
        // One entry for each moved file. The number in "Restore 2" below agrees with it.
        QCOMPARE(rig.store->lastTrashRestore().size(), 2);
        QVERIFY(rig.summary().restoreButton()->isVisible());
        QCOMPARE(rig.summary().restoreButton()->text(), QStringLiteral("Restore 2"));
    }

    // The first batch tries all four files and moves only IMG_G. The other three wait, grouped by
    // volume: one for "Photos A", then two for "Photos B". The first question is approved and the
    // second skipped, and a single second batch follows once both are answered.
    void twoVolumesWithoutATrashAreAskedAboutInTurn()
    {
        ThreeVolumes volumes;
        const QString onA = ThreeVolumes::file(volumes.a, QStringLiteral("x/IMG_A.jpg"));
        const QString onB1 = ThreeVolumes::file(volumes.b, QStringLiteral("IMG_B1.jpg"));
        const QString onB2 = ThreeVolumes::file(volumes.b, QStringLiteral("IMG_B2.jpg"));
        const QString good = ThreeVolumes::file(volumes.good, QStringLiteral("IMG_G.jpg"));
        // The good file stands between the refused ones, so the batch has to carry on after a
        // refusal.
        ReviewRig rig(groupsFor({onA, good, onB1, onB2}), volumes.trasher());
        rig.view->startTrash();

        QMessageBox *first = openAlert(*rig.view);
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QStringLiteral("Couldn't use the system Trash"));
        QCOMPARE(first->informativeText(), DuplicateReviewView::fallbackMessage(*rig.view->fallbackPrompt()));
        QCOMPARE(rig.view->fallbackPrompt()->volumeName, QStringLiteral("Photos A"));
        QVERIFY(first->informativeText().contains(QStringLiteral("Move 1 file to")));
        // Escape must mean Skip, so that closing the alert never moves a file. The second alert is
        // answered that way below.
        QCOMPARE(first->escapeButton(), button(first, QStringLiteral("Skip")));
        // The note of the first batch is there while the question is still open. Waiting files are
        // not counted as failures in it.
        QCOMPARE(rig.view->note(), std::optional<QString>(QStringLiteral("1 moved to the Trash")));
        QVERIFY(button(first, QStringLiteral("Move to \u201CKorimbel Trash\u201D")));
        button(first, QStringLiteral("Move to \u201CKorimbel Trash\u201D"))->click();

        QMessageBox *second = openAlert(*rig.view);
        // The second question is a new message box. If openAlert() still found the first one, the
        // checks below would be looking at the wrong volume.
        QVERIFY(second && second != first);
        QCOMPARE(rig.view->fallbackPrompt()->volumeName, QStringLiteral("Photos B"));
        QVERIFY(second->informativeText().contains(QStringLiteral("Move 2 files to")));
        // Taken after the first batch, so that mid() below leaves only the calls of the second
        // one.
        const qsizetype callsBefore = volumes.trashCalls.size();
        QTest::keyClick(second, Qt::Key_Escape); // Skip

        // The wait also asks for a changed note, because trashing() by itself can't tell the end
        // of the first batch from the end of the second.
        QVERIFY(eventually([&] { return !rig.view->trashing() && rig.view->note() != std::optional<QString>(QStringLiteral("1 moved to the Trash")); }));
        // One second batch with only the approved volume's file, tried in the Trash again first.
        QCOMPARE(volumes.trashCalls.mid(callsBefore), QStringList{onA});
        QVERIFY(!QFile::exists(onA));
        // The file lay in the subfolder "x", but it lands directly in the fallback folder under
        // its base name.
        QVERIFY(QFile::exists(volumes.a.filePath(QStringLiteral("Korimbel Trash/IMG_A.jpg"))));
        QVERIFY(QFile::exists(onB1));
        QVERIFY(QFile::exists(onB2));
        // The second batch appends to the first note instead of replacing it: "1 moved to the
        // Trash" gains one more part.
        QCOMPARE(rig.view->note(), std::optional<QString>(QStringLiteral("1 moved to the Trash \u00B7 1 to a Korimbel Trash folder")));
        QVERIFY(!rig.view->fallbackPrompt());
        QVERIFY(rig.view->fallbackQueue().isEmpty());
    }

    // When every volume is skipped nothing is approved, so no second batch may start.
    void skippingEveryVolumeSendsNothing()
    {
        ThreeVolumes volumes;
        const QString onA = ThreeVolumes::file(volumes.a, QStringLiteral("IMG_A.jpg"));
        ReviewRig rig(groupsFor({onA}), volumes.trasher());
        rig.view->startTrash();
        QMessageBox *alert = openAlert(*rig.view);
        QVERIFY(alert);
        // Only waiting files: no note yet.
        QCOMPARE(rig.view->note(), std::nullopt);
        const qsizetype calls = volumes.trashCalls.size();
        button(alert, QStringLiteral("Skip"))->click();
        // This is a fixed wait because the test looks for something that must not happen, and
        // there is no change to poll for. A wrongly started batch gets 200 ms to show up in the
        // calls.
        QTest::qWait(200);
        QCOMPARE(volumes.trashCalls.size(), calls);
        QVERIFY(!rig.view->trashing());
        QCOMPARE(rig.view->note(), std::nullopt);
        QVERIFY(QFile::exists(onA));
    }

    // If the first batch moved nothing and nothing failed, there is no note to append to. The
    // fallback part then stands alone, without a leading separator.
    void approvedOnlyVolumesGiveAFallbackNote()
    {
        ThreeVolumes volumes;
        const QString onA = ThreeVolumes::file(volumes.a, QStringLiteral("IMG_A.jpg"));
        ReviewRig rig(groupsFor({onA}), volumes.trasher());
        rig.view->startTrash();
        QVERIFY(openAlert(*rig.view));
        // Answers the question through the view's method and not through the button. The alert has
        // to close in this case too, which the last line checks.
        rig.view->answerFallback(*rig.view->fallbackPrompt(), true);
        QVERIFY(eventually([&] { return rig.view->note().has_value(); }));
        QCOMPARE(rig.view->note(), std::optional<QString>(QStringLiteral("1 to a Korimbel Trash folder")));
        QVERIFY(!rig.view->fallbackAlert());
    }

    // Files that can't be moved appear twice: as a number in the note, and by base name with the
    // reason in the label for failures.
    void filesThatStayAreNamed()
    {
        ThreeVolumes volumes;
        const QString good = ThreeVolumes::file(volumes.good, QStringLiteral("IMG_G.jpg"));
        const QString folder = volumes.good.filePath(QStringLiteral("Album.jpg"));
        QDir().mkpath(folder); // a folder is never moved
        ReviewRig rig(groupsFor({good, folder}), volumes.trasher());
        rig.view->startTrash();
        QVERIFY(eventually([&] { return rig.view->note().has_value(); }));
        QCOMPARE(rig.view->note(), std::optional<QString>(QStringLiteral("1 moved to the Trash \u00B7 1 couldn't be removed")));
        QVERIFY(rig.view->failuresLabel()->isVisible());
        QCOMPARE(rig.view->failuresLabel()->text(), QStringLiteral("Not removed: Album.jpg (not a file)"));
        // The names can be selected with the mouse, so a user can copy them out.
        QVERIFY(rig.view->failuresLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void theTrashButtonWaitsForItsBatchWhileTheWindowPaints()
    {
        ThreeVolumes volumes;
        const QString good = ThreeVolumes::file(volumes.good, QStringLiteral("IMG_G.jpg"));
        ReviewRig rig(groupsFor({good}), volumes.trasher());
        // Has to be set before the click. Otherwise the batch could be over before the checks
        // below look at its running state.
        volumes.hold->store(true);
        QTest::mouseClick(rig.summary().trashButton(), Qt::LeftButton);
        QVERIFY(rig.view->trashing());
        QVERIFY(!rig.summary().trashButton()->isEnabled());
        QVERIFY(rig.summary().trashProgress()->isVisible());
        // The progress takes the place of the title on the button while the batch runs.
        QVERIFY(rig.summary().trashButton()->text().isEmpty());
        // The other actions stay usable.
        QVERIFY(rig.summary().acceptButton()->isEnabled());
        QVERIFY(rig.summary().keepAllButton()->isEnabled());
        // The batch is held until the test lets it go: the progress keeps being painted meanwhile.
        const qint64 frames = rig.summary().trashProgress()->paintedFrames();
        // More than two new frames while the backend is blocked show that the GUI thread is free
        // and still painting.
        QVERIFY(eventually([&] { return rig.summary().trashProgress()->paintedFrames() > frames + 2; }));
        // A second press does nothing while the batch runs.
        rig.view->startTrash();
        // Lets the batch go on. Without this trashing() would stay true and the next wait would
        // time out.
        volumes.hold->store(false);
        QVERIFY(eventually([&] { return !rig.view->trashing(); }));
        QVERIFY(!rig.summary().trashProgress()->isVisible());
        // Exactly one call: the second startTrash() neither ran nor queued another batch.
        QCOMPARE(volumes.trashCalls, QStringList{good});
    }

    // Neither member is marked "delete", so the title shows zero files and zero bytes.
    void noCandidatesDisablesTheTrash()
    {
        ReviewRig rig({dupGroup(1, {dupMember(1, 1), dupMember(2, 1)})});
        QCOMPARE(rig.summary().trashButton()->text(), QStringLiteral("Move 0 to Trash \u00B7 ") + byteSizeText(0));
        QVERIFY(!rig.summary().trashButton()->isEnabled());
        // Called directly because a disabled button ignores clicks. The method itself has to turn
        // down an empty batch as well.
        rig.view->startTrash();
        QVERIFY(!rig.view->trashing());
    }

    // "Accept" turns the suggestions into marks, with one request for each action, and "Keep all"
    // marks every member in a single request. Both go by the members in view and leave the files
    // on disk alone.
    void acceptAndKeepAllMarkTheScope()
    {
        DupMember a = dupMember(1, 1, QStringLiteral("keep"));
        DupMember b = dupMember(2, 1, QStringLiteral("delete"));
        // The action now differs from the suggestion, so accepting has to change b from "keep" to
        // "delete". The second request below carries its id, 2.
        b.action = QStringLiteral("keep");
        DupMember c = dupMember(3, 1, QStringLiteral("keep"));
        c.suggested = QStringLiteral("");
        ReviewRig rig({dupGroup(1, {a, b, c})});
        // Drops what the rig sent while it was being set up, so that the counts below cover only
        // the click.
        rig.engine.clearRequests();
        QTest::mouseClick(rig.summary().acceptButton(), Qt::LeftButton);
        // The "keep" request goes out first and the "delete" request second; the checks below read
        // them by position.
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/mark")) == 2; }));
        const QList<RecordedRequest> marks = rig.engine.requestsTo("POST", QStringLiteral("api/dedup/mark"));
        QCOMPARE(marks.at(0).json().value("action").toString(), QStringLiteral("keep"));
        QCOMPARE(marks.at(0).json().value("file_ids").toArray().size(), 1);
        QCOMPARE(marks.at(1).json().value("action").toString(), QStringLiteral("delete"));
        QCOMPARE(marks.at(1).json().value("file_ids").toArray().first().toInteger(), 2);
        // The button follows the new marks at once: b is now the one file to move, with 1002
        // bytes.
        QCOMPARE(rig.summary().trashButton()->text(), DuplicateSummaryPanel::trashTitle(1, 1002));

        rig.engine.clearRequests();
        QTest::mouseClick(rig.summary().keepAllButton(), Qt::LeftButton);
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/mark")) == 1; }));
        // All three ids are sent, whatever their marks were before. With no "delete" left, the
        // Trash button is disabled.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/dedup/mark")).first().json().value("file_ids").toArray().size(), 3);
        QVERIFY(!rig.summary().trashButton()->isEnabled());
    }

    // The usual case: the batch takes every extra copy and every group with it. "Restore N" stays,
    // alone, and puts the batch back.
    void restoreStaysAfterTheLastGroupWent()
    {
        ThreeVolumes volumes;
        const QString good = ThreeVolumes::file(volumes.good, QStringLiteral("IMG_G.jpg"));
        ReviewRig rig(groupsFor({good}), volumes.trasher());
        // A restore asks the engine to index the files again and gets a job back, so the fake
        // needs a valid one to answer with.
        Job reindex;
        reindex.id = 9;
        reindex.kind = QStringLiteral("import");
        reindex.state = QStringLiteral("queued");
        rig.engine.on("POST", QStringLiteral("api/reindex"), FakeResponse::json(wire::encodeObject(reindex)));
        // After the batch the engine reports no groups any more.
        serveDuplicates(rig.engine, {}, DupReport{});
        rig.view->startTrash();
        // The note, the emptied groups and the new report can arrive at different moments. The
        // checks below need all three, so the wait does too.
        QVERIFY(eventually([&] {
            const std::optional<DupReport> &report = rig.store->dupReport();
            return rig.view->note().has_value() && rig.store->dupGroups().isEmpty() && report
                   && report->exactGroups + report->opticalGroups == 0;
        }));
        QCOMPARE(rig.view->content(), DuplicateReviewView::Content::empty);
        QVERIFY(rig.view->noteLabel()->isVisible());
        QPushButton *restore = rig.summary().restoreButton();
        // The review is empty by now, yet the summary has to stay visible, since it holds the way
        // to undo the batch.
        QVERIFY(eventually([&] { return rig.summary().isVisible() && restore->isVisible(); }));
        QCOMPARE(restore->text(), QStringLiteral("Restore 1"));
        // Nothing else of the summary is left to act on.
        QVERIFY(!rig.summary().trashButton()->isVisible());
        QVERIFY(!rig.summary().acceptButton()->isVisible());
        QVERIFY(!rig.summary().groupsFigure()->isVisible());
        QVERIFY(!QFile::exists(good));

        QTest::mouseClick(restore, Qt::LeftButton);
        // The message is the restore's last step.
        QVERIFY(eventually([&] { return rig.store->lastMessage().has_value(); }));
        QVERIFY(rig.store->lastTrashRestore().isEmpty());
        QVERIFY(QFile::exists(good));
        // The engine is told the original path, where the file is again, and not its place in the
        // Trash.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/reindex")).first().json().value("paths").toArray(),
                 QJsonArray{good});
        QCOMPARE(rig.store->lastMessage(), std::optional<QString>(QStringLiteral("Restored 1 photo.")));
        // With the restore list empty and no groups left, the summary has nothing more to offer
        // and goes away.
        QVERIFY(eventually([&] { return !rig.summary().isVisible(); }));
    }

    // The photo library's originals are left where they are and said so under the title.
    void photoLibraryOriginalsAreLeftAndCounted()
    {
        ThreeVolumes volumes;
        const QString copy = ThreeVolumes::file(volumes.good, QStringLiteral("IMG_C.jpg"));
        const QString original = ThreeVolumes::file(volumes.good, QStringLiteral("Photo Library/IMG_O.jpg"));
        auto library = std::make_shared<FakePhotoLibrary>();
        // Only this path counts as an original. The other file differs from it just by not being
        // in the set, since both lie on the good volume.
        library->originals.insert(original);
        ReviewRig rig(groupsFor({copy, original}), volumes.trasher(), library);
        // The title still counts both files, 1001 + 1002 bytes. Originals are sorted out when the
        // batch runs, not when the button is labelled.
        QCOMPARE(rig.summary().trashButton()->text(), DuplicateSummaryPanel::trashTitle(2, 1001 + 1002));
        rig.view->startTrash();
        QVERIFY(eventually([&] { return rig.view->note().has_value(); }));
        QCOMPARE(rig.view->note(),
                 std::optional<QString>(QStringLiteral("1 moved to the Trash \u00B7 1 photo library original left in place")));
        // The original never reaches the backend, which would have moved it, because it lies on
        // the volume that has a Trash.
        QCOMPARE(volumes.trashCalls, QStringList{copy});
        QVERIFY(QFile::exists(original));
        QVERIFY(rig.view->failuresLabel()->isVisible());
        // An original is listed here with its own reason, although the note counts it apart from
        // the files that "couldn't be removed".
        QCOMPARE(rig.view->failuresLabel()->text(), QStringLiteral("Not removed: IMG_O.jpg (an original in the photo library)"));
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the generated moc code has to be included
// after it, at the end.
KORIMBEL_TEST_MAIN(DuplicateTrashTest)
#include "tst_duplicatetrash.moc"
