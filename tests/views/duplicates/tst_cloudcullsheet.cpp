// The sheet for copies that live in the photo library.

#include "ReviewRig.h"

#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"
#include "views/common/SystemColor.h"
#include "views/duplicates/CloudCullSheet.h"

#include <QLabel>
#include <QPushButton>

using namespace testing;

namespace {

using Mode = LibraryStore::CloudDeleteMode;
using Result = LibraryStore::CloudCullResult;

// Tests the sheet that deals with duplicates held in Apple Photos, from its pure result texts up
// to a click that opens it from the review. Copies built here carry the action "delete" and an
// "applephotos:" source reference, and such copies are what the sheet counts. A ReviewRig loads
// them through the fake engine into a store, and the sheet reads that store and follows its
// changes. A run finishes asynchronously, so its result is awaited before anything about it is
// checked.
DupMember libraryCopy(qint64 id, const QString &asset)
{
    DupMember m = dupMember(id, 1, QStringLiteral("delete"));
    m.sourceRef = QStringLiteral("applephotos:") + asset;
    return m;
}

// The last two arguments matter to few rows: saved is read for report runs, and an error replaces
// the usual message whatever the mode.
Result result(Mode mode, qint64 total, qint64 matched, qint64 missing, bool saved = false,
              std::optional<QString> error = std::nullopt)
{
    Result r;
    r.mode = mode;
    r.total = total;
    r.matched = matched;
    r.missing = missing;
    r.reportSaved = saved;
    r.error = error;
    return r;
}

} // namespace

