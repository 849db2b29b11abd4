// The Clouds section's Apple Photos import: the working-folder panel, the explanation, and the
// progress block's texts, bars and clock.

#include "SidebarRig.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/sidebar/ApplePhotosProgress.h"
#include "views/sidebar/SidebarDialogs.h"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "views/common/Formatters.h"

#include <cmath>
#include <limits>

using testing::SidebarRig;
using Phase = LibraryStore::CloudPhase;

namespace {

// Both the phases and the "now" values below are built from this fixed UTC moment, so each
// expected duration and rate can be worked out by hand and no test reads the real clock.
const QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);

// The text has to match exactly and the first match wins; null when no button carries it.
QAbstractButton *buttonTitled(QDialog *dialog, const QString &text)
{
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Each phase starts at the same moment, so the elapsed time a function sees depends just on the
// "now" that the test passes in.
Phase phase(int done, int total, qint64 bytes = 0)
{
    return Phase{done, total, bytes, start};
}

} // namespace

// The first tests call the static text and number functions with explicit times. The later ones
// drive a whole sidebar through its store and read back the widgets, so a failure there with the
// first group passing points at the wiring and not at the arithmetic.
class ApplePhotosProgressTest : public QObject {
    Q_OBJECT

private slots:
    void counts_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<double>("value");
        // Without a total there is nothing to divide by, so the text replaces "0/0" and the bar
        // stays at zero.
        QTest::newRow("no total yet") << 0 << 0 << "Preparing\u2026" << 0.0;
        QTest::newRow("part way") << 50 << 200 << "50/200" << 0.25;
        QTest::newRow("done") << 200 << 200 << "200/200" << 1.0;
        // More items done than announced: the text shows the raw numbers, while the bar value is
        // held at 1.0 instead of 1.05.
        QTest::newRow("beyond the total") << 210 << 200 << "210/200" << 1.0;
    }
    void counts()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, counts);
        QFETCH(double, value);
        QCOMPARE(ApplePhotosProgress::phaseCounts(phase(done, total)), counts);
        QCOMPARE(ApplePhotosProgress::progressValue(phase(done, total)), value);
    }

    void remainingTime()
    {
        const QDateTime now = start.addSecs(100);
        // 50 items in 100 seconds is half an item a second, so the 150 still to do take 300
        // seconds.
        QCOMPARE(ApplePhotosProgress::remainingSeconds(phase(50, 200), now), std::optional<double>(300.0));
        // With nothing done there is no pace to project from, so the result is empty and not
        // infinite.
        QVERIFY(!ApplePhotosProgress::remainingSeconds(phase(0, 200), now));
        // A finished phase gives no value at all, not zero seconds; callers use that to drop the
        // remaining-time text. The next case keeps the overshoot from turning into a negative
        // time.
        QVERIFY(!ApplePhotosProgress::remainingSeconds(phase(200, 200), now));
        QVERIFY(!ApplePhotosProgress::remainingSeconds(phase(210, 200), now));
        QVERIFY(!ApplePhotosProgress::remainingSeconds(phase(50, 200), start)); // no time has passed
    }

    void downloadDetail()
    {
        // The line is put together from a rate and a remaining time, each left out when it can't
        // be computed. The cases go through neither, one alone, and both.
        const QDateTime now = start.addSecs(100);
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(0, 0), start), QStringLiteral("Starting\u2026"));
        // No bytes yet: no rate; nothing done: no remaining time.
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(0, 200), now), QStringLiteral("Starting\u2026"));
        // 5,000,000 bytes over 100 seconds are 50,000 a second. The expected text goes through the
        // same size formatter, so this checks the number and not the formatter's wording.
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(0, 200, 5000000), now), byteSizeText(50000) + QStringLiteral("/s"));
        // The ETA is a time of day: the 300 seconds left are added to "now", then shown in local
        // time and the locale's short format. Building the expectation the same way lets the test
        // pass in any time zone and language.
        const QString eta = QLocale().toString(now.addSecs(300).toLocalTime().time(), QLocale::ShortFormat);
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(50, 200), now), QStringLiteral("5m 0s left \u00B7 ETA ") + eta);
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(50, 200, 5000000), now),
                 byteSizeText(50000) + QStringLiteral("/s \u00B7 5m 0s left \u00B7 ETA ") + eta);
        // All items are done, so the remaining time and the ETA fall away and just the rate is
        // left.
        QCOMPARE(ApplePhotosProgress::downloadDetail(phase(200, 200, 5000000), now), byteSizeText(50000) + QStringLiteral("/s"));
    }

    void byteRate_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<qint64>>("rate");
        // 1000 bytes in 4 seconds make 250 a second.
        QTest::newRow("plain") << qint64(1000) << 4.0 << std::optional<qint64>(250);
        // No bytes means an empty rate, not a rate of zero, so the detail line can leave the part
        // out.
        QTest::newRow("no bytes") << qint64(0) << 4.0 << std::optional<qint64>();
        QTest::newRow("no time") << qint64(1000) << 0.0 << std::optional<qint64>();
        // The largest qint64 divided by a billionth of a second is about 9.2e27. Converting that
        // to a 64-bit integer would be undefined behaviour, so the range has to be checked while
        // the value is still a double.
        QTest::newRow("beyond 64 bits") << std::numeric_limits<qint64>::max() << 1e-9 << std::optional<qint64>();
        // Ordered comparisons with NaN are false, so a check for "elapsed <= 0" alone would let
        // this one through.
        QTest::newRow("not a number") << qint64(1000) << std::nan("") << std::optional<qint64>();
        // A "now" that lies before the phase's start gives a negative time, which must not become
        // a negative rate.
        QTest::newRow("negative time") << qint64(1000) << -2.0 << std::optional<qint64>();
    }
    void byteRate()
    {
        QFETCH(qint64, bytes);
        QFETCH(double, elapsed);
        QFETCH(std::optional<qint64>, rate);
        QCOMPARE(ApplePhotosProgress::byteRate(bytes, elapsed), rate);
    }

    void blockFollowsThePhases()
    {
        SidebarRig rig;
        ApplePhotosProgress *block = rig.view->applePhotosProgress();
        // With neither phase set the block is hidden and its timer stands still, so an idle
        // sidebar does no work each second.
        QVERIFY(!block->isVisible());
        QVERIFY(!block->timer()->isActive());
        // The phases start at the fixture clock's present time, before any progress has been made,
        // which is the state an import begins in.
        const QDateTime now = rig.fixture.clock.now();
        rig.store->setCloudDownload(Phase{0, 0, 0, now});
        rig.store->setCloudProcess(Phase{0, 0, 0, now});
        QVERIFY(block->isVisible());
        QVERIFY(block->timer()->isActive());
        // One tick a second, to match texts that count in whole seconds.
        QCOMPARE(block->timer()->interval(), 1000);
        QCOMPARE(block->downloadCounts()->text(), QStringLiteral("Preparing\u2026"));
        QCOMPARE(block->processCounts()->text(), QStringLiteral("Preparing\u2026"));
        QCOMPARE(block->downloadDetailLabel()->text(), QStringLiteral("Starting\u2026"));
        QCOMPARE(block->downloadBar()->value(), 0);
        QVERIFY(!block->processRemaining()->isVisible());
        // While an import runs its row is disabled, so a click can't start a second one.
        QVERIFY(!rig.model().flags(rig.model().applePhotosIndex()).testFlag(Qt::ItemIsEnabled));

        // 10 items in 20 seconds leave 30 at half an item a second, which is one minute. The time
        // is handed to redraw() directly, so neither the timer nor the rig's clock plays a part.
        rig.store->setCloudProcess(Phase{10, 40, 0, start});
        block->redraw(start.addSecs(20));
        QCOMPARE(block->processCounts()->text(), QStringLiteral("10/40"));
        QVERIFY(block->processRemaining()->isVisible());
        QCOMPARE(block->processRemaining()->text(), QStringLiteral("~1m 0s left"));
        // The finished phase stays set in the store: the block is still there with a full bar, and
        // just the remaining time goes.
        rig.store->setCloudProcess(Phase{40, 40, 0, start});
        block->redraw(start.addSecs(20));
        QCOMPARE(block->processBar()->value(), block->processBar()->maximum());
        QVERIFY(!block->processRemaining()->isVisible());

        // "Cancel import" without an import task does nothing.
        block->cancelButton()->click();
        QCOMPARE(block->cancelButton()->text(), QStringLiteral("Cancel import"));

        // Clearing both phases, not finishing them, is what hides the block and stops the timer.
        rig.store->setCloudDownload(std::nullopt);
        rig.store->setCloudProcess(std::nullopt);
        QVERIFY(!block->isVisible());
        QVERIFY(!block->timer()->isActive());
    }

    void workingFolderAndExplanation()
    {
        SidebarRig rig;
        // An empty answer stands for a cancelled folder picker. The picker still records what it
        // was asked, so its texts can be checked, and no folder may be left pending.
        rig.picker->answer = std::nullopt;
        rig.view->chooseApplePhotosWorkingFolder();
        QCOMPARE(rig.picker->prompt, QStringLiteral("Choose Folder"));
        QCOMPARE(rig.picker->message, QStringLiteral("Choose a folder for Korimbel to keep working copies of your Apple Photos "
                                                     "originals (iCloud photos download as needed). Pick a drive with enough "
                                                     "space."));
        QVERIFY(rig.picker->canCreateFolders);
        QVERIFY(!rig.view->pendingAppleExport());

        // The trailing slash is kept in the pending path, but the explanation has to name the
        // folder "Work Copies" and not an empty last component.
        rig.picker->answer = QStringLiteral("/media/big/Work Copies/");
        // From here the row itself is clicked: it runs the picker, keeps the chosen folder as
        // pending and opens the explanation.
        rig.click(rig.model().applePhotosIndex());
        QCOMPARE(rig.view->pendingAppleExport(), std::optional<QString>("/media/big/Work Copies/"));
        auto *box = qobject_cast<QMessageBox *>(rig.view->dialogs()->applePhotosExplanation());
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("How the Apple Photos import works"));
        QVERIFY(box->informativeText().startsWith(QStringLiteral("Korimbel downloads your photos into \u201CWork Copies\u201D a batch")));
        QVERIFY(box->informativeText().endsWith(QStringLiteral("(Full-resolution export uses the cached preview for these photos "
                                                               "for now.)")));
        // Dismissing the explanation drops the pending folder. The quiet wait gives a wrongly
        // started import time to show up as a request before the count is read.
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!rig.view->pendingAppleExport());
        rig.engine.waitForQuiet(100);
        QCOMPARE(rig.engine.count("GET", "api/sources/applephotos"), 0);

        // "Start Import" hands the folder to the store's import, which first asks what it holds.
        rig.click(rig.model().applePhotosIndex());
        // The box is looked up again because Escape closed the first one; the old pointer must not
        // be used any more.
        box = qobject_cast<QMessageBox *>(rig.view->dialogs()->applePhotosExplanation());
        buttonTitled(box, "Start Import")->click();
        QVERIFY(!rig.view->pendingAppleExport());
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.count("GET", "api/sources/applephotos"), 1, testing::hangGuardMs);
        // Waiting for the import to end also keeps the rig alive until its work is over, so
        // nothing is still running when the rig is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.store->isApplePhotosImportActive(), testing::hangGuardMs); // no photo library here: it ends
    }
};

KORIMBEL_TEST_MAIN(ApplePhotosProgressTest)
#include "tst_applephotosprogress.moc"
