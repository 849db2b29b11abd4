/*
 * Runs the engine client against a local fake HTTP server and checks the requests it forms, the
 * failures it reports and the thread on which replies are read. A test registers a reply with the
 * fake, makes a call as a coroutine, and either awaits the result or compares the text of the
 * expected exception. Failures come in separate types: a transfer that did not complete, a status
 * the engine answered with, and a body that does not decode. The threading tests occupy the thread
 * pool, so that work sent there visibly waits until they release it. The small coroutines at the
 * top give different client calls one signature, so data rows can carry them.
 */
#include "engine/EngineClient.h"
#include "engine/TransferThread.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/ImageItem.h"
#include "engine/models/PhotoCollection.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"
#include "support/PoolGate.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QThread>
#include <QThreadPool>
#include <QCoroTask>
#include <QtTest>

#include <functional>

using namespace std::chrono_literals;
using testing::await;

namespace {
// A small reply type for the decoder: id and name must be present, note may be absent.
struct Thing {
    qint64 id = 0;
    QString name;
    std::optional<QString> note;
    // The decoder goes by this list, and the names given here are the JSON keys it looks for.
    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(Thing, id), WIRE_FIELD(Thing, name), WIRE_FIELD(Thing, note)};
    }
    WIRE_EQUALITY(Thing)
};

using ClientCall = std::function<QCoro::Task<>(EngineClient)>;

// The client is taken by value, here and in the calls below, so the suspended coroutine keeps a
// copy of its own; the tests pass in temporaries.
QCoro::Task<> listPhotos(EngineClient client)
{
    const QString order = QStringLiteral("name");
    const std::optional<qint64> none;
    co_await client.images(order, none, none, 0, 0);
}

// Ends on the main thread when the reply is small and goes through the pool when it is large, so
// both kinds of threading test use it.
QCoro::Task<> readOnePhoto(EngineClient client)
{
    co_await client.image(1);
}

QCoro::Task<> readSettings(EngineClient client)
{
    co_await client.settings();
}

// Stands for the calls that send a body. Its answer is only an id, yet it is read on the pool.
QCoro::Task<> createCollection(EngineClient client)
{
    const QString name = QStringLiteral("Trip");
    co_await client.createCollection(name, 0);
}

// Called here for its failure: the fake answers 409 with a very long error text, which has to be
// read before it can be thrown.
QCoro::Task<> unlockCollection(EngineClient client)
{
    const QString password = QStringLiteral("secret");
    co_await client.unlockCollection(3, password);
}

// Runs the call to its end, whatever it throws, and notes that it ended.
QCoro::Task<> runToTheEnd(ClientCall call, EngineClient client, bool *ended)
{
    // The callers ask only when the call ends, not how, so a failure counts as an end too. The
    // flag is written through a pointer and has to outlive the coroutine.
    try {
        co_await call(client);
    } catch (const std::exception &) {
    }
    *ended = true;
}

} // namespace

class EngineClientTest : public QObject {
    Q_OBJECT
private:
    // Fetches without judging the reply, then applies the given check and decodes. With None as
    // the check, only a body that does not decode makes it throw.
    QCoro::Task<Thing> getThing(EngineClient client, EngineClient::ReplyCheck check)
    {
        const EngineReply reply = co_await client.get(QStringLiteral("api/thing"));
        co_return EngineClient::decodeReply<Thing>(reply, check);
    }
    // Checks the reply without decoding it, so an empty body is enough.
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
        // An absent value adds no item, and a query without items leaves no "?" behind.
        QCOMPARE(client.url(QStringLiteral("api/images"), QueryItems().add(QStringLiteral("q"), std::optional<QString>())).toString(),
                 QStringLiteral("http://127.0.0.1:8765/api/images"));
        // One item for each rule: reserved characters inside a value, a flag that is off and
        // leaves nothing, one that is on and becomes 1, and a whole number that keeps its ".0".
        const QUrl withQuery = client.url(QStringLiteral("api/search"), QueryItems()
                                                                            .add(QStringLiteral("q"), QStringLiteral("a+b c&d"))
                                                                            .flag(QStringLiteral("off"), false)
                                                                            .flag(QStringLiteral("on"), true)
                                                                            .add(QStringLiteral("max"), 0.4)
                                                                            .add(QStringLiteral("whole"), 1.0));
        // Compared fully encoded, because the default text form of a QUrl may show escapes
        // decoded. A bare "+" would be read as a blank by many servers, and a bare "&" would begin
        // another item.
        QCOMPARE(withQuery.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://127.0.0.1:8765/api/search?q=a%2Bb%20c%26d&on=1&max=0.4&whole=1.0"));
    }

