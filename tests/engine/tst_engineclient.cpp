#include "engine/EngineClient.h"
#include "support/Await.h"
#include "support/FakeEngine.h"

#include <QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;
using testing::await;

namespace {
struct Thing {
    qint64 id = 0;
    QString name;
    std::optional<QString> note;
    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(Thing, id), WIRE_FIELD(Thing, name), WIRE_FIELD(Thing, note)};
    }
    WIRE_EQUALITY(Thing)
};

} // namespace

class EngineClientTest : public QObject {
    Q_OBJECT
private:
    QCoro::Task<Thing> getThing(EngineClient client, EngineClient::ReplyCheck check)
    {
        const EngineReply reply = co_await client.get(QStringLiteral("api/thing"));
        co_return EngineClient::decodeReply<Thing>(reply, check);
    }
    QCoro::Task<> postNothing(EngineClient client, EngineClient::ReplyCheck check)
    {
        const EngineReply reply = co_await client.send("POST", QStringLiteral("api/thing"));
        EngineClient::checkReply(reply, check);
    }

private slots:
    void urlForming()
    {
        EngineClient client(QUrl(QStringLiteral("http://127.0.0.1:8765/")));
        QCOMPARE(client.url(QStringLiteral("api/images")).toString(), QStringLiteral("http://127.0.0.1:8765/api/images"));
        QCOMPARE(client.url(QStringLiteral("api/images"), QueryItems().add(QStringLiteral("q"), std::optional<QString>())).toString(),
                 QStringLiteral("http://127.0.0.1:8765/api/images"));
        const QUrl withQuery = client.url(QStringLiteral("api/search"), QueryItems()
                                                                            .add(QStringLiteral("q"), QStringLiteral("a+b c&d"))
                                                                            .flag(QStringLiteral("off"), false)
                                                                            .flag(QStringLiteral("on"), true)
                                                                            .add(QStringLiteral("max"), 0.4)
                                                                            .add(QStringLiteral("whole"), 1.0));
        QCOMPARE(withQuery.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://127.0.0.1:8765/api/search?q=a%2Bb%20c%26d&on=1&max=0.4&whole=1.0"));
    }

    void segmentCannotChangeThePath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("dots inside") << "a..b" << "a..b";
        QTest::newRow("query") << "x?y#z" << "x%3Fy%23z";
    }
    void segmentCannotChangeThePath()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/jobs/") + encoded, FakeResponse::json(QJsonObject{{"id", 1}, {"name", "x"}}));
        EngineClient client(engine.baseURL());
        QCOMPARE(EngineClient::segment(value), encoded);
        await(client.get(QStringLiteral("api/jobs/") + EngineClient::segment(value)));
        QCOMPARE(engine.last().path, QStringLiteral("api/jobs/") + encoded);
        QVERIFY(!engine.last().hasQuery);
    }

    void dotSegmentsAreRefused()
    {
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QVERIFY_THROWS_EXCEPTION(EncodeError, EngineClient::segment(bad));
    }

    void plusReachesTheEngine()
    {
        FakeEngine engine;
        EngineClient client(engine.baseURL());
        await(client.get(QStringLiteral("api/search"), QueryItems().add(QStringLiteral("q"), QStringLiteral("c++"))));
        QCOMPARE(engine.last().rawQuery, QStringLiteral("q=c%2B%2B"));
    }

    void contentTypeOnlyWithBody()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::empty(204));
        EngineClient client(engine.baseURL());
        await(client.send("POST", QStringLiteral("api/thing")));
        QVERIFY(!engine.last().hasHeader("Content-Type"));
        await(client.send("POST", QStringLiteral("api/thing"), {}, QJsonObject{{"decision", "keep"}}));
        QCOMPARE(engine.last().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(engine.last().json().value("decision").toString(), QStringLiteral("keep"));
        await(client.get(QStringLiteral("api/thing")));
        QVERIFY(!engine.last().hasHeader("Content-Type"));
        QCOMPARE(engine.last().method, QByteArray("GET"));
    }

    void checks_data()
    {
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "ok", or the failure's description
        using C = EngineClient::ReplyCheck;
        const QByteArray thing = R"({"id":1,"name":"x","extra":[1,2]})";
        QTest::newRow("status 404 with error text") << int(C::Status) << 404 << QByteArray(R"({"error":"gone"})") << "Engine returned HTTP 404";
        QTest::newRow("status 200") << int(C::Status) << 200 << thing << "ok";
        QTest::newRow("engine 409 error text") << int(C::EngineError) << 409 << QByteArray(R"({"error":"busy now"})") << "busy now";
        QTest::newRow("engine 500 error with number") << int(C::EngineError) << 500 << QByteArray(R"({"error":"x","code":3})") << "Engine returned HTTP 500";
        QTest::newRow("engine 500 html") << int(C::EngineError) << 500 << QByteArray("<html>oops</html>") << "Engine returned HTTP 500";
        QTest::newRow("engine 400 empty error") << int(C::EngineError) << 400 << QByteArray(R"({"error":""})") << "";
        QTest::newRow("engine 400 no error key") << int(C::EngineError) << 400 << QByteArray(R"({"message":"m"})") << "Engine returned HTTP 400";
        QTest::newRow("none 500 decodes") << int(C::None) << 500 << thing << "ok";
    }
    void checks()
    {
        QFETCH(int, check);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/thing"), FakeResponse::raw(body, status));
        EngineClient client(engine.baseURL());
        if (expected == u"ok") {
            const Thing t = await(getThing(client, EngineClient::ReplyCheck(check)));
            QCOMPARE(t.id, 1);
            QVERIFY(!t.note);
        } else {
            QCOMPARE(testing::failureOf<EngineError>(getThing(client, EngineClient::ReplyCheck(check))), expected);
        }
    }

    void noCheckUndecodableFailsWithDecodeError()
    {
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/thing"), FakeResponse::raw(R"({"id":1})", 500));
        EngineClient client(engine.baseURL());
        QVERIFY(testing::failureOf<DecodeError>(getThing(client, EngineClient::ReplyCheck::None)).contains(QStringLiteral("\"name\" is missing")));
    }

    void status204PassesWithoutValue()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::empty(204));
        EngineClient client(engine.baseURL());
        await(postNothing(client, EngineClient::ReplyCheck::Status));
        await(postNothing(client, EngineClient::ReplyCheck::EngineError));
    }

    void transferFailures()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::dropped());
        EngineClient client(engine.baseURL());
        QVERIFY(!testing::failureOf<TransferError>(postNothing(client, EngineClient::ReplyCheck::Status)).startsWith(QStringLiteral("no exception")));
        EngineClient closed(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        QVERIFY(!testing::failureOf<TransferError>(postNothing(closed, EngineClient::ReplyCheck::None)).startsWith(QStringLiteral("no exception")));
    }

    void badStatusMinusOneDescription()
    {
        QCOMPARE(EngineError::badStatus(-1).description(), QStringLiteral("Engine returned HTTP -1"));
        EngineReply notHttp;
        notHttp.status = -1;
        try {
            EngineClient::validate(notHttp);
            QFAIL("no exception");
        } catch (const EngineError &e) {
            QCOMPARE(e.status(), -1);
        }
    }
};

QTEST_GUILESS_MAIN(EngineClientTest)
#include "tst_engineclient.moc"
