// Web publishing: which service address is used, the request's nine members, and what the message
// line says for each way a publish ends.
#include "JobQueueScript.h"
#include "LibraryLists.h"

#include "core/Defaults.h"
#include "core/MakerServices.h"
#include "engine/Keychain.h"
#include "engine/MemoryKeychain.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonArray>

using testing::await;

namespace {

// The .test domain is reserved, so this name can't belong to a real host.
const QString publishService = QStringLiteral("https://publish.example.test/");
const QString publishPath = QStringLiteral("api/web-publish");

// Sets an environment variable for the length of a test; an absent value unsets it.
class PublishEnvironment {
public:
    // The old value is read before the new one is written, since the destructor needs it. An
    // absent value removes the variable, while an empty array sets it to nothing; the address
    // tests need both cases.
    PublishEnvironment(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        // Asks whether the variable is set instead of looking at its value, so one that was set to
        // nothing isn't taken for one that was unset.
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back what the constructor found, also when a failed QCOMPARE returns from the test
    // early. A variable that was unset before is removed again.
    ~PublishEnvironment()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. The string literals passed
    // here do.
    const char *m_name;
    // Without a value when the variable was unset at construction.
    std::optional<QByteArray> m_saved;
};

// The base is built first, then the members in the order they are declared. The services callback
// therefore captures the constructor's parameter: the keychain member doesn't exist yet when the
// base receives the callback.
struct PublishSetup : testing::QueueFixture {
    // The same object the store's services hold, so a token planted or a failure set here after
    // construction reaches the store.
    std::shared_ptr<MemoryKeychain> keychain;
    // Keeps a value from the developer's own shell out of the test. Without it a stored empty
    // address could be answered from that shell.
    PublishEnvironment environment{"KORIMBEL_PUBLISH_URL", std::nullopt};

    explicit PublishSetup(std::shared_ptr<MemoryKeychain> keys = std::make_shared<MemoryKeychain>())
        : testing::QueueFixture([keys](LibraryStore::Services &services) { services.keychain = keys; }), keychain(keys)
    {
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({})));
        // Gives each test an accepted address to start from. A test that needs another one writes
        // the same key again before it publishes.
        fixture.defaults->setValue(QStringLiteral("publishServerURL"), publishService);
    }

    // The engine queues job 7 and reads it back as `ended`.
    void engineRuns(const Job &ended)
    {
        // The id 7 ties the three replies together: the queued job answered here, the queue's
        // entry and the single job read.
        fake.on("POST", publishPath, FakeResponse::json(wire::encodeObject(testing::job(7, QStringLiteral("queued"), QStringLiteral("publish")))));
        // The one scripted queue reply already holds the ended job, so a test goes from queued to
        // ended with no running state in between.
        queue.replies = {testing::queueReply({ended})};
        // The page address comes from this record's result. A test can replace the reply by
        // registering the path again after this call.
        fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::json(wire::encodeObject(ended)));
    }

    // Waits for the whole publish and gives the page address, or nothing. The fixed arguments are
    // the ones sendsTheNineMembers looks for: originals included, no watermark and an empty
    // watermark text.
    std::optional<QString> publish(QList<qint64> ids = {1, 2}, QString password = {})
    {
        return await(store->publish(ids, QStringLiteral("my-gallery"), QStringLiteral("Trip"), true, password, false,
                                    QString()));
    }

    QList<RecordedRequest> publishes() const { return fake.requestsTo("POST", publishPath); }
};

// The result keeps three cases apart: an address, an empty string and no result at all.
Job finishedPublishJob(std::optional<QString> result)
{
    Job j = testing::job(7, QStringLiteral("done"), QStringLiteral("publish"));
    j.result = std::move(result);
    return j;
}

} // namespace

// Qt Test runs the slot ending in _data first, then the test of the same name once for each row.
// Tests that publish build their own PublishSetup, so replies, defaults and keys don't carry over.
class PublishingTest : public QObject {
    Q_OBJECT
private slots:
    // ---- The service address ----

