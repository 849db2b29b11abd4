/*
 * Checks how LibraryStore looks for a newer release and how it sums up its own state as text. A
 * fake HTTP server plays the update feed: a test scripts a reply, runs checkForUpdates or
 * fetchLatestRelease to its end with await, then compares the offered release, the message and the
 * requests the server saw. Other tests decode release documents and write them back without any
 * network. The server lives as long as the test object and keeps its scripted replies from one
 * test to the next, so each test that uses the feed scripts it first.
 */
#include "StoreFixture.h"

#include "core/MakerServices.h"

#include "support/Await.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using testing::await;
using testing::StoreFixture;

namespace {

// The same text serves as the address relative to the server's base URL and as the route name,
// because the fake server drops the leading slash of a request's path.
const QString feedPath = QStringLiteral("appcast.json");
const QString failedText = QStringLiteral("Couldn't check for updates. Please try again later.");
const QString latestText = QStringLiteral("You're on the latest version.");

// Builds a complete release document that decodes as it stands. Tests derive their variants by
// removing or replacing keys in a copy, so a change here shifts the starting point of many rows.
QJsonObject release(qint64 build)
{
    return QJsonObject{{QStringLiteral("build"), build},
                       {QStringLiteral("shortVersion"), QStringLiteral("2.0")},
                       {QStringLiteral("url"), QStringLiteral("https://updates.example.test/Korimbel-2.0.tar.gz")},
                       {QStringLiteral("notesURL"), QStringLiteral("https://updates.example.test/notes/2.0")}};
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT
private:
    FakeEngine m_feed; // serves the update feed

    // Replaces the fixture's build number, which is what a release is compared with to decide
    // whether it is newer. Callers declare the fixture before the store, so the store is destroyed
    // first.
    std::unique_ptr<LibraryStore> makeStore(StoreFixture &fixture, qint64 runningBuild)
    {
        LibraryStore::Services services = fixture.services();
        services.buildNumber = runningBuild;
        return std::make_unique<LibraryStore>(services);
    }

private slots:
    // Qt Test calls this once before the other test functions and skips them when it fails. The
    // variable is therefore in place before a test asks for the feed address, and no test runs
    // against some other address.
    void initTestCase()
    {
        // The feed address is decided once per process, from this variable when it is set.
        qputenv("KORIMBEL_APPCAST_URL", m_feed.baseURL().resolved(QUrl(feedPath)).toString().toUtf8());
        QCOMPARE(MakerServices::appcastURL(), m_feed.baseURL().resolved(QUrl(feedPath)));
    }

    // Runs before every test function and every data row, so request counts start from zero each
    // time. Scripted routes are left as they are.
    void init() { m_feed.clearRequests(); }

    // The rows pin down who hears what. A silent check leaves no message whatever the feed does,
    // while an asked one reports a failure or that the running build is the latest. A newer build
    // is offered either way and brings no message.
    void outcomes_data()
    {
        QTest::addColumn<int>("feed"); // 0: unreachable, 1: 500, 2: not a release, else the release's build
        QTest::addColumn<qint64>("running");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("message");

        QTest::newRow("unreachable, asked") << 0 << qint64(12) << true << false << failedText;
        QTest::newRow("unreachable, silent") << 0 << qint64(12) << false << false << QString();
        QTest::newRow("server error, asked") << 1 << qint64(12) << true << false << failedText;
        QTest::newRow("not a release, asked") << 2 << qint64(12) << true << false << failedText;
        QTest::newRow("not a release, silent") << 2 << qint64(12) << false << false << QString();
        QTest::newRow("same build, asked") << 12 << qint64(12) << true << false << latestText;
        QTest::newRow("same build, silent") << 12 << qint64(12) << false << false << QString();
        QTest::newRow("older build, asked") << 11 << qint64(12) << true << false << latestText;
        QTest::newRow("older build, silent") << 11 << qint64(12) << false << false << QString();
        QTest::newRow("newer build, asked") << 13 << qint64(12) << true << true << QString();
        QTest::newRow("newer build, silent") << 13 << qint64(12) << false << true << QString();
        QTest::newRow("no running build") << 1 << qint64(0) << false << false << QString();
        // Feed code 3 serves build 1, since code 1 already means a server error. Build 1 is above
        // the running build 0, so it is offered.
        QTest::newRow("no running build, release 1") << 3 << qint64(0) << false << true << QString();
    }

    void outcomes()
    {
        QFETCH(int, feed);
        QFETCH(qint64, running);
        QFETCH(bool, userInitiated);
        QFETCH(bool, offered);
        QFETCH(QString, message);

        // Codes 0 to 3 are fixed cases; any other number is served as the build itself, so 13
        // against a running build of 12 is a newer release. The reply has to be scripted before
        // the store checks, or the route left by the previous row would answer.
        switch (feed) {
        case 0:
            m_feed.on("GET", feedPath, FakeResponse::dropped());
            break;
        case 1:
            m_feed.on("GET", feedPath, FakeResponse::error(QStringLiteral("down"), 500));
            break;
        case 2:
            m_feed.on("GET", feedPath, FakeResponse::raw("<html>maintenance</html>", 200, "text/html"));
            break;
        case 3:
            m_feed.on("GET", feedPath, FakeResponse::json(release(1)));
            break;
        default:
            m_feed.on("GET", feedPath, FakeResponse::json(release(feed)));
        }

        StoreFixture fixture;
        auto store = makeStore(fixture, running);
        // Attached before the check, so that a signal emitted during it is counted. One is
        // expected when a release is offered and none otherwise, failures included.
        QSignalSpy updateSpy(store.get(), &LibraryStore::availableUpdateChanged);
        await(store->checkForUpdates(userInitiated));

        QVERIFY(m_feed.count("GET", feedPath) >= 1); // a dropped connection is retried once by Qt
        QCOMPARE(store->availableUpdate().has_value(), offered);
        QCOMPARE(updateSpy.count(), offered ? 1 : 0);
        if (message.isEmpty())
            QVERIFY(!store->updateCheckMessage());
        else
            QCOMPARE(store->updateCheckMessage(), std::optional<QString>(message));
        // The outcome of a check goes to its own message. The store's general message stays empty,
        // even after a failed check.
        QVERIFY(!store->lastMessage());
    }

    // Build 20 is newer than the running 12, so the first check finds it. The second check fails,
    // and must report that while leaving the earlier release on offer.
    void aFoundReleaseIsKeptThroughLaterChecks()
    {
        StoreFixture fixture;
        auto store = makeStore(fixture, 12);
        m_feed.on("GET", feedPath, FakeResponse::json(release(20)));
        await(store->checkForUpdates(false));
        const std::optional<AppRelease> found = store->availableUpdate();
        QVERIFY(found);
        QCOMPARE(found->build, 20);
        QCOMPARE(found->shortVersion, QStringLiteral("2.0"));
        QCOMPARE(found->notesURL, std::optional<QUrl>(QUrl(QStringLiteral("https://updates.example.test/notes/2.0"))));

        // Scripting the same method and path again replaces the first reply, so the second check
        // can't simply find build 20 anew.
        m_feed.on("GET", feedPath, FakeResponse::dropped());
        await(store->checkForUpdates(true));
        QCOMPARE(store->availableUpdate(), found); // the check never clears it
        QCOMPARE(store->updateCheckMessage(), std::optional<QString>(failedText));
    }

    // Of these statuses only 200 is accepted. The rows for 200, 203 and 404 carry the same valid
    // body, which shows that the status alone decides between them.
    void feedReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("read");
        const QByteArray good = QJsonDocument(release(5)).toJson();
        QTest::newRow("200") << 200 << good << true;
        QTest::newRow("204") << 204 << QByteArray() << false;
        QTest::newRow("203 with a release") << 203 << good << false;
        QTest::newRow("304") << 304 << QByteArray() << false;
        QTest::newRow("404") << 404 << good << false;
    }

