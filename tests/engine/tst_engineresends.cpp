// When the link sends a request again, and when it does not: a read whose connection closes is read
// again, a write is sent again under its one key with its one body, and what certainly failed (an
// answer of the engine, a connection nobody took) is never repeated.
#include "engine/EngineClient.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"

#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;
using testing::await;

namespace {

// Answers the first `losses` requests to the route by closing the connection, then `answer`.
FakeEngine::Handler losingFirst(int losses, FakeResponse answer)
{
    auto seen = std::make_shared<int>(0);
    return [seen, losses, answer](const RecordedRequest &) { return ++*seen <= losses ? FakeResponse::dropped() : answer; };
}

} // namespace

class EngineResendsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { EngineClient::setResendBound(EngineClient::defaultResendBound); }

    void aReadIsReadAgainUntilItsAnswerComes()
    {
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/things"), losingFirst(4, FakeResponse::json(QJsonObject{{"things", 3}})));
        const EngineReply reply = await(EngineClient(engine.baseURL()).get(QStringLiteral("api/things")));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray(R"({"things":3})"));
        QCOMPARE(engine.count("GET", QStringLiteral("api/things")), 5);
    }

    // The same for a read taken off the UI thread (a library's photos).
    void aReadOffTheMainThreadIsReadAgain()
    {
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/things"), losingFirst(4, FakeResponse::json(QJsonObject{{"things", 3}})));
        const QByteArray body = await(EngineClient(engine.baseURL()).getOffMainThread(QStringLiteral("api/things"), QueryItems(),
                                                                                     [](EngineReply reply) { return reply.body; }));
        QCOMPARE(body, QByteArray(R"({"things":3})"));
        QCOMPARE(engine.count("GET", QStringLiteral("api/things")), 5);
    }

    void aWriteIsSentAgainWithItsOneKeyAndBody()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/things"), losingFirst(4, FakeResponse::json(QJsonObject{{"made", 1}})));
        const EngineClient link(engine.baseURL());
        const EngineReply reply = await(link.send("POST", QStringLiteral("api/things"), {}, QJsonObject{{"name", "one"}}));
        QCOMPARE(reply.status, 200);
        const QList<RecordedRequest> sent = engine.requestsTo("POST", QStringLiteral("api/things"));
        QCOMPARE(sent.size(), 5);
        for (const RecordedRequest &request : sent) {
            QCOMPARE(request.header(EngineClient::idempotencyKeyHeader), sent.first().header(EngineClient::idempotencyKeyHeader));
            QCOMPARE(request.body, sent.first().body);
        }
        // The next write is another request: a key of its own.
        engine.clearRequests();
        await(link.send("POST", QStringLiteral("api/things"), {}, QJsonObject{{"name", "one"}}));
        QVERIFY(engine.last().header(EngineClient::idempotencyKeyHeader) != sent.first().header(EngineClient::idempotencyKeyHeader));
    }

    void aWriteNeverAnsweredFailsSayingItMayHaveBeenApplied()
    {
        EngineClient::setResendBound(1s);
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/things"), FakeResponse::dropped());
        const QString failure = testing::failureOf<TransferError>(EngineClient(engine.baseURL()).send("POST", QStringLiteral("api/things"), {}, QJsonObject{}));
        QVERIFY2(failure.endsWith(QStringLiteral(": the change may have been applied")), qPrintable(failure));
        QVERIFY(engine.count("POST", QStringLiteral("api/things")) >= 2);
    }

    // The engine's own answer, a refusal or a failure, is the answer: nothing is sent again.
    void anAnswerOfTheEngineIsNotSentAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << 409;
        QTest::newRow("failed") << 500;
        QTest::newRow("busy") << 503;
    }
    void anAnswerOfTheEngineIsNotSentAgain()
    {
        QFETCH(int, status);
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/things"), FakeResponse::error(QStringLiteral("no"), status));
        const EngineReply reply = await(EngineClient(engine.baseURL()).send("POST", QStringLiteral("api/things"), {}, QJsonObject{}));
        QCOMPARE(reply.status, status);
        engine.waitForQuiet();
        QCOMPARE(engine.count("POST", QStringLiteral("api/things")), 1);
    }

    // Nothing listens: the write never reached an engine, and fails at once as not applied.
    void aWriteNobodyTookFailsAtOnce()
    {
        // The discard port, which nothing serves here (as the suite's other unanswered addresses).
        const QString failure = testing::failureOf<TransferError>(
            EngineClient(QUrl(QStringLiteral("http://127.0.0.1:9/"))).send("POST", QStringLiteral("api/things"), {}, QJsonObject{}));
        QVERIFY2(!failure.contains(QStringLiteral("may have been applied")) && !failure.startsWith(QStringLiteral("no exception")),
                 qPrintable(failure));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(EngineResendsTest)
#include "tst_engineresends.moc"
