// The bug report sheet: its two modes, the attachments and their previews, the send and its
// outcome, and that a report carries no personal details or secrets. The report service is a fake
// on 127.0.0.1.

#include "core/MakerServices.h"
#include "engine/Keychain.h"
#include "engine/MemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/common/SystemColor.h"
#include "views/settings/BugReportSheet.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using testing::await;
using testing::eventually;
using testing::StoreFixture;

namespace {

// Runs BugReportSheet with a real store and a fake report service, from its first appearance to
// the body it posts. SheetRig puts the previous session's log in place before making the sheet,
// because that file decides whether a log can be attached. Tests then set the boxes and fields,
// press Send, and wait for result() or the close counter. The context sent joins the diagnostics
// summary and the log, each only if its box is ticked. The last test builds two sessions of its
// own and searches the report for private text.
const QString sheetReportPath = QStringLiteral("api/bug-report");
// Has to equal the sheet's own separator exactly. It ends in a line break, so the log text follows
// directly.
const QString logHeaderLine = QStringLiteral("--- recent log (previous session, scrubbed) ---\n");

// The sheet is declared last and so destroyed first, before the counter its callback changes and
// the store it points to.
struct SheetRig {
    StoreFixture fixture;
    std::unique_ptr<LibraryStore> store;
    int closes = 0;
    std::unique_ptr<BugReportSheet> sheet;

    // `previousLog`: the text of the previous session's log, none for no file.
    explicit SheetRig(bool crash, std::optional<QByteArray> previousLog = QByteArray("09:00:00 engine started\n"))
    {
        store = fixture.makeStore();
        // Finishes pending diagnostics writes before the log file is replaced underneath.
        fixture.diagnostics->flush();
        const QString previous = fixture.logFolder() + QStringLiteral("/diagnostics-previous.log");
        // Removed in every case, so that no value for previousLog really means no file.
        QFile::remove(previous);
        // An empty QByteArray would still create a file; only nullopt leaves none.
        if (previousLog) {
            QDir().mkpath(fixture.logFolder());
            // Closed at the end of this block, so the text is on disk before the sheet is made.
            QFile file(previous);
            if (file.open(QIODevice::WriteOnly))
                file.write(*previousLog);
        }
        // Closing only counts. The sheet stays alive afterwards, and tests can still read its
        // labels and outcome.
        sheet = std::make_unique<BugReportSheet>(store.get(), crash, [this] { ++closes; });
    }

    // Needed by tests that look at the log box, whose first state is set when the sheet comes on
    // screen. A failing QVERIFY here leaves only this helper: the test is marked failed but its
    // caller runs on.
    void show()
    {
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
};

} // namespace

class BugReportSheetTest : public QObject {
    Q_OBJECT

private:
    FakeEngine m_service;

    // last() needs at least one recorded request, so call this only after waiting for an outcome.
    QJsonObject lastReport() const { return m_service.requestsTo("POST", sheetReportPath).last().json(); }

private slots:
    void initTestCase()
    {
        QString base = m_service.baseURL().toString();
        base.chop(1);
        // Must come before anything asks for the address; the comparison below fails if it was
        // already settled.
        qputenv("KORIMBEL_BUG_REPORT_URL", base.toUtf8());
        QCOMPARE(MakerServices::bugReportBaseAddress(), base);
    }