    void serverAddressPrecedence_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no default stored
        QTest::addColumn<QVariant>("environment"); // invalid: unset
        QTest::addColumn<QString>("expected");
        // Asked of the build instead of written out, because builds can differ here and the
        // address may be empty.
        const QString builtIn = MakerServices::builtInPublishServerURL();
        QTest::newRow("stored wins") << QVariant(u"https://mine.test/"_qs) << QVariant(u"https://env.test/"_qs) << u"https://mine.test/"_qs;
        QTest::newRow("stored blanks kept") << QVariant(u"  https://mine.test/ "_qs) << QVariant() << u"  https://mine.test/ "_qs;
        // A stored empty string counts as nothing stored, so the environment answers.
        QTest::newRow("stored empty, environment") << QVariant(QString()) << QVariant(u"https://env.test/"_qs) << u"https://env.test/"_qs;
        QTest::newRow("nothing stored, environment") << QVariant() << QVariant(u"https://env.test/"_qs) << u"https://env.test/"_qs;
        // QVariant(QString()) is valid, unlike QVariant(), so this row sets the variable to
        // nothing where the next one unsets it. Both end at the built-in address.
        QTest::newRow("environment empty") << QVariant() << QVariant(QString()) << builtIn;
        QTest::newRow("both unset") << QVariant() << QVariant() << builtIn;
    }
    void serverAddressPrecedence()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, environment);
        QFETCH(QString, expected);
        testing::StoreFixture fixture;
        // An invalid variant writes nothing, which leaves the key absent instead of empty.
        if (stored.isValid())
            fixture.defaults->setValue(QStringLiteral("publishServerURL"), stored.toString());
        // Needs a name: a temporary would restore the variable at the end of this statement,
        // before the address is read.
        const PublishEnvironment env("KORIMBEL_PUBLISH_URL",
                                    environment.isValid() ? std::optional(environment.toString().toUtf8()) : std::nullopt);
        QCOMPARE(LibraryStore::publishServerURL(*fixture.defaults), expected);
    }

    void acceptedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << u"https://publish.example.test/"_qs << true;
        QTest::newRow("https with blanks") << u"  https://publish.example.test/ "_qs << true;
        QTest::newRow("http loopback") << u"http://127.0.0.1:8765/"_qs << true;
        QTest::newRow("http localhost") << u"http://localhost:9000/"_qs << true;
        QTest::newRow("http ipv6 loopback") << u"http://[::1]:9000/"_qs << true;
        QTest::newRow("http remote") << u"http://publish.example.test/"_qs << false;
        QTest::newRow("ftp") << u"ftp://publish.example.test/"_qs << false;
        QTest::newRow("no scheme") << u"publish.example.test"_qs << false;
    }
    void acceptedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(LibraryStore::isAcceptedPublishServerURL(address), accepted);
    }

    // ---- The request ----

    void sendsTheNineMembers()
    {
        PublishSetup s;
        s.keychain->plant(Keychain::service, Keychain::publishToken, "tok-123");
        s.engineRuns(finishedPublishJob(QStringLiteral("https://my-gallery.example.test/")));
        // The ids are out of order on purpose: a sorted list, 3, 5, 9, would fail the comparison
        // of file_ids below.
        const std::optional<QString> page = s.publish({5, 3, 9}, QString());
        QCOMPARE(page, std::optional<QString>(QStringLiteral("https://my-gallery.example.test/")));
        // Checked before first(), which must not be called on an empty list.
        QCOMPARE(s.publishes().size(), 1);
        const RecordedRequest request = s.publishes().first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = request.json();
        // The count catches a tenth member, which the checks by name below would miss.
        QCOMPARE(body.size(), 9);
        QCOMPARE(body.value(u"file_ids").toArray(), (QJsonArray{5, 3, 9}));
        QCOMPARE(body.value(u"subdomain").toString(), u"my-gallery"_qs);
        QCOMPARE(body.value(u"title").toString(), u"Trip"_qs);
        // From here the optional-looking members are compared as QJsonValue. A missing member is
        // Undefined and fails, whereas toBool() and toString() would turn it into false or an
        // empty string and pass.
        QCOMPARE(body.value(u"include_originals"), QJsonValue(true));
        QCOMPARE(body.value(u"password"), QJsonValue(QString())); // empty, not left out
        QCOMPARE(body.value(u"watermark"), QJsonValue(false));
        QCOMPARE(body.value(u"watermark_text"), QJsonValue(QString()));
        QCOMPARE(body.value(u"server_url").toString(), publishService);
        QCOMPARE(body.value(u"publish_token").toString(), u"tok-123"_qs);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    void addressWithBlanksSentUnchanged()
    {
        PublishSetup s;
        // The blanks pass the address check, as acceptedAddresses shows, and the request carries
        // the stored text, not a trimmed one.
        s.fixture.defaults->setValue(QStringLiteral("publishServerURL"), u" https://publish.example.test/ "_qs);
        s.engineRuns(finishedPublishJob(QStringLiteral("https://x/")));
        s.publish();
        QCOMPARE(s.publishes().first().json().value(u"server_url").toString(), u" https://publish.example.test/ "_qs);
    }

    void missingTokenSentEmpty_data()
    {
        QTest::addColumn<bool>("keyringFails");
        QTest::newRow("no item") << false;
        QTest::newRow("keyring unreadable") << true;
    }
    // A token that is absent or can't be read doesn't stop the publish: the request still goes
    // out, with the member present and empty.
    void missingTokenSentEmpty()
    {
        QFETCH(bool, keyringFails);
        PublishSetup s;
        if (keyringFails)
            s.keychain->setFailure(QStringLiteral("locked"));
        s.engineRuns(finishedPublishJob(QStringLiteral("https://x/")));
        s.publish();
        QCOMPARE(s.publishes().first().json().value(u"publish_token"), QJsonValue(QString()));
    }

    // ---- Nothing sent ----

    void nothingSent_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("message");
        const QString noService = u"No publish service is configured yet (set it in Settings)."_qs;
        // Both things are missing here, and the message names the service, so the address is
        // checked before the photos.
        QTest::newRow("no service, no photos") << QString() << QList<qint64>{} << noService;
        QTest::newRow("no service") << QString() << QList<qint64>{1} << noService;
        QTest::newRow("no photos") << publishService << QList<qint64>{} << u"Nothing to publish."_qs;
        QTest::newRow("plain http to another host")
            << u"http://publish.example.test/"_qs << QList<qint64>{1}
            << u"Publish failed: the publishing service address must start with https://"_qs;
    }
    void nothingSent()
    {
        QFETCH(QString, address);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, message);
        PublishSetup s;
        // QSKIP leaves only the current row; rows that bring their own address still run.
        if (address.isEmpty()) {
            // All three levels empty: no stored value, no variable, and no built-in address either
            // (the variable set empty counts as unset, so the built-in one would answer).
            if (!MakerServices::builtInPublishServerURL().isEmpty())
                QSKIP("this build has a built-in publishing address");
        }
        // Replaces the address PublishSetup stored. Its environment member has already unset the
        // variable, so an empty value here falls through to the built-in address.
        s.fixture.defaults->setValue(QStringLiteral("publishServerURL"), address);
        QCOMPARE(s.publish(ids), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::optional(message));
        QCOMPARE(s.publishes().size(), 0);
    }

    // ---- Failures and results ----

    void engineRefusalText()
    {
        PublishSetup s;
        s.fake.on("POST", publishPath, FakeResponse::error(u"Subdomain taken."_qs, 409));
        QCOMPARE(s.publish(), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::optional(u"Publish failed: Subdomain taken."_qs));
        // A refused request yields no job, so there is nothing to follow and the queue isn't read.
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/jobs")), 0);
    }

    void refusalWithoutTextAndBadReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // the whole message, or its start when it ends in "…"
        QTest::newRow("status only") << 500 << QByteArray() << u"Publish failed: Engine returned HTTP 500"_qs;
        // The status is a success but the id is text where a job has a number, so decoding fails.
        // The wording after the prefix is left open.
        QTest::newRow("not a job") << 200 << QByteArray(R"({"id":"seven"})") << u"Publish failed: …"_qs;
    }
    void refusalWithoutTextAndBadReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        PublishSetup s;
        s.fake.on("POST", publishPath, FakeResponse::raw(body, status));
        QCOMPARE(s.publish(), std::nullopt);
        // No message becomes an empty string, which fails either check below.
        const QString shown = s.store->lastMessage().value_or(QString());
        // chopped(1) drops the ellipsis and leaves the 16 characters of "Publish failed: ". The
        // message with its ellipsis has 17, so the shown text needs at least 18: the prefix alone
        // doesn't pass.
        if (message.endsWith(u'…'))
            QVERIFY2(shown.startsWith(message.chopped(1)) && shown.size() > message.size(), qPrintable(shown));
        else
            QCOMPARE(shown, message);
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/jobs")), 0);
    }

    void jobErrorReplacesFollowerReport()
    {
        PublishSetup s;
        // The job is accepted and fails later. Its own error text ends up in the message, in the
        // same form as a refusal of the request.
        s.engineRuns(testing::failedJob(7, u"Upload refused."_qs));
        QCOMPARE(s.publish(), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::optional(u"Publish failed: Upload refused."_qs));
    }

    void jobFailedWithEmptyErrorKeepsFollowerReport()
    {
        PublishSetup s;
        // With no error text there is nothing to put after "Publish failed: ", so the general
        // report on the failed job stays.
        Job failed = testing::failedJob(7, QString());
        failed.kind = QStringLiteral("publish");
        s.engineRuns(failed);
        QCOMPARE(s.publish(), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::optional(u"\u201CJob 7\u201D failed."_qs));
    }

    void jobResultReturnedUnchanged_data()
    {
        QTest::addColumn<std::optional<QString>>("result");
        QTest::newRow("address") << std::optional<QString>(u"http://127.0.0.1:8765/galleries/my-gallery/"_qs);
        QTest::newRow("empty") << std::optional<QString>(QString());
        // A job that is done without a result also returns nothing, so an empty return alone
        // doesn't mean failure; the message has to be looked at too.
        QTest::newRow("none") << std::optional<QString>();
    }
    void jobResultReturnedUnchanged()
    {
        QFETCH(std::optional<QString>, result);
        PublishSetup s;
        s.engineRuns(finishedPublishJob(result));
        QCOMPARE(s.publish(), result);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    void failedJobReadReturnsNothingQuietly()
    {
        PublishSetup s;
        s.engineRuns(finishedPublishJob(u"https://x/"_qs));
        // Must follow engineRuns, which registers a good reply for the same path. The queue still
        // shows the job as done; only the read of its result fails, and that leaves no message.
        s.fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::error(u"gone"_qs, 404));
        QCOMPARE(s.publish(), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included below.
KORIMBEL_TEST_GUILESS_MAIN(PublishingTest)
#include "tst_publishing.moc"
