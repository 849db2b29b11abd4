// The Ollama setup sheet: its three states, the download page, re-checking with the hint, closing
// on success, and its keys.

#include "store/StoreFixture.h"

#include "core/MakerServices.h"
#include "views/jobs/OllamaSetupSheet.h"
#include "support/TestMain.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using testing::eventually;

// Catches the pages the sheet opens instead of starting a browser.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    OpenedPages()
    {
        // The handler is set for the whole process, one for each scheme, and is called by name
        // through the meta-object. So open has to be a slot that takes a QUrl.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~OpenedPages() override
    {
        // Given back here, so that the next test's object can register itself and no call goes to
        // one that is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // In the order opened, repeats included: a page opened twice counts twice.
    QList<QUrl> pages;
public slots:
    void open(const QUrl &url) { pages.append(url); }
};

namespace {

// The name must belong to a label in the sheet, as the result is used directly.
QString textOf(const QWidget &sheet, const char *name)
{
    return sheet.findChild<QLabel *>(name)->text();
}

// Works for a sheet that is not on screen, as in most of these tests, where isVisible() would be
// false for every part.
bool shown(const QWidget &sheet, const char *name)
{
    return sheet.findChild<QWidget *>(name)->isVisibleTo(&sheet);
}

// Finds by object name and not by text, because the primary button changes its text with the
// sheet's state.
QPushButton *button(const QWidget &sheet, const char *name)
{
    return sheet.findChild<QPushButton *>(name);
}

} // namespace

class OllamaSetupSheetTest : public QObject {
    Q_OBJECT

    struct Setup {
        // The order counts: the fixture keeps a pointer to the fake and makes the store, so the
        // fake is built first and destroyed after both.
        FakeEngine fake;
        testing::StoreFixture fixture{&fake};
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        OpenedPages opened;
        int closes = 0;
        // Read anew for each request, so a test can change what Ollama reports between two checks.
        bool installed = false;
        bool running = false;
        Setup()
        {
            // One answer serves both the status query and the start request. The 60 ms delay keeps
            // a check under way long enough for a test to look at the sheet meanwhile.
            const auto status = [this](const RecordedRequest &) {
                return FakeResponse::json(QJsonObject{{"installed", installed}, {"running", running}}).after(std::chrono::milliseconds(60));
            };
            fake.on("GET", QStringLiteral("api/ollama"), status);
            fake.on("POST", QStringLiteral("api/ollama/start"), status);
        }
        // Answers still pending use the flags of this object, so they are waited for before its
        // members go.
        ~Setup() { fake.waitForQuiet(); }
        std::unique_ptr<OllamaSetupSheet> sheet(OllamaSetupReason reason)
        {
            return std::make_unique<OllamaSetupSheet>(reason, store.get(), [this] { ++closes; });
        }
    };

private slots:
    // The sheet has two stages for this reason. Before the download it presents the features; once
    // the page has been opened it shows the steps, and the same button checks again instead.
    void firstVisitThenDownload()
    {
        Setup s;
        auto sheet = s.sheet(OllamaSetupReason::notInstalled);
        QCOMPARE(textOf(*sheet, "title"), QStringLiteral("Set up local AI"));
        QVERIFY(textOf(*sheet, "introduction").startsWith(u"Korimbel's AI features use Ollama"));
        QVERIFY(textOf(*sheet, "introduction").contains(u"locally on this computer"));
        QVERIFY(shown(*sheet, "features"));
        QVERIFY(!shown(*sheet, "steps"));
        QVERIFY(!shown(*sheet, "hint"));
        QVERIFY(!shown(*sheet, "downloadAgain"));
        QCOMPARE(button(*sheet, "primary")->text(), QStringLiteral("Download Ollama"));

        button(*sheet, "primary")->click();
        QCOMPARE(s.opened.pages, QList<QUrl>{MakerServices::ollamaDownloadPageURL()});
        QVERIFY(s.fake.requests().isEmpty()); // nothing is downloaded by the application
        QCOMPARE(textOf(*sheet, "introduction"),
                 QStringLiteral("Almost there. Finish installing Ollama, then click Check again and Korimbel will pick up "
                                "where it left off."));
        QVERIFY(shown(*sheet, "steps"));
        QVERIFY(!shown(*sheet, "features"));
        QVERIFY(shown(*sheet, "downloadAgain"));
        QCOMPARE(button(*sheet, "primary")->text(), QStringLiteral("Check again"));
        button(*sheet, "downloadAgain")->click();
        QCOMPARE(s.opened.pages.size(), 2);
        button(*sheet, "guideLink")->click();
        QCOMPARE(s.opened.pages.last(), MakerServices::setupGuidePageURL());
    }

    // With Ollama installed, the sheet begins at the steps and offers no download.
    void startSheet()
    {
        Setup s;
        auto sheet = s.sheet(OllamaSetupReason::wontStart);
        QCOMPARE(textOf(*sheet, "title"), QStringLiteral("Start Ollama"));
        QVERIFY(textOf(*sheet, "introduction").startsWith(u"Ollama is installed but isn't running."));
        QVERIFY(shown(*sheet, "steps"));
        QVERIFY(!shown(*sheet, "downloadAgain"));
        QCOMPARE(button(*sheet, "primary")->text(), QStringLiteral("Start Ollama"));
    }

    void failedCheckShowsTheHintUntilTheNextResult()
    {
        Setup s;
        auto sheet = s.sheet(OllamaSetupReason::wontStart);
        // Installed but still not running, so this check is answered and yet must count as failed.
        s.installed = true;
        sheet->recheck();
        // Holds right after the call, because the answer is delayed; the button is locked so that
        // no second check can start meanwhile.
        QVERIFY(sheet->checking());
        QCOMPARE(button(*sheet, "primary")->text(), QStringLiteral("Checking\u2026"));
        QVERIFY(!button(*sheet, "primary")->isEnabled());
        QVERIFY(eventually([&] { return !sheet->checking(); }));
        QVERIFY(shown(*sheet, "hint"));
        QCOMPARE(textOf(*sheet, "hint"),
                 QStringLiteral("Still can't reach Ollama. Make sure it is installed and running, then click Check again."));
        QCOMPARE(button(*sheet, "primary")->text(), QStringLiteral("Start Ollama"));
        // For this reason a check asks the engine to start Ollama, and a single attempt sends a
        // single request.
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/ollama/start")), 1);

        s.running = true;
        button(*sheet, "primary")->click();
        QVERIFY(!shown(*sheet, "hint")); // gone while the new check runs
        // Success closes the sheet through the callback it was given, and only once.
        QVERIFY(eventually([&] { return s.closes == 1; }));
    }

    void keys()
    {
        Setup s;
        auto sheet = s.sheet(OllamaSetupReason::notInstalled);
        // Shown for real, unlike in the other tests, since the keys are sent to the sheet itself
        // as a window.
        sheet->show();
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        // downloaded() marks the move to the second stage, the same one a click on the button
        // leads to.
        QVERIFY(sheet->downloaded()); // Return is the primary button
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        QCOMPARE(s.closes, 1); // Escape is "Not now"
    }
};

KORIMBEL_TEST_MAIN(OllamaSetupSheetTest)
#include "tst_ollamasetupsheet.moc"