    void init()
    {
        m_service.clearRequests();
        // Tests replace this route with errors and delays. Setting it again here keeps those from
        // reaching the next test.
        m_service.on("POST", sheetReportPath, FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}));
    }

    void contextAssembly_data()
    {
        QTest::addColumn<QVariant>("summary"); // invalid: not included
        QTest::addColumn<QVariant>("log");
        QTest::addColumn<QString>("context");
        // One blank line separates the two parts: the summary, two line breaks, the header line,
        // then the log.
        QTest::newRow("both") << QVariant("Engine: connected") << QVariant("a\nb") << "Engine: connected\n\n" + logHeaderLine + "a\nb";
        QTest::newRow("log only") << QVariant() << QVariant("a") << logHeaderLine + "a";
        QTest::newRow("summary only") << QVariant("S") << QVariant() << "S";
        QTest::newRow("neither") << QVariant() << QVariant() << "";
        // An empty summary counts like one left out. The text starts with the header line and not
        // with blank lines.
        QTest::newRow("empty summary, log") << QVariant(QString()) << QVariant("a") << logHeaderLine + "a";
    }

    void contextAssembly()
    {
        QFETCH(QVariant, summary);
        QFETCH(QVariant, log);
        QFETCH(QString, context);
        // An invalid QVariant stands for a part not included and becomes nullopt, while a valid
        // empty one stays an empty string.
        const auto opt = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        QCOMPARE(BugReportSheet::context(opt(summary), opt(log)), context);
    }

    void crashModeWithALog()
    {
        SheetRig r(true);
        QCOMPARE(r.sheet->findChild<QLabel *>(QStringLiteral("reportTitle"))->text(), QStringLiteral("Report a crash"));
        QCOMPARE(r.sheet->findChild<QLabel *>(QStringLiteral("reportIntro"))->text(),
                 QStringLiteral("Korimbel quit unexpectedly last time. A short report helps us fix it. No photos are sent."));
        QCOMPARE(r.sheet->width(), 470);
        QVERIFY(!r.sheet->logBox()->isChecked()); // decided when the sheet comes on screen
        r.show();
        QVERIFY(r.sheet->logBox()->isChecked());
        QVERIFY(r.sheet->logSection()->isVisible());
        QVERIFY(r.sheet->messageEditor()->hasFocus());
        QCOMPARE(r.sheet->logBox()->text(), QStringLiteral("Include recent log (scrubbed, no personal info)"));
        // Two conditions are stacked here: the disclosure shows only while the log box is ticked,
        // and the preview only once the disclosure is opened.
        QVERIFY(r.sheet->logDisclosure()->isVisible());
        QVERIFY(!r.sheet->logDisclosure()->isChecked()); // collapsed at first
        QVERIFY(!r.sheet->logPreview()->isVisible());
        r.sheet->logDisclosure()->click();
        QVERIFY(r.sheet->logPreview()->isVisible());
        // The preview holds the log alone; the header line is added only when the context is put
        // together.
        QCOMPARE(r.sheet->logPreview()->text(), QStringLiteral("09:00:00 engine started\n"));
        QCOMPARE(r.sheet->logDisclosure()->text(), QStringLiteral("What's in the log"));
    }

    void ordinaryReportWithALog()
    {
        SheetRig r(false);
        r.show();
        QCOMPARE(r.sheet->findChild<QLabel *>(QStringLiteral("reportTitle"))->text(), QStringLiteral("Report a bug"));
        QCOMPARE(r.sheet->findChild<QLabel *>(QStringLiteral("reportIntro"))->text(),
                 QStringLiteral("Tell us what went wrong. No photos are sent."));
        QVERIFY(r.sheet->logSection()->isVisible());
        // The log exists and is offered, but only a crash report ticks it by itself.
        QVERIFY(!r.sheet->logBox()->isChecked());
        QVERIFY(!r.sheet->logDisclosure()->isVisible());
        QCOMPARE(r.sheet->messageEditor()->placeholderText(), QStringLiteral("What happened? What did you expect to happen?"));
        QCOMPARE(r.sheet->emailField()->placeholderText(), QStringLiteral("optional, so we can follow up"));
    }

    void crashReportWithoutALog()
    {
        SheetRig r(true, std::nullopt);
        r.show();
        // Crash mode alone is not enough: with no file there is nothing to offer, and the box
        // stays unticked.
        QVERIFY(!r.sheet->logSection()->isVisible());
        QVERIFY(!r.sheet->logBox()->isChecked());
        r.sheet->messageEditor()->setPlainText(QStringLiteral("Crashed"));
        r.sheet->sendButton()->click();
        // result() is set once the reply has been handled, so by then the request has been
        // recorded.
        QVERIFY(eventually([&] { return r.sheet->result().has_value(); }));
        QVERIFY(!lastReport().value("context").toString().contains(QStringLiteral("--- recent log")));
        // Exactly the summary: a missing log leaves no header and no trailing blank lines.
        QCOMPARE(lastReport().value("context").toString(), r.store->diagnosticsSummary());
    }

    void diagnosticsSection()
    {
        SheetRig r(false);
        r.show();
        // Unlike the log, diagnostics are ticked in an ordinary report too.
        QVERIFY(r.sheet->diagnosticsBox()->isChecked());
        QCOMPARE(r.sheet->diagnosticsBox()->text(), QStringLiteral("Include diagnostics"));
        QCOMPARE(r.sheet->diagnosticsDisclosure()->text(), QStringLiteral("What's included"));
        QVERIFY(!r.sheet->diagnosticsDisclosure()->isChecked());
        QVERIFY(!r.sheet->diagnosticsCaption()->isVisible());
        r.sheet->diagnosticsDisclosure()->click();
        QVERIFY(r.sheet->diagnosticsPreview()->isVisible());
        QCOMPARE(r.sheet->diagnosticsPreview()->text(), r.store->diagnosticsSummary());
        // Read again each time it is shown.
        r.store->report(MessageBoard::Action::backup, QStringLiteral("Backup failed: disk full"));
        // The first click closes the preview and the second opens it again, which makes it read
        // the summary afresh and pick up the failed backup.
        r.sheet->diagnosticsDisclosure()->click();
        r.sheet->diagnosticsDisclosure()->click();
        QVERIFY(r.sheet->diagnosticsPreview()->text().endsWith(QStringLiteral("Last status: Backup failed: disk full")));

        // Unticking takes away the disclosure together with its open preview, and the caption
        // appears in their place.
        r.sheet->diagnosticsBox()->click();
        QVERIFY(!r.sheet->diagnosticsDisclosure()->isVisible());
        QVERIFY(!r.sheet->diagnosticsPreview()->isVisible());
        QVERIFY(r.sheet->diagnosticsCaption()->isVisible());
        QCOMPARE(r.sheet->diagnosticsCaption()->text(),
                 QStringLiteral("Helps us reproduce the issue. Build, OS, and library state only."));
    }

    void canSend_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        // Blanks, tabs and line breaks do not count as a message. They are ignored only for this
        // decision: a message that has text is sent with its blanks.
        QTest::newRow("blanks and line breaks") << "  \n\t \n" << false;
        QTest::newRow("text") << "x" << true;
        QTest::newRow("text with blanks") << "  It froze \n" << true;
    }

    void canSend()
    {
        QFETCH(QString, message);
        QFETCH(bool, enabled);
        SheetRig r(false);
        r.sheet->messageEditor()->setPlainText(message);
        QCOMPARE(r.sheet->canSend(), enabled);
        // The button is checked along with canSend(), since the two must agree. The sheet is not
        // shown here, so the rule cannot depend on that.
        QCOMPARE(r.sheet->sendButton()->isEnabled(), enabled);
    }

    void aSuccessfulSend()
    {
        SheetRig r(false);
        // The delay keeps the sheet in its sending state while the checks after the click run.
        m_service.on("POST", sheetReportPath,
                     FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}).after(std::chrono::milliseconds(300)));
        r.show();
        r.sheet->messageEditor()->setPlainText(QStringLiteral("  It froze \n"));
        r.sheet->emailField()->setText(QStringLiteral(" me@example.test"));
        // Together with the two clicks below this makes three attempts to send, and they must end
        // in a single POST.
        QTest::keyClick(r.sheet.get(), Qt::Key_Return, Qt::ControlModifier); // in the editor Return is a line break
        r.sheet->sendButton()->click();
        QVERIFY(r.sheet->sending());
        QCOMPARE(r.sheet->sendButton()->text(), QStringLiteral("Sending\u2026"));
        QVERIFY(!r.sheet->sendButton()->isEnabled());
        QVERIFY(!r.sheet->outcomeLabel()->isVisible());
        r.sheet->sendButton()->click(); // cannot be pressed again
        QVERIFY(eventually([&] { return r.closes == 1; }));
        QCOMPARE(m_service.count("POST", sheetReportPath), 1);
        QCOMPARE(lastReport().value("message").toString(), QStringLiteral("  It froze \n")); // sent with its blanks
        QCOMPARE(lastReport().value("email").toString(), QStringLiteral(" me@example.test"));
        QVERIFY(r.sheet->sentOK());
        QCOMPARE(r.sheet->result(), std::optional<QString>(QStringLiteral("Thanks! Your report was sent.")));
        // The outcome can still be read after the close because the rig keeps the sheet.
        QVERIFY(r.sheet->outcomeLabel()->isVisible());
        QCOMPARE(r.sheet->outcomeLabel()->palette().color(QPalette::WindowText), SystemColor::green());
        QCOMPARE(r.sheet->sendButton()->text(), QStringLiteral("Send report"));
    }

    void theSuccessLineShowsBeforeTheSheetCloses()
    {
        SheetRig r(false);
        r.sheet->messageEditor()->setPlainText(QStringLiteral("x"));
        // Set up before the click, so the signal cannot be missed.
        QSignalSpy finished(r.sheet.get(), &BugReportSheet::sendFinished);
        r.sheet->sendButton()->click();
        QVERIFY(finished.wait(testing::hangGuardMs));
        // The close must come from a later turn of the event loop than sendFinished; closing
        // directly on success would hide the line before anyone could read it.
        QCOMPARE(r.closes, 0); // the green line first
        // The sheet is not on screen in this test, so isVisible() would be false whatever the
        // label's state.
        QVERIFY(r.sheet->outcomeLabel()->isVisibleTo(r.sheet.get()));
        QVERIFY(eventually([&] { return r.closes == 1; }));
    }

    void aFailedSendKeepsTheForm()
    {
        SheetRig r(true);
        // The reply's own message is expected as the outcome, although the status is 500.
        m_service.on("POST", sheetReportPath, FakeResponse::json(QJsonObject{{"ok", false}, {"message", "Too many reports"}}, 500));
        r.show();
        r.sheet->messageEditor()->setPlainText(QStringLiteral("Crashed twice"));
        r.sheet->emailField()->setText(QStringLiteral("me@example.test"));
        // Differs from the default, so the check further down can tell a kept form from one that
        // was reset.
        r.sheet->diagnosticsBox()->setChecked(false);
        r.sheet->sendButton()->click();
        QVERIFY(eventually([&] { return r.sheet->result().has_value(); }));
        QVERIFY(!r.sheet->sentOK());
        QCOMPARE(*r.sheet->result(), QStringLiteral("Too many reports"));
        QCOMPARE(r.sheet->outcomeLabel()->palette().color(QPalette::WindowText), SystemColor::red());
        // Gives an unwanted close time to arrive before the counter is read.
        QTest::qWait(50);
        QCOMPARE(r.closes, 0);
        QCOMPARE(r.sheet->messageEditor()->toPlainText(), QStringLiteral("Crashed twice"));
        QCOMPARE(r.sheet->emailField()->text(), QStringLiteral("me@example.test"));
        QVERIFY(!r.sheet->diagnosticsBox()->isChecked());
        QVERIFY(r.sheet->logBox()->isChecked());
        // The log alone: the context starts with its header line.
        QCOMPARE(lastReport().value("context").toString(), logHeaderLine + QStringLiteral("09:00:00 engine started\n"));

        // The red line stays until the next send starts.
        m_service.on("POST", sheetReportPath,
                     FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}).after(std::chrono::milliseconds(200)));
        r.sheet->sendButton()->click();
        // The new reply is held for 200 ms, so an empty result right after the click means the old
        // outcome was cleared when sending began.
        QVERIFY(!r.sheet->result());
        QVERIFY(!r.sheet->outcomeLabel()->isVisible());
        QVERIFY(eventually([&] { return r.closes == 1; }));
    }

    void cancelClosesAtOnceAndTheReportStillGoes()
    {
        SheetRig r(false);
        m_service.on("POST", sheetReportPath,
                     FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}).after(std::chrono::milliseconds(200)));
        r.sheet->messageEditor()->setPlainText(QStringLiteral("x"));
        r.sheet->sendButton()->click();
        // Cancel stays usable while a report is under way.
        QVERIFY(r.sheet->cancelButton()->isEnabled());
        r.sheet->cancelButton()->click();
        QCOMPARE(r.closes, 1);
        // Destroys the sheet with its request still open. The send must not depend on the sheet,
        // and its end must not touch it.
        r.sheet.reset(); // the window closes it
        QVERIFY(m_service.waitForRequests(1));
        // Longer than the 200 ms the reply is held back, so the reply arrives with the sheet gone.
        // The count must stay at 1: success may not close a second time.
        QTest::qWait(300);
        QCOMPARE(r.closes, 1);
    }

    void anUnreadableLogContributesNothing()
    {
        // 0xFF and 0xFE cannot occur in UTF-8, so this file exists but cannot be read as text.
        SheetRig r(true, QByteArray("\xff\xfe not text"));
        r.show();
        QVERIFY(r.sheet->logBox()->isChecked()); // the file exists
        r.sheet->logDisclosure()->click();
        QCOMPARE(r.sheet->logPreview()->text(), QString());
        r.sheet->messageEditor()->setPlainText(QStringLiteral("x"));
        r.sheet->sendButton()->click();
        QVERIFY(eventually([&] { return r.sheet->result().has_value(); }));
        // The log box is ticked, yet an unreadable log adds nothing, not even its header line.
        QCOMPARE(lastReport().value("context").toString(), r.store->diagnosticsSummary());
    }

    void aCutLogDropsTheCutCharacter()
    {
        // 33,000 bytes of three-byte characters: the last 32,768 bytes begin inside one.
        const QString euro = QStringLiteral("\u20AC");
        // Keeping 32,768 of 33,000 bytes skips 232, which is 77 whole characters and one byte of
        // the next. The two bytes left of that character are dropped, and 32,766 bytes remain, or
        // 10,922 characters.
        SheetRig r(true, euro.repeated(11000).toUtf8());
        r.show();
        // With the summary out of the way, the context can be compared as a whole.
        r.sheet->diagnosticsBox()->setChecked(false);
        r.sheet->messageEditor()->setPlainText(QStringLiteral("x"));
        r.sheet->sendButton()->click();
        QVERIFY(eventually([&] { return r.sheet->result().has_value(); }));
        QCOMPARE(lastReport().value("context").toString(), logHeaderLine + euro.repeated(10922));
    }

    // A report leaves the machine: nothing of the user's home, name or secrets goes with it.
    void reportsLeakNothing()
    {
        // Both strings are unusual enough that finding one in the report can only mean that it
        // leaked.
        const QString password = QStringLiteral("tr0ub4dor-collection-pass");
        const QString token = QStringLiteral("pub-token-5f8e2a9c");
        FakeEngine engine;
        // Whatever has no route of its own fails, so the session below also goes through its error
        // paths with the secrets in hand.
        engine.setFallback(FakeResponse::error(QStringLiteral("no"), 500));
        engine.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::error(QStringLiteral("wrong password"), 403));
        StoreFixture fixture(&engine);
        // Shared by both sessions, so the token is still in the keyring while the report is
        // written.
        auto keyring = std::make_shared<MemoryKeychain>();
        await(Keychain(keyring).set(token, Keychain::publishToken));
        // Called once for each session. The second call comes after fixture.diagnostics has been
        // replaced.
        const auto services = [&] {
            LibraryStore::Services s = fixture.services();
            s.keychain = keyring;
            return s;
        };

        {
            // The last session: the user typed a collection password, published with the token in
            // the keyring, and paths and the name went into the log.
            LibraryStore store(services());
            QVERIFY(!await(store.unlockCollection(4, password)));
            // The password is used a second time, as the gallery's password. The result is not
            // checked, because only what this leaves in the log matters.
            await(store.publish({1, 2}, QStringLiteral("trip"), QStringLiteral("Trip"), false, password, false, QString()));
            // The name appears here in three ways: within the home path, as a folder further down,
            // and as a word of its own.
            store.diagnostics().log(QStringLiteral("opened /home/alice/Pictures/alice/IMG_0001.JPG for alice"));
            store.diagnostics().log(QStringLiteral("library at /home/alice/Libraries/Main.korimbel"));
            // The log must be on disk before the next Diagnostics opens the same folder.
            store.diagnostics().flush();
        }
        // This session: the previous log is the one above.
        fixture.diagnostics = std::make_unique<Diagnostics>(fixture.logFolder(), testing::testIdentity);
        LibraryStore store(services());
        store.diagnostics().flush();
        // The library file bears the user's name, so cutting off its folder is not enough to hide
        // it.
        store.setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/home/alice/alice.korimbel")));
        store.report(MessageBoard::Action::importFolder, QStringLiteral("Couldn't open /home/alice/Pictures: denied"));
        // Without a previous log the search for secrets would pass with nothing attached.
        QVERIFY(store.diagnostics().previousLogTail());

        int closes = 0;
        BugReportSheet sheet(&store, true, [&closes] { ++closes; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.logBox()->isChecked());
        QVERIFY(sheet.diagnosticsBox()->isChecked());
        // Both previews are opened so that their text is there to compare with what was sent.
        sheet.diagnosticsDisclosure()->click();
        sheet.logDisclosure()->click();
        sheet.messageEditor()->setPlainText(QStringLiteral("It crashed."));
        sheet.sendButton()->click();
        QVERIFY(eventually([&] { return closes == 1; }));

        const RecordedRequest request = m_service.requestsTo("POST", sheetReportPath).last();
        const QString context = request.json().value("context").toString();
        // What was attached is there, scrubbed, and exactly as previewed.
        QVERIFY(context.contains(QStringLiteral("Last status: Couldn't open ~/Pictures: denied")));
        // The home folder turns into ~ as a whole and the names that remain into <user>. Replacing
        // names first would leave /home/<user>/Pictures instead.
        QVERIFY(context.contains(QStringLiteral("opened ~/Pictures/<user>/IMG_0001.JPG for <user>")));
        QVERIFY(context.contains(QStringLiteral("Library: <user>.korimbel")));
        // What the user could read before sending is exactly what was sent, joined as in
        // contextAssembly().
        QCOMPARE(context, sheet.diagnosticsPreview()->text() + QStringLiteral("\n\n") + logHeaderLine
                              + sheet.logPreview()->text());
        // The raw body covers every field, but JSON may write characters as escapes; the decoded
        // context is added so that an escaped match is found there too.
        const QString body = QString::fromUtf8(request.body) + context;
        // The full home path comes before the bare name it contains, so a leaked path is reported
        // as such.
        for (const QString &secret : {QStringLiteral("/home/alice"), QStringLiteral("alice"), token, password})
            QVERIFY2(!body.contains(secret), qPrintable(secret));
        // Shows that the unlock request was really made; otherwise the password's absence would
        // prove nothing.
        QVERIFY(engine.count("POST", QStringLiteral("api/collections/4/unlock")) == 1); // the password was typed
    }
};

KORIMBEL_TEST_MAIN(BugReportSheetTest)
#include "tst_bugreportsheet.moc"