    void segmentCannotChangeThePath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        // Left as it is, the slash would make two path segments out of one value.
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        // Dots inside a name have no meaning in a path; only a segment that is "." or ".." as a
        // whole does.
        QTest::newRow("dots inside") << "a..b" << "a..b";
        QTest::newRow("query") << "x?y#z" << "x%3Fy%23z";
    }
    void segmentCannotChangeThePath()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        FakeEngine engine;
        // Registered under the encoded path, the one the request has to carry.
        engine.on("GET", QStringLiteral("api/jobs/") + encoded, FakeResponse::json(QJsonObject{{"id", 1}, {"name", "x"}}));
        EngineClient client(engine.baseURL());
        QCOMPARE(EngineClient::segment(value), encoded);
        await(client.get(QStringLiteral("api/jobs/") + EngineClient::segment(value)));
        // The escape has to survive the network layer as well, which could otherwise decode it on
        // the way.
        QCOMPARE(engine.last().path, QStringLiteral("api/jobs/") + encoded);
        // A "?" in the value stayed part of the path and began no query.
        QVERIFY(!engine.last().hasQuery);
    }

    void dotSegmentsAreRefused()
    {
        // Encoding cannot help with these: URL handling also treats an escaped dot segment as a
        // dot segment, and an empty segment would name the folder above. So they throw instead.
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QVERIFY_THROWS_EXCEPTION(EncodeError, EngineClient::segment(bad));
    }

    void plusReachesTheEngine()
    {
        FakeEngine engine;
        EngineClient client(engine.baseURL());
        // No reply is registered for this path. get() leaves the status to its caller, so the
        // request can be looked at whatever came back.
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
        // Comes after a request with a body to show that its header does not stay on the next one.
        await(client.get(QStringLiteral("api/thing")));
        QVERIFY(!engine.last().hasHeader("Content-Type"));
        QCOMPARE(engine.last().method, QByteArray("GET"));
    }

    void checks_data()
    {
        // Carried as an int and cast back to the enum in the test.
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "ok", or the failure's description
        using C = EngineClient::ReplyCheck;
        // Has a key that the type does not know and lacks the optional note; neither stops it from
        // decoding.
        const QByteArray thing = R"({"id":1,"name":"x","extra":[1,2]})";
        // This check goes by the status alone and leaves the engine's text out.
        QTest::newRow("status 404 with error text") << int(C::Status) << 404 << QByteArray(R"({"error":"gone"})") << "Engine returned HTTP 404";
        QTest::newRow("status 200") << int(C::Status) << 200 << thing << "ok";
        QTest::newRow("engine 409 error text") << int(C::EngineError) << 409 << QByteArray(R"({"error":"busy now"})") << "busy now";
        // A value that is not text beside "error" means the body is not taken as the engine's
        // error, and the status is named instead.
        QTest::newRow("engine 500 error with number") << int(C::EngineError) << 500 << QByteArray(R"({"error":"x","code":3})") << "Engine returned HTTP 500";
        QTest::newRow("engine 500 html") << int(C::EngineError) << 500 << QByteArray("<html>oops</html>") << "Engine returned HTTP 500";
        // An empty error text is still the engine's text, so the description is empty and does not
        // fall back to the status.
        QTest::newRow("engine 400 empty error") << int(C::EngineError) << 400 << QByteArray(R"({"error":""})") << "";
        QTest::newRow("engine 400 no error key") << int(C::EngineError) << 400 << QByteArray(R"({"message":"m"})") << "Engine returned HTTP 400";
        // Without a check even a 500 passes as long as its body decodes.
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
            // The failure must be an EngineError; its description is what comes back for
            // comparing.
            QCOMPARE(testing::failureOf<EngineError>(getThing(client, EngineClient::ReplyCheck(check))), expected);
        }
    }

    // A read without a check that does not decode: under a success status the decoder says what is
    // missing; under an error status the failure names the status and what the engine said, never
    // what the decoder missed in an error page.
    void noCheckUndecodableFailureSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("200, a key missing") << 200 << QByteArray(R"({"id":1})") << "DecodeError: \"name\" is missing";
        QTest::newRow("404 with the engine's text") << 404 << QByteArray(R"({"error":"not found"})")
                                                    << "EngineError: Engine returned HTTP 404: not found";
        QTest::newRow("409 with the engine's text") << 409 << QByteArray(R"({"error":"conflict: the library is busy"})")
                                                    << "EngineError: Engine returned HTTP 409: conflict: the library is busy";
        // Of an HTML page only the title is quoted, not the text of its body.
        QTest::newRow("500, an HTML page") << 500
                                           << QByteArray("<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
                                                         "<body><h1>Oops</h1></body></html>")
                                           << "EngineError: Engine returned HTTP 500: 500 Internal Server Error";
        QTest::newRow("500, an untitled page") << 500 << QByteArray("<html>oops</html>") << "EngineError: Engine returned HTTP 500";
        // Plain text is quoted without its closing line break.
        QTest::newRow("502, a line of text") << 502 << QByteArray("Bad gateway\n") << "EngineError: Engine returned HTTP 502: Bad gateway";
        // This is the body of the first row under an error status: the missing name is no longer
        // mentioned.
        QTest::newRow("500, the document cut short") << 500 << QByteArray(R"({"id":1})") << "EngineError: Engine returned HTTP 500";
    }
    void noCheckUndecodableFailureSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngine engine;
        // Only a body that begins with "<" is labelled as HTML. The plain line of text goes out as
        // JSON, so the client has to judge by the content.
        engine.on("GET", QStringLiteral("api/thing"), FakeResponse::raw(body, status, body.startsWith('<') ? "text/html" : "application/json"));
        EngineClient client(engine.baseURL());
        QString outcome;
        try {
            await(getThing(client, EngineClient::ReplyCheck::None));
            outcome = QStringLiteral("ok");
        } catch (const EngineError &error) {
            // The prefix records which type was thrown, so a single comparison covers both type
            // and text.
            outcome = QStringLiteral("EngineError: ") + error.description();
        } catch (const DecodeError &error) {
            outcome = QStringLiteral("DecodeError: ") + error.description();
        }
        // The decoder may put more around its message, so only the part that names the key is
        // compared.
        if (expected.startsWith(u"DecodeError"))
            QVERIFY2(outcome.startsWith(u"DecodeError") && outcome.contains(QStringLiteral("\"name\" is missing")), qPrintable(outcome));
        else
            QCOMPARE(outcome, expected);
    }

    void status204PassesWithoutValue()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::empty(204));
        EngineClient client(engine.baseURL());
        // A 204 has no body, so neither check may ask for one.
        await(postNothing(client, EngineClient::ReplyCheck::Status));
        await(postNothing(client, EngineClient::ReplyCheck::EngineError));
    }

    void transferFailures()
    {
        FakeEngine engine;
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::dropped());
        EngineClient client(engine.baseURL());
        // No status ever arrived, so this is a TransferError and not an EngineError. The helper's
        // text begins with "no exception" when nothing was thrown; the network's own wording is
        // left open.
        QVERIFY(!testing::failureOf<TransferError>(postNothing(client, EngineClient::ReplyCheck::Status)).startsWith(QStringLiteral("no exception")));
        // Nothing is expected to listen on this port, so the connection itself fails, and it does
        // so even without a check.
        EngineClient closed(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        QVERIFY(!testing::failureOf<TransferError>(postNothing(closed, EngineClient::ReplyCheck::None)).startsWith(QStringLiteral("no exception")));
    }

    // A reply too large to read at once is read off the main thread: with every thread of the pool
    // busy, the operation waits even though its reply is in, and ends once a thread is free.
    void repliesAreReadOffTheMainThread_data()
    {
        QTest::addColumn<ClientCall>("call");
        QTest::addColumn<FakeResponse>("response");
        // As long as the limit for reading in place, so any document around it is over the limit.
        const QString padding(EngineClient::inlineDecodeBytes, u'x');
        ImageItem one;
        one.id = 1;
        one.path = QStringLiteral("/photos/") + padding + QStringLiteral(".jpg");
        QJsonObject settings = wire::encodeObject(EngineSettings{});
        settings.insert(QStringLiteral("padding"), padding); // a field the client does not know
        QTest::newRow("one photo, status check") << ClientCall(readOnePhoto) << FakeResponse::json(wire::encodeObject(one));
        QTest::newRow("settings") << ClientCall(readSettings) << FakeResponse::json(settings);
        // This reply is tiny: the call goes through the pool whatever the size of its answer.
        QTest::newRow("new id") << ClientCall(createCollection) << FakeResponse::json(QJsonObject{{"id", 5}});
        QTest::newRow("engine's error text")
            << ClientCall(unlockCollection) << FakeResponse::json(QJsonObject{{"error", QString(5'000'000, u'x')}}, 409);
    }
    void repliesAreReadOffTheMainThread()
    {
        QFETCH(ClientCall, call);
        QFETCH(FakeResponse, response);
        FakeEngine engine;
        // The calls ask for different paths, so one answer serves whatever is requested.
        engine.setFallback(response);
        bool replied = false;
        const QMetaObject::Connection watching =
            connect(&EngineClient::network(), &QNetworkAccessManager::finished, this, [&] { replied = true; });
        bool ended = false;
        {
            // Holds every pool thread from here until open(), so it has to stand before the call
            // starts.
            testing::PoolGate busy;
            QCoro::Task<> running = runToTheEnd(call, EngineClient(engine.baseURL()), &ended);
            // Without waiting for the reply first, the check below would pass merely because
            // nothing had arrived yet.
            QTRY_VERIFY_WITH_TIMEOUT(replied, testing::hangGuardMs);
            // Gives a reading on the main thread the chance to finish. If the reply were handled
            // there, ended would be true after these rounds.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            QVERIFY2(!ended, "the reply was read on the main thread");
            busy.open();
            QTRY_VERIFY_WITH_TIMEOUT(ended, testing::hangGuardMs);
        }
        // The connected lambda refers to a local variable, so it must not outlast this function.
        disconnect(watching);
    }

    // A small reply (one photo, the settings) is read where it arrives: it ends while every thread
    // of the pool is busy.
    void smallRepliesAreReadWhereTheyArrive_data()
    {
        QTest::addColumn<ClientCall>("call");
        QTest::addColumn<FakeResponse>("response");
        ImageItem one;
        one.id = 1;
        one.path = QStringLiteral("/photos/1.jpg");
        QTest::newRow("one photo") << ClientCall(readOnePhoto) << FakeResponse::json(wire::encodeObject(one));
        QTest::newRow("settings") << ClientCall(readSettings) << FakeResponse::json(wire::encodeObject(EngineSettings{}));
    }
    void smallRepliesAreReadWhereTheyArrive()
    {
        QFETCH(ClientCall, call);
        QFETCH(FakeResponse, response);
        FakeEngine engine;
        engine.setFallback(response);
        bool ended = false;
        testing::PoolGate busy;
        QCoro::Task<> running = runToTheEnd(call, EngineClient(engine.baseURL()), &ended);
        // The outcome is kept and not checked at once: a failed check would leave the function
        // here, with the coroutine unfinished and still pointing at ended.
        const bool endedWhileBusy = QTest::qWaitFor([&] { return ended; }, testing::hangGuardMs);
        busy.open();
        QTRY_VERIFY_WITH_TIMEOUT(ended, testing::hangGuardMs);
        QVERIFY(endedWhileBusy);
    }

    // A photo list can hold a whole library: it is sent, read and decoded away from the UI thread,
    // whose network access never sees it; with every thread of the pool busy the decode waits.
    void photoListsNeverPassThroughTheUIThread_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("decodes");
        QJsonArray photos;
        for (qint64 id = 1; id <= 2000; ++id) {
            ImageItem photo;
            photo.id = id;
            photo.path = QStringLiteral("/photos/%1.jpg").arg(id);
            photos.append(wire::encodeObject(photo));
        }
        QTest::newRow("all photos") << FakeResponse::json(QJsonObject{{"images", photos}, {"count", photos.size()}}) << true;
        // Five million opening brackets: large, nested without end and never closed, so decoding
        // has to fail with an exception.
        QTest::newRow("damaged reply") << FakeResponse::raw(QByteArray(5'000'000, '['), 200, "application/json") << false;
    }
    void photoListsNeverPassThroughTheUIThread()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, decodes);
        FakeEngine engine;
        engine.setFallback(response);
        // Counts the replies finished on the main thread's network manager; a photo list must
        // leave it at 0.
        int seenHere = 0;
        const QMetaObject::Connection watching =
            connect(&EngineClient::network(), &QNetworkAccessManager::finished, this, [&] { ++seenHere; });
        bool ended = false;
        {
            testing::PoolGate busy;
            QCoro::Task<> running = runToTheEnd(ClientCall(listPhotos), EngineClient(engine.baseURL()), &ended);
            // That network manager never reports this transfer, so the fake's own count tells that
            // the request went out.
            QVERIFY(engine.waitForRequests(1));
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            // The transfer may be done by now or still under way; in both cases the call cannot
            // end while the decode has no thread.
            QVERIFY(!ended);
            busy.open();
            QTRY_VERIFY_WITH_TIMEOUT(ended, testing::hangGuardMs);
        }
        disconnect(watching);
        QCOMPARE(seenHere, 0);
        const QString order = QStringLiteral("name");
        const std::optional<qint64> none;
        // The first call hid its outcome, so a second one, with the pool free again, shows what
        // the list gives: 2000 photos or a DecodeError.
        if (decodes)
            QCOMPARE(await(EngineClient(engine.baseURL()).images(order, none, none, 0, 0)).size(), 2000);
        else
            QVERIFY(!testing::failureOf<DecodeError>(EngineClient(engine.baseURL()).images(order, none, none, 0, 0)).startsWith(u"no exception"));
    }

    // A remote or damaged engine may announce a body no client could hold: whichever way its reply
    // is read, the call fails with a clear error, and nothing is reserved for the length.
    void aReplyAnnouncedPastTheLimitFailsClearly_data()
    {
        QTest::addColumn<ClientCall>("call");
        QTest::newRow("photo list, read off the UI thread") << ClientCall(listPhotos);
        QTest::newRow("one photo, read where it arrives") << ClientCall(readOnePhoto);
        QTest::newRow("a request with a body") << ClientCall(createCollection);
    }
    void aReplyAnnouncedPastTheLimitFailsClearly()
    {
        QFETCH(ClientCall, call);
        FakeEngine engine;
        // 2^40 is 1099511627776 bytes, about a thousand times the 1 GiB limit, while only a few
        // bytes of body are really sent.
        const QByteArray terabyte = QByteArray::number(qint64(1) << 40);
        engine.setFallback(FakeResponse::verbatimBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                                       + terabyte + "\r\n\r\n{\"images\": ["));
        // The three ways of reading have to give the same text, which the client builds in one
        // place.
        QCOMPARE(testing::failureOf<TransferError>(call(EngineClient(engine.baseURL()))), EngineClient::replyTooLarge());
        QCOMPARE(EngineClient::replyTooLarge(), QStringLiteral("the engine's reply is larger than 1 GiB"));
    }

    // A body cut off after its status (the connection closed short of the length it announced, or
    // before the last chunk) is a failed transfer with the network's own words: nothing of it is
    // decoded, however well what came decodes, whichever way the reply is read. Qt 6.4 takes a
    // chunked body whose connection closed between two chunks as whole when the close is read before
    // its error (a race): such a body is refused by the decoder instead, never handed on.
    void aBodyCutOffIsATransferFailure_data()
    {
        QTest::addColumn<ClientCall>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("chunked");
        ImageItem one;
        one.id = 1;
        one.path = QStringLiteral("/a.jpg");
        const QByteArray photo = QJsonDocument(wire::encodeObject(one)).toJson(QJsonDocument::Compact);
        const QByteArray list = "{\"count\":1,\"images\":[" + photo + "]}";
        const QByteArray created = "{\"id\":5}";
        // Announces 100 bytes more than it sends: the 8 bytes of {"id":5} go out under a length of
        // 108.
        const auto announcing = [](const QByteArray &body) {
            return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size() + 100)
                   + "\r\n\r\n" + body;
        };
        // The first half of the document in whole chunks, the rest never sent.
        const auto chunked = [](const QByteArray &body) {
            // Chunk sizes are written in hexadecimal, so 40 bytes are announced as 28. A whole
            // body would end with a chunk of size 0, which never comes here.
            const QByteArray half = body.left(body.size() / 2);
            return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                   + QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n";
        };
        // What arrives is a complete document that would decode by itself; only the announced
        // length shows that something is missing.
        QTest::newRow("one photo, short of its length") << ClientCall(readOnePhoto) << announcing(photo) << false;
        QTest::newRow("one photo, before the last chunk") << ClientCall(readOnePhoto) << chunked(photo) << true;
        QTest::newRow("photo list read off the UI thread, short of its length") << ClientCall(listPhotos) << announcing(list) << false;
        QTest::newRow("photo list read off the UI thread, before the last chunk") << ClientCall(listPhotos) << chunked(list) << true;
        QTest::newRow("a write, short of its length") << ClientCall(createCollection) << announcing(created) << false;
    }
    void aBodyCutOffIsATransferFailure()
    {
        QFETCH(ClientCall, call);
        QFETCH(QByteArray, reply);
        QFETCH(bool, chunked);
        FakeEngine engine;
        engine.setFallback(FakeResponse::verbatimBytes(reply));
        QString failure;
        try {
            await(call(EngineClient(engine.baseURL())));
            failure = QStringLiteral("no exception");
        } catch (const TransferError &e) {
            failure = e.description();
        } catch (const DecodeError &e) {
            // With an announced length the body must never get as far as the decoder, so a
            // DecodeError is marked as wrong. For a chunked body it is accepted, because of the
            // race described above.
            failure = chunked ? e.description() : QStringLiteral("decoded: ") + e.description();
        }
        // An empty text fails as well: the failure has to say something.
        QVERIFY2(!failure.startsWith(u"no exception") && !failure.startsWith(u"decoded: ") && !failure.isEmpty(), qPrintable(failure));
    }

    // The same for a picture read on the transfer thread (thumbnails and previews): a picture cut off
    // is no picture, never a damaged one; a whole one, even with an error status, is handed on.
    void aPictureCutOffIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short of its length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n")
                                             << false;
        QTest::newRow("whole") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3000\r\n\r\n") << true;
        QTest::newRow("whole, with an error status")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: image/jpeg\r\nContent-Length: 3000\r\n\r\n") << true;
    }
    void aPictureCutOffIsAFailure()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, whole);
        FakeEngine engine;
        // 4 + 2996 = 3000 bytes: exactly what the whole rows announce, and 2000 short of the 5000
        // in the first.
        const QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(2996, 'p');
        engine.setFallback(FakeResponse::verbatimBytes(head + picture));
        // Filled in by the callback and read by the test, which may be on different threads, so
        // the fields are touched only under the mutex.
        struct Taken {
            QMutex mutex;
            bool done = false;
            std::optional<EngineReply> reply;
            QString failure;
        };
        // Shared with the callback, so the state stays alive for a late answer even if the test
        // has already left on a failed check.
        auto taken = std::make_shared<Taken>();
        TransferThread::get(EngineClient::engineRequest(EngineClient(engine.baseURL()).cacheURL(1, 0)),
                            [taken](std::optional<EngineReply> reply, const QString &failure) {
                                const QMutexLocker lock(&taken->mutex);
                                taken->reply = std::move(reply);
                                taken->failure = failure;
                                taken->done = true;
                            },
                            TransferThread::Lane::pictures);
        // Takes the lock anew for each look and gives it back between looks; held throughout, it
        // would keep the callback from storing its result.
        QTRY_VERIFY_WITH_TIMEOUT([&] { const QMutexLocker lock(&taken->mutex); return taken->done; }(), testing::hangGuardMs);
        const QMutexLocker lock(&taken->mutex);
        // A reply is handed on exactly when the picture is whole, even with status 404; otherwise
        // only the failure text is given.
        QCOMPARE(taken->reply.has_value(), whole);
        if (whole)
            QCOMPARE(taken->reply->body, picture);
        else
            QVERIFY(!taken->failure.isEmpty());
    }

    // What the caller makes of such a body runs on a pool thread with the whole body and its status;
    // a transfer without a reply, and whatever the work throws, reach the caller.
    void offThreadReadsHandTheWholeBodyToTheWork()
    {
        FakeEngine engine;
        const QByteArray big(3'000'000, 'k');
        engine.on("GET", QStringLiteral("api/big"), FakeResponse::raw(big, 418, "text/plain"));
        engine.on("GET", QStringLiteral("api/gone"), FakeResponse::dropped());
        const EngineClient client(engine.baseURL());
        QThread *const uiThread = QThread::currentThread();
        // Reports the status, the size of the body and whether it runs on the main thread, where
        // the last number would be 1.
        const auto describe = [uiThread](EngineReply reply) {
            return QStringLiteral("%1 %2 %3").arg(reply.status).arg(reply.body.size()).arg(QThread::currentThread() == uiThread);
        };
        const QString big2 = QStringLiteral("api/big");
        // The 418 reaches the work as it is: judging the status is left to the work.
        QCOMPARE(await(client.getOffMainThread(big2, QueryItems(), describe)), QStringLiteral("418 3000000 0"));
        const QString gone = QStringLiteral("api/gone");
        // With the connection dropped there is no reply to describe, so the failure comes out of
        // the call in place of a result.
        QVERIFY(!testing::failureOf<TransferError>(client.getOffMainThread(gone, QueryItems(), describe)).startsWith(u"no exception"));
        // The return type is spelled out because a body that only throws would otherwise give
        // void.
        const auto refuse = [](EngineReply) -> int { throw DecodeError(QStringLiteral("refused")); };
        QCOMPARE(testing::failureOf<DecodeError>(client.getOffMainThread(big2, QueryItems(), refuse)), QStringLiteral("refused"));
        // One request for each of the two calls: a failure in the work does not fetch the body
        // again.
        QCOMPARE(engine.count("GET", QStringLiteral("api/big")), 2);
    }

    // A redirect is the engine's reply, never followed: not to another host, not to the engine itself.
    void redirectsAreNotFollowed_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("to another server") << true;
        QTest::newRow("to the engine itself") << false;
    }
    void redirectsAreNotFollowed()
    {
        QFETCH(bool, elsewhere);
        FakeEngine engine;
        FakeEngine other;
        FakeEngine &target = elsewhere ? other : engine;
        // A good answer waits at the new address, so a client that followed the redirect would
        // succeed and the expected failures below would be missing.
        target.on("GET", QStringLiteral("api/moved"), FakeResponse::json(QJsonObject{{"id", 1}, {"name", "x"}}));
        target.on("POST", QStringLiteral("api/moved"), FakeResponse::empty(204));
        const QUrl moved = target.baseURL().resolved(QUrl(QStringLiteral("api/moved")));
        engine.on("GET", QStringLiteral("api/thing"), FakeResponse::redirect(moved));
        // A 307 asks for the same method again, so following it would arrive as a POST; both
        // methods are therefore counted at the end.
        engine.on("POST", QStringLiteral("api/thing"), FakeResponse::redirect(moved, 307));
        EngineClient client(engine.baseURL());
        QCOMPARE(testing::failureOf<EngineError>(getThing(client, EngineClient::ReplyCheck::Status)),
                 QStringLiteral("Engine returned HTTP 302"));
        QCOMPARE(testing::failureOf<EngineError>(postNothing(client, EngineClient::ReplyCheck::EngineError)),
                 QStringLiteral("Engine returned HTTP 307"));
        // Even without a check the redirect does not pass for a reply: its body does not decode,
        // so the failure names the status.
        QCOMPARE(testing::failureOf<EngineError>(getThing(client, EngineClient::ReplyCheck::None)),
                 QStringLiteral("Engine returned HTTP 302"));
        // The failures alone do not prove that nothing was sent on, so the target must have
        // received neither request.
        QCOMPARE(target.count("GET", QStringLiteral("api/moved")) + target.count("POST", QStringLiteral("api/moved")), 0);
    }

    void badStatusMinusOneDescription()
    {
        // The number is put in as it is, negative or not.
        QCOMPARE(EngineError::badStatus(-1).description(), QStringLiteral("Engine returned HTTP -1"));
        EngineReply notHttp;
        notHttp.status = -1;
        try {
            // -1 lies below every HTTP status, so a check that only looked for 400 and above would
            // let it through.
            EngineClient::validate(notHttp);
            QFAIL("no exception");
        } catch (const EngineError &e) {
            // The status stays readable as a number, so callers need not take it from the text.
            QCOMPARE(e.status(), -1);
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the class it refers to.
KORIMBEL_TEST_GUILESS_MAIN(EngineClientTest)
#include "tst_engineclient.moc"
