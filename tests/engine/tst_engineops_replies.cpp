// The engine operations whose reading of a reply has rules of its own, the ones that never fail,
// and the guards that keep free texts from changing a request's path.

#include "engine/EngineClient.h"
#include "engine/models/ImageItem.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace std::chrono_literals;
using testing::await;

namespace {

// A base URL where nothing listens: a fake engine's port, once the engine is gone.
QUrl deadEngineURL()
{
    // The return value is built before the local engine is destroyed, so the caller gets a port
    // that was in use a moment ago but has lost its listener. A call to it fails at the connection
    // and never gets an HTTP status.
    FakeEngine engine;
    return engine.baseURL();
}

// What came of a call: the value, or the kind and description of its failure.
template <class T>
QString outcome(QCoro::Task<T> task)
{
    try {
        // The branch is chosen at compile time because the results share no conversion to text: a
        // void task has nothing to print, and QString::number() takes no optional. A task with a
        // struct result, such as a Job, would not compile here, which is why
        // pathActionsAreChecked() wraps one in a void coroutine.
        if constexpr (std::is_void_v<T>) {
            await(std::move(task));
            return QStringLiteral("ok");
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            return await(std::move(task)).value_or(QStringLiteral("<none>"));
        } else {
            return QString::number(await(std::move(task)));
        }
    } catch (const EngineError &e) {
        // EngineError and EncodeError keep their description, so expected values pin those texts;
        // DecodeError and TransferError compare by kind alone. An exception of another type is not
        // caught here and reaches the test function.
        return QStringLiteral("EngineError: ") + e.description();
    } catch (const DecodeError &) {
        return QStringLiteral("DecodeError");
    } catch (const EncodeError &e) {
        return QStringLiteral("EncodeError: ") + e.description();
    } catch (const TransferError &) {
        return QStringLiteral("TransferError");
    }
}

} // namespace

// No state is kept between tests: engines and clients are locals of each test function, so a reply
// set in one test cannot leak into another. Functions ending in _data fill the table for the slot
// of the same name, which QtTest then runs once per row.
class EngineOpsRepliesTest : public QObject {
    Q_OBJECT
private slots:
    // Replies read as an object of integers: every value must be a whole number, or nothing counts.
    void integerObjects_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("collection id") << "createCollection" << 201 << QByteArray(R"({"id":12})") << "12";
        // One text value voids the whole object: the id 12 is a valid integer here, yet the result
        // is 0. The same holds for the list beside the album id and the "dir" beside the sidecar
        // count.
        QTest::newRow("collection id beside a text") << "createCollection" << 200 << QByteArray(R"({"id":12,"name":"x"})") << "0";
        QTest::newRow("collection id as a fraction") << "createCollection" << 200 << QByteArray(R"({"id":12.5})") << "0";
        QTest::newRow("collection id null") << "createCollection" << 200 << QByteArray(R"({"id":null})") << "0";
        QTest::newRow("collection reply without id") << "createCollection" << 200 << QByteArray(R"({"n":4})") << "0";
        QTest::newRow("collection reply an array") << "createCollection" << 200 << QByteArray(R"([12])") << "0";
        // Text that is not JSON is an error for createCollection, but reads as 0 for the other
        // three operations. The array [12] above is valid JSON of the wrong shape, so it gives 0
        // and not a DecodeError.
        QTest::newRow("collection reply not JSON") << "createCollection" << 200 << QByteArray("created") << "DecodeError";
        // The body would read as 12, so the expected error shows that the status decides before
        // the body does.
        QTest::newRow("collection refused") << "createCollection" << 500 << QByteArray(R"({"id":12})") << "EngineError: Engine returned HTTP 500";

        QTest::newRow("album id") << "createAlbum" << 200 << QByteArray(R"({"id":5,"count":0})") << "5";
        QTest::newRow("album reply not JSON") << "createAlbum" << 200 << QByteArray("created") << "0";
        QTest::newRow("album reply empty") << "createAlbum" << 204 << QByteArray() << "0";
        QTest::newRow("album id beside a list") << "createAlbum" << 200 << QByteArray(R"({"id":5,"ids":[]})") << "0";
        QTest::newRow("album refused") << "createAlbum" << 500 << QByteArray("created") << "EngineError: Engine returned HTTP 500";