    void feedReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, read);
        m_feed.on("GET", feedPath, FakeResponse::raw(body, status));
        const std::optional<AppRelease> got = await(fetchLatestRelease(MakerServices::appcastURL()));
        QCOMPARE(got.has_value(), read);
    }

    // Both fetches ask for the same address, and a cached copy would yield the same release. Only
    // the number of requests that reached the server tells the two apart.
    void feedIsNeverServedFromACache()
    {
        m_feed.on("GET", feedPath, FakeResponse::json(release(5)));
        await(fetchLatestRelease(MakerServices::appcastURL()));
        await(fetchLatestRelease(MakerServices::appcastURL()));
        QCOMPARE(m_feed.count("GET", feedPath), 2);
    }

    // The server holds back a valid release for 13 seconds. An empty result within 12.5 seconds
    // therefore means that the fetch gave up by itself, and leaves 2.5 seconds of slack over a
    // limit of ten.
    void aSilentFeedGivesNothingAfterTenSeconds()
    {
        m_feed.on("GET", feedPath, FakeResponse::json(release(5)).after(std::chrono::seconds(13)));
        QElapsedTimer timer;
        timer.start();
        const std::optional<AppRelease> got = await(fetchLatestRelease(MakerServices::appcastURL()));
        QVERIFY(!got);
        QVERIFY(timer.elapsed() < 12500);
    }

    void digests_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("digest"); // empty: absent
        // Sixteen digits repeated four times make the accepted length of 64; the rows with 63 and
        // 65 lie just on either side of it. Upper-case digits are accepted too, but are expected
        // back in lower case.
        const QString hex = QStringLiteral("0123456789abcdef").repeated(4);
        QTest::newRow("64 hex digits") << QJsonValue(hex) << hex;
        QTest::newRow("upper case") << QJsonValue(hex.toUpper()) << hex;
        QTest::newRow("63 digits") << QJsonValue(hex.left(63)) << QString();
        QTest::newRow("65 digits") << QJsonValue(hex + u'0') << QString();
        // Putting g in place of the first character keeps the length at 64, so only a check of the
        // characters can refuse it.
        QTest::newRow("not hex") << QJsonValue(QString(hex).replace(0, 1, u'g')) << QString();
        QTest::newRow("a number") << QJsonValue(12) << QString();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
    }

    void digests()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, digest);
        QJsonObject document = release(7);
        document.insert(QStringLiteral("sha256"), value);
        const std::optional<AppRelease> got = AppRelease::fromJson(QJsonDocument(document).toJson());
        QVERIFY(got); // an unusable digest never spoils the release
        QCOMPARE(got->sha256.value_or(QString()), digest);
        // The key is written only when a usable digest was read, so a refused value isn't passed
        // on. Reading the written document again has to give an equal release.
        const QJsonObject written = got->toJson();
        QCOMPARE(written.contains(QStringLiteral("sha256")), !digest.isEmpty());
        QCOMPARE(AppRelease::fromJson(QJsonDocument(written).toJson()), got);
    }

    // Most rows change one thing in a copy of the full document, so a failing row points to one
    // rule. The notes address may be absent or null, but a value of the wrong type there makes the
    // whole document invalid, unlike an unusable digest.
    void documentDecoding_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("hasNotes");
        auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        QJsonObject full = release(7);
        QTest::newRow("full") << doc(full) << true << true;
        QJsonObject noNotes = full;
        noNotes.remove(QStringLiteral("notesURL"));
        QTest::newRow("without notes") << doc(noNotes) << true << false;
        QJsonObject nullNotes = full;
        nullNotes.insert(QStringLiteral("notesURL"), QJsonValue::Null);
        QTest::newRow("null notes") << doc(nullNotes) << true << false;
        QJsonObject extra = full;
        extra.insert(QStringLiteral("channel"), QStringLiteral("beta"));
        QTest::newRow("unknown key") << doc(extra) << true << true;
        QJsonObject buildText = full;
        buildText.insert(QStringLiteral("build"), QStringLiteral("7"));
        QTest::newRow("build as text") << doc(buildText) << false << false;
        QJsonObject fraction = full;
        fraction.insert(QStringLiteral("build"), 7.5);
        QTest::newRow("fractional build") << doc(fraction) << false << false;
        // Starts from the valid copy without notes and carries the short version under the
        // snake-case key only. It is refused because that key counts as unknown and the required
        // one is missing.
        QJsonObject snake = noNotes;
        snake.remove(QStringLiteral("shortVersion"));
        snake.insert(QStringLiteral("short_version"), QStringLiteral("2.0"));
        QTest::newRow("keys are not converted") << doc(snake) << false << false;
        QJsonObject noURL = full;
        noURL.remove(QStringLiteral("url"));
        QTest::newRow("no url") << doc(noURL) << false << false;
        QJsonObject badURL = full;
        // The space in the host makes this address invalid. The file address in the next row does
        // parse, and is refused for not being a web address.
        badURL.insert(QStringLiteral("url"), QStringLiteral("http://exa mple/x"));
        QTest::newRow("unparsable url") << doc(badURL) << false << false;
        QJsonObject localURL = full;
        localURL.insert(QStringLiteral("url"), QStringLiteral("file:///usr/bin/sh"));
        QTest::newRow("not a web address") << doc(localURL) << false << false;
        QJsonObject badNotes = full;
        badNotes.insert(QStringLiteral("notesURL"), 3);
        QTest::newRow("notes not a text") << doc(badNotes) << false << false;
        QTest::newRow("array") << QByteArray("[1]") << false << false;
        QTest::newRow("not JSON") << QByteArray("{") << false << false;
    }

    void documentDecoding()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, valid);
        QFETCH(bool, hasNotes);
        const std::optional<AppRelease> got = AppRelease::fromJson(document);
        QCOMPARE(got.has_value(), valid);
        // An invalid row yields no release, so got may be dereferenced only here. The hasNotes
        // value of such rows is a mere filler.
        if (valid) {
            QCOMPARE(got->build, 7);
            QCOMPARE(got->notesURL.has_value(), hasNotes);
            // Written back with the same keys, it reads the same.
            QCOMPARE(AppRelease::fromJson(QJsonDocument(got->toJson()).toJson()), got);
        }
    }

    // ---- The diagnostic summary ----

    void summaryWithoutALibrary()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->setStatus(LibraryStore::Status::noLibrary());
        QCOMPARE(store->diagnosticsSummary(), QStringLiteral("Engine: no library open\nLibrary: none open\n"
                                                             "Photos: 0 total, 0 suggested, 0 kept, 0 rejects"));
    }

    void summaryLines_data()
    {
        QTest::addColumn<int>("status"); // LibraryStore::Status::Kind
        QTest::addColumn<QString>("library");
        QTest::addColumn<QVariant>("message"); // invalid: none
        QTest::addColumn<int>("runningJobs");
        QTest::addColumn<QStringList>("expected");

        const QString photos = QStringLiteral("Photos: 120 total, 90 suggested, 40 kept, 25 rejects");
        QTest::newRow("connected")
            << int(LibraryStore::Status::Kind::connected) << "/srv/libs/Summer.korimbel" << QVariant() << 0
            << QStringList{"Engine: connected", "Library: Summer.korimbel", photos};
        // The slash at the end must not produce an empty name: the last folder of the path is
        // still the library's name.
        QTest::newRow("connecting, folder library")
            << int(LibraryStore::Status::Kind::connecting) << "/srv/photos/Old Shoot/" << QVariant() << 0
            << QStringList{"Engine: connecting", "Library: Old Shoot", photos};
        // The text in brackets is the one summaryLines passes to Status::failed, so the two have
        // to change together.
        QTest::newRow("failed")
            << int(LibraryStore::Status::Kind::failed) << "/srv/libs/A.korimbel" << QVariant() << 0
            << QStringList{"Engine: failed (Couldn't restart the engine.)", "Library: A.korimbel", photos};
        // This variant is valid and holds an empty text, so summaryLines does call report, unlike
        // in the rows with a plain QVariant(). The last status line must be left out all the same.
        QTest::newRow("empty message adds nothing")
            << int(LibraryStore::Status::Kind::connected) << "/srv/libs/A.korimbel" << QVariant(QString()) << 0
            << QStringList{"Engine: connected", "Library: A.korimbel", photos};
        QTest::newRow("message and jobs")
            << int(LibraryStore::Status::Kind::connected) << "/srv/libs/A.korimbel"
            << QVariant(QStringLiteral("Couldn't save decision: timed out")) << 2
            << QStringList{"Engine: connected", "Library: A.korimbel", photos, "Jobs running: 2",
                           "Last status: Couldn't save decision: timed out"};
        // The summary leaves the machine with a bug report: personal parts go as in the log.
        QTest::newRow("scrubbed")
            << int(LibraryStore::Status::Kind::failed) << "/home/alice/alice.korimbel"
            << QVariant(QStringLiteral("Couldn't open /home/alice/Pictures and /media/bob/Card")) << 0
            << QStringList{"Engine: failed (Couldn't restart the engine.)", "Library: <user>.korimbel", photos,
                           "Last status: Couldn't open ~/Pictures and /media/<user>/Card"};
    }

    void summaryLines()
    {
        QFETCH(int, status);
        QFETCH(QString, library);
        QFETCH(QVariant, message);
        QFETCH(int, runningJobs);
        QFETCH(QStringList, expected);

        StoreFixture fixture;
        auto store = fixture.makeStore();
        switch (LibraryStore::Status::Kind(status)) {
        case LibraryStore::Status::Kind::connected:
            store->setStatus(LibraryStore::Status::connected());
            break;
        case LibraryStore::Status::Kind::connecting:
            store->setStatus(LibraryStore::Status::connecting());
            break;
        case LibraryStore::Status::Kind::failed:
            store->setStatus(LibraryStore::Status::failed(QStringLiteral("Couldn't restart the engine.")));
            break;
        case LibraryStore::Status::Kind::noLibrary:
            store->setStatus(LibraryStore::Status::noLibrary());
            break;
        }
        store->setCurrentLibrary(QUrl::fromLocalFile(library));
        // The first four numbers are those of the expected photos line. The fifth appears nowhere
        // in the summary.
        store->setStats(CollectionStats{120, 90, 40, 25, 5});
        if (message.isValid())
            store->report(MessageBoard::Action::backup, message.toString());
        // The list is set even when it is empty. Two running jobs must give the line "Jobs
        // running: 2", and none must give no line at all.
        QList<Job> jobs;
        for (int i = 0; i < runningJobs; ++i) {
            Job job;
            job.id = i + 1;
            job.state = QStringLiteral("running");
            jobs.append(job);
        }
        store->setJobs(jobs);
        // Comparing the whole text also checks the order of the lines and that nothing is added to
        // them.
        QCOMPARE(store->diagnosticsSummary(), expected.join(u'\n'));
    }
};

// The class uses Q_OBJECT inside a source file, so its moc output has to be included here, after
// the class, for its meta-object to be defined.
KORIMBEL_TEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