class CloudCullSheetTest : public QObject {
    Q_OBJECT
private slots:
    void resultMessage_data()
    {
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("red");
        // The sentence about photos no longer found depends on the missing count; the next row has
        // 0 missing and must not show it.
        QTest::newRow("album") << result(Mode::album, 6, 5, 1)
                               << "Added 5 of 6 to \u201CKorimbel \u2013 To Delete\u201D in Apple Photos. 1 were no longer found." << false;
        QTest::newRow("album, none missing") << result(Mode::album, 6, 6, 0)
                                             << "Added 6 of 6 to \u201CKorimbel \u2013 To Delete\u201D in Apple Photos." << false;
        // With no match the whole message changes: neither "0 of 3" nor the 3 missing are
        // mentioned.
        QTest::newRow("delete, nothing matched") << result(Mode::systemDelete, 3, 0, 3)
                                                 << "No matching photos were found in Apple Photos." << false;
        QTest::newRow("delete") << result(Mode::systemDelete, 3, 2, 1)
                                << "Asked Photos to delete 2 of 3. Confirm in the Photos dialog; they go to Recently Deleted "
                                   "for 30 days." << false;
        // An unsaved report without an error text is not a failure, so the symbol stays the green
        // check mark.
        QTest::newRow("report not saved") << result(Mode::report, 4, 0, 0, false) << "Report not saved." << false;
        // A count of 1 takes the singular; the row with 3 covers the plural.
        QTest::newRow("report of one") << result(Mode::report, 1, 0, 0, true)
                                       << "Saved a report of 1 duplicate. No photos were changed." << false;
        QTest::newRow("report of three") << result(Mode::report, 3, 0, 0, true)
                                         << "Saved a report of 3 duplicates. No photos were changed." << false;
        // The report is marked as saved here, yet the error wins over the success text and turns
        // the symbol and colour red.
        QTest::newRow("error") << result(Mode::report, 3, 0, 0, true, QStringLiteral("no access"))
                               << "Couldn't complete: no access" << true;
    }
    void resultMessage()
    {
        QFETCH(Result, result);
        QFETCH(QString, message);
        QFETCH(bool, red);
        QCOMPARE(CloudCullSheet::resultMessage(result), message);
        QCOMPARE(CloudCullSheet::resultSymbol(result),
                 red ? QStringLiteral("xmark.octagon.fill") : QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(CloudCullSheet::resultColor(result), red ? SystemColor::red() : SystemColor::green());
    }

    void theTitleCountsTheCopies()
    {
        ReviewRig rig({dupGroup(1, {dupMember(1, 1), libraryCopy(2, QStringLiteral("2024/a.jpg"))})});
        // The sheet works on the rig's store, so it is declared after the rig and is destroyed
        // before it.
        CloudCullSheet sheet(rig.store.get());
        // The group has two members, but only the one from the photo library is counted.
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Handle 1 Apple Photos duplicate"));
        QCOMPARE(sheet.width(), 480);
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        QCOMPARE(sheet.mode(), Mode::album);
        QCOMPARE(sheet.actionButton()->text(), QStringLiteral("Add to album"));
        QVERIFY(sheet.actionButton()->isEnabled());
        QVERIFY(sheet.warningLabel()->text().contains(QStringLiteral("<b>Apple Photos / iCloud</b>")));

        // The open sheet is updated by the store's change itself: the title is compared right
        // after the call, with no event loop run in between.
        rig.store->setDupGroups({dupGroup(1, {dupMember(1, 1), libraryCopy(2, QStringLiteral("a")), libraryCopy(3, QStringLiteral("b"))})});
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Handle 2 Apple Photos duplicates"));

        // Once no library copy is left the title counts 0, in the plural, and the action is
        // disabled. The loop repeats this for each mode, since changing the mode sets the button's
        // label and must not enable it again.
        rig.store->setDupGroups({dupGroup(1, {dupMember(1, 1), dupMember(2, 1)})});
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Handle 0 Apple Photos duplicates"));
        for (const Mode mode : LibraryStore::allCloudDeleteModes) {
            sheet.setMode(mode);
            QCOMPARE(sheet.actionButton()->text(), CloudCullSheet::actionLabel(mode));
            QVERIFY(!sheet.actionButton()->isEnabled());
        }
    }

    void aRunShowsItsResultAndAnotherModeKeepsIt()
    {
        auto library = std::make_shared<FakePhotoLibrary>();
        // These are the asset names the copies carry after their "applephotos:" prefix. Both are
        // found, which gives "2 of 2" and no sentence about missing photos.
        library->assets = {QStringLiteral("a"), QStringLiteral("b")};
        // A null Trasher leaves the fixture's own in place; only the photo library is replaced.
        ReviewRig rig({dupGroup(1, {dupMember(1, 1), libraryCopy(2, QStringLiteral("a")), libraryCopy(3, QStringLiteral("b"))})},
                      nullptr, library);
        CloudCullSheet sheet(rig.store.get());
        // isVisible() is true only if the parents are shown too, so without this the later check
        // that the result box is visible could not pass.
        sheet.show();
        QVERIFY(!sheet.resultBox()->isVisible());
        QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
        // The click only starts the run. By the time a result is there, the busy state must
        // already be over.
        QVERIFY(eventually([&] { return sheet.result().has_value(); }));
        QVERIFY(!sheet.busy());
        QCOMPARE(sheet.resultLabel()->text(),
                 QStringLiteral("Added 2 of 2 to \u201CKorimbel \u2013 To Delete\u201D in Apple Photos."));
        QVERIFY(sheet.resultBox()->isVisible());

        // The mode and the button change to the report, while the box keeps describing the album
        // run that did take place.
        QTest::mouseClick(sheet.modeRow(Mode::report), Qt::LeftButton);
        QCOMPARE(sheet.mode(), Mode::report);
        QCOMPARE(sheet.actionButton()->text(), QStringLiteral("Save report\u2026"));
        QVERIFY(sheet.resultBox()->isVisible());
        QCOMPARE(sheet.resultLabel()->text(),
                 QStringLiteral("Added 2 of 2 to \u201CKorimbel \u2013 To Delete\u201D in Apple Photos."));

        // Close stays usable and closes.
        QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
    }

    void theReviewOpensTheSheetFromItsActionRow()
    {
        ReviewRig rig({dupGroup(1, {dupMember(1, 1), libraryCopy(2, QStringLiteral("a"))})});
        QVERIFY(rig.summary().cloudButton()->isVisible());
        QCOMPARE(rig.summary().cloudButton()->text(), QStringLiteral("Handle 1 in Apple Photos\u2026"));
        QVERIFY(rig.summary().recheckButton()->isVisible());
        QCOMPARE(rig.summary().recheckButton()->text(), QStringLiteral("Re-check"));
        QTest::mouseClick(rig.summary().cloudButton(), Qt::LeftButton);
        // The click on the summary's button must reach the review, which both raises its flag and
        // creates the sheet.
        QVERIFY(rig.view->showCloudSheet());
        QVERIFY(rig.view->cloudSheet());
        QVERIFY(rig.view->cloudSheet()->isVisible());
        rig.view->cloudSheet()->reject();
        // The sheet is not gone as soon as it is rejected, so the test waits for the review's
        // pointer to clear before it checks that the flag went down with it.
        QVERIFY(eventually([&] { return !rig.view->cloudSheet(); }));
        QVERIFY(!rig.view->showCloudSheet());
    }
};

KORIMBEL_TEST_MAIN(CloudCullSheetTest)
#include "tst_cloudcullsheet.moc"