        QTest::newRow("added") << "addToAlbum" << 200 << QByteArray(R"({"added":4})") << "4";
        QTest::newRow("added none") << "addToAlbum" << 200 << QByteArray(R"({"added":0})") << "0";
        QTest::newRow("added not JSON") << "addToAlbum" << 200 << QByteArray("ok") << "0";
        QTest::newRow("added refused") << "addToAlbum" << 404 << QByteArray(R"({"added":4})") << "EngineError: Engine returned HTTP 404";

        QTest::newRow("sidecars") << "sidecarCount" << 200 << QByteArray(R"({"count":3})") << "3";
        // The status plays no part in this operation: a 500 with a count still gives 3. The 404
        // row below gives 0 because its "error" value is a text, not because of its status.
        QTest::newRow("sidecars with an error status") << "sidecarCount" << 500 << QByteArray(R"({"count":3})") << "3";
        QTest::newRow("sidecars beside a text") << "sidecarCount" << 200 << QByteArray(R"({"count":3,"dir":"x"})") << "0";
        QTest::newRow("sidecars not JSON") << "sidecarCount" << 200 << QByteArray("three") << "0";
        QTest::newRow("sidecars without count") << "sidecarCount" << 200 << QByteArray(R"({"total":3})") << "0";
        QTest::newRow("sidecars error object") << "sidecarCount" << 404 << QByteArray(R"({"error":"no dir"})") << "0";
    }
    void integerObjects()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngine engine;
        engine.setFallback(FakeResponse::raw(body, status));
        const EngineClient client(engine.baseURL());
        QString got;
        // The arguments are fillers, since one fallback reply answers whichever operation runs. A
        // name that matches none of the three comparisons ends up at sidecarCount, so a misspelt
        // operation in the table would test that one instead.
        if (operation == u"createCollection")
            got = outcome(client.createCollection(QStringLiteral("n"), 0));
        else if (operation == u"createAlbum")
            got = outcome(client.createAlbum(QStringLiteral("n"), 0));
        else if (operation == u"addToAlbum")
            got = outcome(client.addToAlbum(1, {}, std::nullopt));
        else
            got = outcome(client.sidecarCount(QStringLiteral("/p")));
        QCOMPARE(got, expected);
    }

    void sidecarCountWithoutEngineIsZero()
    {
        // Two ways of getting no answer are covered: a connection that cannot be made, and one
        // that is made and then dropped. Both must read as 0 instead of surfacing as a
        // TransferError.
        QCOMPARE(outcome(EngineClient(deadEngineURL()).sidecarCount(QStringLiteral("/p"))), QStringLiteral("0"));
        FakeEngine engine;
        engine.setFallback(FakeResponse::dropped());
        QCOMPARE(outcome(EngineClient(engine.baseURL()).sidecarCount(QStringLiteral("/p"))), QStringLiteral("0"));
    }

    void consolidateCountIsBestEffort_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("merged") << 200 << QByteArray(R"({"merged":3})") << "3";
        QTest::newRow("empty object") << 200 << QByteArray("{}") << "0";
        QTest::newRow("not JSON") << 200 << QByteArray("done") << "0";
        // The text "3" is not converted to a number; it counts as a missing value and gives 0.
        QTest::newRow("merged as text") << 200 << QByteArray(R"({"merged":"3"})") << "0";
        // The tolerance covers the body alone. This body would read as 3, but the 500 still makes
        // the call fail.
        QTest::newRow("refused") << 500 << QByteArray(R"({"merged":3})") << "EngineError: Engine returned HTTP 500";
    }
    void consolidateCountIsBestEffort()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngine engine;
        engine.setFallback(FakeResponse::raw(body, status));
        QCOMPARE(outcome(EngineClient(engine.baseURL()).consolidatePersons(0.4)), expected);
    }

    // The envelopes' one member is required: a 2xx reply without it is not an empty answer.
    void envelopesRequireTheirMember()
    {
        FakeEngine engine;
        // The reply is a valid object with a good status, so a failure can come only from the
        // missing member. splitPerson, for one, looks for "person", while createCollection in the
        // table above answers 0 when its "id" is absent.
        engine.setFallback(FakeResponse::json(QJsonObject{{"id", 4}}, 200));
        const EngineClient client(engine.baseURL());
        QCOMPARE(outcome(client.splitPerson(1, 0, QStringLiteral("Ann"))), QStringLiteral("DecodeError"));
        // These calls return lists, a text and other values that outcome() cannot turn into text,
        // so the exception type is checked directly.
        QVERIFY_THROWS_EXCEPTION(DecodeError, await(client.pendingPasses()));
        QVERIFY_THROWS_EXCEPTION(DecodeError, await(client.applePhotosIDs()));
        QVERIFY_THROWS_EXCEPTION(DecodeError, await(client.albumFileIDs(1)));
        QVERIFY_THROWS_EXCEPTION(DecodeError, await(client.imageDescription(1)));
    }

    void visionModelCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loads") << 200 << QByteArray(R"({"error":"ignored on success"})") << "<none>";
        QTest::newRow("no content") << 204 << QByteArray() << "<none>";
        QTest::newRow("engine text") << 500 << QByteArray(R"({"error":"model not found"})") << "model not found";
        // An empty error text is passed on as it is; it is replaced neither by the general message
        // nor by "no value".
        QTest::newRow("empty engine text") << 400 << QByteArray(R"({"error":""})") << "";
        QTest::newRow("html") << 500 << QByteArray("<html>boom</html>") << "the vision model couldn’t be loaded (HTTP 500)";
        // The engine's text is used only when the reply reads as an object of texts. The number
        // beside "error" breaks that, so the message falls back to the one built from the status,
        // here 404.
        QTest::newRow("object with a number") << 404 << QByteArray(R"({"error":"x","code":7})")
                                              << "the vision model couldn’t be loaded (HTTP 404)";
        QTest::newRow("object without error") << 503 << QByteArray(R"({"message":"busy"})")
                                              << "the vision model couldn’t be loaded (HTTP 503)";
        QTest::newRow("empty object") << 500 << QByteArray("{}") << "the vision model couldn’t be loaded (HTTP 500)";
    }
    void visionModelCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeEngine engine;
        engine.setFallback(FakeResponse::raw(body, status));
        QCOMPARE(outcome(EngineClient(engine.baseURL()).checkVisionModel(QStringLiteral("m"))), expected);
    }

    void visionModelCheckWithoutAnswerReportsNothing()
    {
        QCOMPARE(outcome(EngineClient(deadEngineURL()).checkVisionModel(QStringLiteral("m"))), QStringLiteral("<none>"));
        FakeEngine engine;
        engine.setFallback(FakeResponse::garbage());
        QCOMPARE(outcome(EngineClient(engine.baseURL()).checkVisionModel(QStringLiteral("m"))), QStringLiteral("<none>"));
    }

    void throttleIgnoresEveryFailure()
    {
        QCOMPARE(outcome(EngineClient(deadEngineURL()).setThrottle(QStringLiteral("low"), false)), QStringLiteral("ok"));
        FakeEngine engine;
        const EngineClient client(engine.baseURL());
        // One client goes through all three failures in turn, so a failed call must also leave it
        // usable for the next.
        for (const FakeResponse &response :
             {FakeResponse::error(QStringLiteral("no"), 500), FakeResponse::dropped(), FakeResponse::garbage()}) {
            engine.setFallback(response);
            QCOMPARE(outcome(client.setThrottle(QStringLiteral("high"), true)), QStringLiteral("ok"));
        }
        // (Qt sends a request again once when the connection drops before any answer.)
        QVERIFY(engine.count("POST", QStringLiteral("api/throttle")) >= 3);
    }

    // Free texts that become path components take only the values the engine knows; anything else
    // fails before a request is made, so it can never reach another route.
    void pathActionsAreChecked_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("method");
        QTest::newRow("job: traversal") << "job" << "../../collections/1" << "";
        // "cancel" is a real route of a job, reached through cancelJob, yet jobAction must refuse
        // it.
        QTest::newRow("job: cancel is its own call") << "job" << "cancel" << "";
        QTest::newRow("job: query") << "job" << "hold?x=1" << "";
        QTest::newRow("job: empty") << "job" << "" << "";
        QTest::newRow("job: case") << "job" << "Hold" << "";
        // The method is valid in this row, so the refusal must come from the action. In the GET,
        // "post" and "POST /api/shutdown" rows it is the other way round: the action "lock" is
        // valid and the method is at fault.
        QTest::newRow("lock: other action") << "lock" << "unlock" << "POST";
        QTest::newRow("lock: traversal") << "lock" << "lock/../../../shutdown" << "POST";
        QTest::newRow("lock: fragment") << "lock" << "lock#x" << "DELETE";
        QTest::newRow("lock: GET") << "lock" << "lock" << "GET";
        QTest::newRow("lock: lower-case method") << "lock" << "lock" << "post";
        QTest::newRow("lock: method with a space") << "lock" << "lock" << "POST /api/shutdown";
    }
    void pathActionsAreChecked()
    {
        QFETCH(QString, operation);
        QFETCH(QString, action);
        QFETCH(QString, method);
        FakeEngine engine;
        const EngineClient client(engine.baseURL());
        const QString got = operation == u"job" ? outcome(client.jobAction(5, action))
                                                : outcome([&]() -> QCoro::Task<> {
                                                      // lockCollection returns a Job, which this coroutine
                                                      // awaits and drops. Its captures are references held
                                                      // by a temporary closure; that is fine because
                                                      // outcome() waits for the end of the task within the
                                                      // same full expression, before the closure is
                                                      // destroyed.
                                                      co_await client.lockCollection(5, action, method, QStringLiteral("pw"));
                                                  }());
        QVERIFY2(got.startsWith(QStringLiteral("EncodeError: ")), qPrintable(got));
        // The message must quote the refused value, which may be either the action or the method.
        // For the empty job action this looks for two quotes next to each other.
        QVERIFY2(got.contains(u'"' + action + u'"') || got.contains(u'"' + method + u'"'), qPrintable(got));
        // The wait lets the event loop run, so a request sent by mistake has time to arrive.
        // Without it the count could be 0 merely because the engine had not read the request yet.
        QTest::qWait(20);
        QCOMPARE(engine.requests().size(), 0);
    }

    void cacheURL()
    {
        // The trailing slash of the base must not lead to a double slash in the result. Of the
        // second arguments tried, 0 leaves out "r", while -1 is sent like any other number.
        const EngineClient client(QUrl(QStringLiteral("http://127.0.0.1:8765/")));
        QCOMPARE(client.cacheURL(12, 0).toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:8765/api/images/12/cache"));
        QCOMPARE(client.cacheURL(12, -1).toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:8765/api/images/12/cache?r=-1"));
        QCOMPARE(client.cacheURL(12, 3).toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:8765/api/images/12/cache?r=3"));
    }

    // Callers build a client for one call and let it go; the call must not need it afterwards.
    void callOutlivesItsClient()
    {
        FakeEngine engine;
        ImageItem item;
        item.id = 7;
        // The delay makes the answer arrive after the temporary client in the next statement is
        // gone, so a task that still reached back to its client would be caught using a destroyed
        // object.
        engine.setFallback(FakeResponse::json(wire::encodeObject(item), 200).after(30ms));
        QCoro::Task<ImageItem> pending = EngineClient(engine.baseURL()).setDecision(7, QStringLiteral("keep"), 5);
        QCOMPARE(await(std::move(pending)).id, 7);
        QCoro::Task<> lock = EngineClient(engine.baseURL()).jobAction(7, QStringLiteral("resume"));
        await(std::move(lock));
        QCOMPARE(engine.last().path, QStringLiteral("api/jobs/7/resume"));
    }
};

// The Q_OBJECT class lives in this .cpp file, so its generated meta-object code has to be included
// below; without it the program does not link.
KORIMBEL_TEST_GUILESS_MAIN(EngineOpsRepliesTest)
#include "tst_engineops_replies.moc"
