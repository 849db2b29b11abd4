// The update offer: its header and four phases, against a download server on 127.0.0.1 and a
// temporary home folder.

#include "InstallerFixture.h"

#include "core/AppVersion.h"
#include "core/MakerServices.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"
#include "views/settings/UpdateAvailableView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using testing::eventually;
using testing::InstallerFixture;
using Phase = UpdateAvailableView::Phase;

// Takes the update sheet from the prompt through downloading to opened or failed, and from failed
// back into downloading. Each test sets up a local server through InstallerFixture, presses the
// sheet's buttons or Return, and checks the labels, the requests and the files. Opening a file URL
// ends in this object's openFile slot, which records it in testing::openedFiles instead of
// starting an installer.
class UpdateOfferTest : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this by name through the meta-object, so it must stay an invokable
    // slot taking one QUrl. It is a public slot because Qt Test runs private slots as test
    // functions.
    void openFile(const QUrl &url) { testing::openedFiles.append(url); }

private slots:
    // The handler is process-wide and covers the whole file scheme, so it is set once before the
    // first test and removed after the last, while this object still exists.
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void thePrompt()
    {
        InstallerFixture f;
        AppRelease release = f.release();
        release.notesURL = QUrl(QStringLiteral("https://korimbel.example/notes/0.2.0"));
        int dismissed = 0;
        UpdateAvailableView sheet(release, [&dismissed] { ++dismissed; });
        QCOMPARE(sheet.size(), QSize(460, 340));
        QCOMPARE(sheet.headerLabel()->text(), QStringLiteral("Korimbel 0.2.0 (b1234)"));
        QCOMPARE(sheet.phase(), Phase::prompt);
        QCOMPARE(currentVersionText(), QStringLiteral("0.1.0 (b12)"));
        QCOMPARE(sheet.messageLabel()->text(),
                 QStringLiteral("You're on 0.1.0 (b12). Update to get the latest fixes and improvements."));
        QVERIFY(!sheet.linkLabel()->isHidden());
        QVERIFY(sheet.linkLabel()->text().contains(QStringLiteral("See what's new")));
        QVERIFY(sheet.linkLabel()->text().contains(QStringLiteral("https://korimbel.example/notes/0.2.0")));
        QCOMPARE(sheet.leftButton()->text(), QStringLiteral("Later"));
        QCOMPARE(sheet.rightButton()->text(), QStringLiteral("Update Now"));
        QVERIFY(sheet.rightButton()->isEnabled());
        QVERIFY(sheet.rightButton()->isDefault());
        QVERIFY(sheet.progress()->isHidden());
        QCOMPARE(dismissed, 0);
        QCOMPARE(f.server.requests().size(), 0); // nothing fetched until asked
    }

    void noNotesNoLink()
    {
        InstallerFixture f;
        UpdateAvailableView sheet(f.release(), [] {});
        QVERIFY(sheet.linkLabel()->isHidden());
    }

    void headerWithoutDigitGrouping()
    {
        AppRelease release;
        // Seven digits, because a locale-aware number format could turn this build into 1,234,567.
        // The header has to keep the digits unbroken.
        release.build = 1234567;
        release.shortVersion = QStringLiteral("3.0");
        QCOMPARE(UpdateAvailableView::headerText(release), QStringLiteral("Korimbel 3.0 (b1234567)"));
    }

    void returnDownloadsAndOpens()
    {
        InstallerFixture f;
        // The 400 ms delay holds the sheet in the downloading phase long enough for the checks and
        // the second key press below.
        f.server.on("GET", f.path, FakeResponse::raw(f.installer).after(std::chrono::milliseconds(400)));
        int dismissed = 0;
        UpdateAvailableView sheet(f.release(), [&dismissed] { ++dismissed; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Return);
        // Checked without waiting: the phase has to change within the key press itself, before the
        // server has answered.
        QCOMPARE(sheet.phase(), Phase::downloading);
        QVERIFY(!sheet.progress()->isHidden());
        QCOMPARE(sheet.messageLabel()->text(), QStringLiteral("Downloading the update\u2026"));
        QCOMPARE(sheet.leftButton()->text(), QStringLiteral("Later"));
        QVERIFY(!sheet.rightButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Return); // does nothing while downloading
        // The reply arrives through the event loop, so the end of the download has to be waited
        // for.
        QVERIFY(eventually([&] { return sheet.phase() == Phase::opened; }));
        // One request in all shows that the second Return started no download of its own.
        QCOMPARE(f.server.count("GET", f.path), 1);
        QCOMPARE(testing::openedFiles, QList<QUrl>{QUrl::fromLocalFile(f.savedFile())});
        QCOMPARE(sheet.messageLabel()->text(), QStringLiteral("The installer has opened. Install the new package there, "
                                                              "replacing the old version, then relaunch to finish."));
        QCOMPARE(sheet.leftButton()->text(), QStringLiteral("Done"));
        QVERIFY(sheet.rightButton()->isHidden()); // only "Done" remains
        QVERIFY(sheet.progress()->isHidden());
        sheet.leftButton()->click();
        QCOMPARE(dismissed, 1);
    }

    void failureThenTryAgain()
    {
        InstallerFixture f;
        f.server.on("GET", f.path, FakeResponse::raw("gone", 404, "text/plain"));
        UpdateAvailableView sheet(f.release(), [] {});
        sheet.rightButton()->click();
        QVERIFY(eventually([&] { return sheet.phase() == Phase::failed; }));
        QCOMPARE(sheet.messageLabel()->text(),
                 QStringLiteral("The download didn't finish. You can try again, or get it from the website."));
        QVERIFY(!sheet.linkLabel()->isHidden());
        QVERIFY(sheet.linkLabel()->text().contains(QStringLiteral("Open the download page")));
        QVERIFY(sheet.linkLabel()->text().contains(MakerServices::downloadPageURL().toString()));
        QCOMPARE(sheet.leftButton()->text(), QStringLiteral("Later"));
        QCOMPARE(sheet.rightButton()->text(), QStringLiteral("Try Again"));
        QVERIFY(sheet.rightButton()->isEnabled());
        QVERIFY(testing::openedFiles.isEmpty());
        // A failed download must leave nothing behind in the downloads folder, not even a partial
        // file.
        QVERIFY(f.downloadsEntries().isEmpty());

        // Try Again repeats the whole download.
        f.server.on("GET", f.path, FakeResponse::raw(f.installer).after(std::chrono::milliseconds(300)));
        // The spy starts after the failure, so it sees only the second attempt: one change to
        // downloading and one to opened, which makes the 2 expected below.
        QSignalSpy phases(&sheet, &UpdateAvailableView::phaseChanged);
        sheet.rightButton()->click();
        QCOMPARE(sheet.phase(), Phase::downloading);
        QVERIFY(!sheet.progress()->isHidden());
        QVERIFY(eventually([&] { return sheet.phase() == Phase::opened; }));
        // The server's count runs over the whole test: the 404 and the repeat.
        QCOMPARE(f.server.count("GET", f.path), 2);
        QCOMPARE(phases.size(), 2);
        QCOMPARE(testing::openedFiles.size(), 1);
    }

    void laterDuringADownloadLetsItFinish()
    {
        InstallerFixture f;
        f.server.on("GET", f.path, FakeResponse::raw(f.installer).after(std::chrono::milliseconds(300)));
        int dismissed = 0;
        // Made on the heap so that the test can destroy the sheet while its download is still
        // under way.
        auto *sheet = new UpdateAvailableView(f.release(), [&dismissed] { ++dismissed; });
        sheet->rightButton()->click();
        QCOMPARE(sheet->leftButton()->text(), QStringLiteral("Later"));
        sheet->leftButton()->click();
        // Later reports the dismissal at once and does not wait for the download. The callback
        // here only counts, so the sheet stays alive until the delete.
        QCOMPARE(dismissed, 1);
        delete sheet; // the window closes it
        // The installer still opens with the sheet gone, so the download and the opening must not
        // depend on the widget's lifetime.
        QVERIFY(eventually([&] { return testing::openedFiles.size() == 1; }));
        QCOMPARE(testing::openedFiles.first(), QUrl::fromLocalFile(f.savedFile()));
    }
};

KORIMBEL_TEST_MAIN(UpdateOfferTest)
#include "tst_updateoffer.moc"
