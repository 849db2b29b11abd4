// Sending a bug report: the request, and the outcome table, against a report service on 127.0.0.1.

#include "core/AppVersion.h"
#include "core/MakerServices.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"
#include "views/settings/BugReportService.h"

#include <QSysInfo>
#include <QtTest>

using testing::await;

namespace {

// Checks what sendBugReport() posts and how it turns each kind of reply into a sent flag and a
// line of text, with a FakeEngine playing the report service. initTestCase() publishes the fake's
// address through the environment before any report is sent; theRequest() relies on it, while the
// outcome tests pass an address themselves. init() clears the recorded requests but leaves the
// routes, so each test that needs a reply sets its own.
const QString serviceReportPath = QStringLiteral("api/bug-report");
const QString serviceThanks = QStringLiteral("Thanks! Your report was sent.");
// For a reply that arrived whole but is not a success and brings no usable message.
const QString serviceRefused = QStringLiteral("Couldn't send the report. Please try again.");
// For an exchange that gave no complete HTTP reply: dropped, garbled, cut short or too slow.
const QString serviceTransferFailed = QStringLiteral("Couldn't send the report. Check your connection and try again.");

QByteArray serviceReply(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class BugReportServiceTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and kept for the whole run, because the address in the environment
    // cannot be changed once it has been read.
    FakeEngine m_service;

    QString base() const
    {
        QString url = m_service.baseURL().toString();
        url.chop(1); // no trailing slash
        return url;
    }

private slots:
    void initTestCase()
    {
        // Decided once per process, from this variable when it is set.
        qputenv("KORIMBEL_BUG_REPORT_URL", base().toUtf8());
        // Fails if something read the address before the variable was set. Qt Test then runs none
        // of the test functions, so no report goes to another address.
        QCOMPARE(MakerServices::bugReportBaseAddress(), base());
    }

    void init() { m_service.clearRequests(); }

    void theRequest()
    {
        m_service.on("POST", serviceReportPath, FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}));
        // No base address is given, so this goes to the one from the environment.
        const BugReportOutcome outcome =
            await(sendBugReport(QStringLiteral("  It froze\n"), QString(), QString()));
        // An empty message in a successful reply is replaced by the standard thanks.
        QCOMPARE(outcome, (BugReportOutcome{true, serviceThanks}));
        QCOMPARE(m_service.count("POST", serviceReportPath), 1);
        const RecordedRequest request = m_service.last();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // One report, however often Qt sends it: a key of its own.
        QCOMPARE(request.header("Idempotency-Key").size(), 38);
        const QJsonObject body = request.json();
        // QJsonObject lists its keys sorted, hence the alphabetical order. Comparing the whole
        // list also catches a field added to the report without notice.
        QCOMPARE(body.keys(), (QStringList{"app_version", "context", "email", "message", "os"}));
        QCOMPARE(body.value("message").toString(), QStringLiteral("  It froze\n")); // as typed
        // toString() gives an empty string for null or a missing key too, so the type is checked
        // separately: an email left out is sent as "", not as null.
        QVERIFY(body.value("email").isString());
        QCOMPARE(body.value("email").toString(), QString());
        QVERIFY(body.value("context").isString());
        QCOMPARE(body.value("context").toString(), QString());
        QCOMPARE(body.value("app_version").toString(), QStringLiteral("0.1.0 (12)"));
        QCOMPARE(body.value("os").toString(), QSysInfo::prettyProductName());
        QVERIFY(!request.body.contains('\n') || request.body.count('\n') == 1); // compact: only the message's own
    }

    // The same text goes out as app_version, so a new version changes the expectation in
    // theRequest() as well.
    void appVersion() { QCOMPARE(appVersionString(), QStringLiteral("0.1.0 (12)")); }

    // A report counts as sent only with status 200 and a body whose "ok" is the boolean true and
    // which has a "message". If the body has the right shape, a message that is not empty becomes
    // the text whatever the status; otherwise a standard line is used.
    void outcomes_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("text");
        QTest::newRow("200 ok, empty message") << FakeResponse::raw(serviceReply({{"ok", true}, {"message", ""}})) << true << serviceThanks;
        QTest::newRow("200 ok, Got it") << FakeResponse::raw(serviceReply({{"ok", true}, {"message", "Got it"}})) << true
                                        << "Got it";
        QTest::newRow("200 not ok") << FakeResponse::raw(serviceReply({{"ok", false}, {"message", ""}})) << false << serviceRefused;
        QTest::newRow("200 not ok, with a message")
            << FakeResponse::raw(serviceReply({{"ok", false}, {"message", "Spam filtered"}})) << false << "Spam filtered";
        // Other success codes do not count: the same body with status 200 is a sent report.
        QTest::newRow("201 ok") << FakeResponse::raw(serviceReply({{"ok", true}, {"message", ""}}), 201) << false << serviceRefused;
        QTest::newRow("500 Too many reports")
            << FakeResponse::raw(serviceReply({{"ok", false}, {"message", "Too many reports"}}), 500) << false
            << "Too many reports";
        // The status overrules "ok", yet the service's own words are still shown.
        QTest::newRow("500 ok with a message") << FakeResponse::raw(serviceReply({{"ok", true}, {"message", "odd"}}), 500) << false
                                               << "odd";
        // A missing "message" makes the whole reply unusable, even though "ok" is true.
        QTest::newRow("200 ok without message") << FakeResponse::raw(serviceReply({{"ok", true}})) << false << serviceRefused;
        // "ok" has the wrong type here, so the reply is not understood and its message "x" is not
        // shown either.
        QTest::newRow("200 ok as text") << FakeResponse::raw(serviceReply({{"ok", "true"}, {"message", "x"}})) << false << serviceRefused;
        QTest::newRow("200 HTML") << FakeResponse::raw("<html>hi</html>", 200, "text/html") << false << serviceRefused;
        QTest::newRow("404 empty") << FakeResponse::raw("", 404, "text/plain") << false << serviceRefused;
        QTest::newRow("connection dropped") << FakeResponse::dropped() << false << serviceTransferFailed;
        // Bytes that are not HTTP are treated like a lost connection, not like a refusal.
        QTest::newRow("not HTTP") << FakeResponse::garbage() << false << serviceTransferFailed;
        // A whole "ok" cut off from the length announced: not known to have been taken.
        QTest::newRow("cut off") << FakeResponse::verbatimBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
                                                               + serviceReply({{"ok", true}, {"message", ""}}))
                                 << false << serviceTransferFailed;
    }

    void outcomes()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, sent);
        QFETCH(QString, text);
        // Replaces the route left by the row before.
        m_service.on("POST", serviceReportPath, response);
        const BugReportOutcome outcome = await(sendBugReport(QStringLiteral("m"), QStringLiteral("a@b.c"), QStringLiteral("ctx"), base()));
        QCOMPARE(outcome.sent, sent);
        QCOMPARE(outcome.text, text);
    }

    void aSilentServiceIsATransferFailure()
    {
        m_service.on("POST", serviceReportPath, FakeResponse::json(QJsonObject{{"ok", true}, {"message", ""}}).after(std::chrono::seconds(3)));
        // The service would accept after 3 seconds, but the last argument allows only 500 ms. An
        // answer that comes too late is reported as a failed transfer.
        const BugReportOutcome outcome =
            await(sendBugReport(QStringLiteral("m"), QString(), QString(), base(), std::chrono::milliseconds(500)));
        QCOMPARE(outcome, (BugReportOutcome{false, serviceTransferFailed}));
    }

    // https is accepted for any of the hosts here, plain http only for this machine. The route is
    // appended to whatever path the base has, so /svc becomes /svc/api/bug-report.
    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url"); // empty: serviceRefused
        QTest::newRow("https") << "https://reports.example.test" << "https://reports.example.test/api/bug-report";
        QTest::newRow("https with a path") << "https://example.test/svc" << "https://example.test/svc/api/bug-report";
        QTest::newRow("http elsewhere") << "http://reports.example.test" << "";
        QTest::newRow("http loopback") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000/api/bug-report";
        QTest::newRow("http localhost") << "http://localhost:9000" << "http://localhost:9000/api/bug-report";
        QTest::newRow("no scheme") << "reports.example.test" << "";
        QTest::newRow("file") << "file:///tmp" << "";
        // The space makes the host invalid, so the https scheme does not help.
        QTest::newRow("not a URL") << "https://exa mple.test" << "";
        QTest::newRow("empty") << "" << "";
    }

    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        const std::optional<QUrl> got = BugReportService::reportURL(base);
        // A refused address is nullopt and becomes a null QString, which compares equal to the
        // row's empty text.
        QCOMPARE(got ? got->toString() : QString(), url);
    }

    void aRefusedAddressSendsNothing()
    {
        // Plain http to another host fails the address rule, and that has a text of its own,
        // different from the refused and transfer lines above.
        const BugReportOutcome outcome =
            await(sendBugReport(QStringLiteral("m"), QString(), QString(), QStringLiteral("http://reports.example.test")));
        QCOMPARE(outcome, (BugReportOutcome{false, QStringLiteral("Couldn't reach the server.")}));
    }
};

KORIMBEL_TEST_MAIN(BugReportServiceTest)
#include "tst_bugreportservice.moc"
