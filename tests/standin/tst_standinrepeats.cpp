// A write request the network sends again is answered, not done again: the stand-in keeps each
// write's answer under its Idempotency-Key in the write's own transaction. Tried on the rule itself
// (RepeatedRequests, KeptAnswers and the catalog's writes, in this process) and on the real engine:
// a repeat after the engine was killed once the change was saved, and a close of a protected
// collection, which leaves no kept answer behind that could name what it took out.

#include "CatalogRows.h"
#include "EngineHolds.h"
#include "PendingRequest.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogMark.h"
#include "catalog/KeptAnswers.h"
#include "catalog/RepeatedRequests.h"
#include "catalog/SaveReply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QJsonDocument>
#include <QPromise>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// A catalog of the current schema in a file of its own, and the rule in front of it.
struct RuleBench {
    QTemporaryDir dir;
    Catalog catalog{dir.filePath(QStringLiteral("catalog.sqlite"))};
    bool made = catalog.migrate();
    RepeatedRequests repeats{&catalog};
    int handled = 0;

    RuleBench()
    {
        if (!made)
            qFatal("cannot make the catalog: %s", qPrintable(catalog.lastError()));
        catalog.write([&] {
            catalog.run(QStringLiteral("INSERT INTO settings (key, value) VALUES ('counter', '0')"));
            return catalog.ok();
        });
    }

    qint64 counter() { return catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'counter'")).toLongLong(); }

    // A write that adds one to the counter and answers the count, kept in the same write.
    RepeatedRequests::Handler counting()
    {
        return [this](const Request &request) {
            ++handled;
            return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> {
                catalog.run(QStringLiteral("UPDATE settings SET value = value + 1 WHERE key = 'counter'"));
                return Reply::json(QJsonObject{{QStringLiteral("count"), counter()}});
            });
        };
    }

    Reply answer(const Request &request, const RepeatedRequests::Handler &handler) { return repeats.answer(request, handler); }
};

Request keyedWrite(const QByteArray &key, const QByteArray &body = "{\"a\":1}", const QByteArray &method = "POST",
              const QString &path = QStringLiteral("api/things"), const QString &query = QString())
{
    Request request;
    request.method = method;
    request.segments = path.split(u'/');
    request.query = QUrlQuery(query);
    request.body = body;
    if (!key.isNull())
        request.headers.append({"Idempotency-Key", key});
    return request;
}

QByteArray bodyOf(const Reply &reply)
{
    return reply.body;
}

// The reply's end, once every pending part of it has come, or none when it did not come.
std::optional<Reply> settled(Reply reply)
{
    while (reply.pending) {
        QFuture<Reply> future = *reply.pending;
        if (!testing::eventually([&] { return future.isFinished(); }) || future.resultCount() == 0)
            return std::nullopt;
        reply = future.result();
    }
    return reply;
}

const QByteArray firstKey = "\"5d3f0d6e-9a1c-4f0b-8b55-1f2e3d4c5b6a\"";

} // namespace

class StandinRepeatsTest : public QObject {
    Q_OBJECT
private slots:
    // A repeat of a known key with the same request gets the kept answer and changes nothing; a
    // request without a key, and one with another key, are handled as new.
    void aRepeatGetsTheKeptAnswerAndChangesNothing()
    {
        RuleBench bench;
        const Reply first = bench.answer(keyedWrite(firstKey), bench.counting());
        QCOMPARE(first.status, 200);
        QCOMPARE(bodyOf(first), QByteArray("{\"count\":1}"));
        const Reply again = bench.answer(keyedWrite(firstKey), bench.counting());
        QCOMPARE(again.status, 200);
        QCOMPARE(bodyOf(again), bodyOf(first));
        QCOMPARE(again.contentType, first.contentType);
        QCOMPARE(bench.handled, 1);
        QCOMPARE(bench.counter(), 1);
        // The bare form of the same key is the same key.
        QCOMPARE(bodyOf(bench.answer(keyedWrite(firstKey.mid(1, firstKey.size() - 2)), bench.counting())), bodyOf(first));
        QCOMPARE(bench.handled, 1);

        QCOMPARE(bodyOf(bench.answer(keyedWrite(QByteArray()), bench.counting())), QByteArray("{\"count\":2}"));
        QCOMPARE(bodyOf(bench.answer(keyedWrite("\"another\""), bench.counting())), QByteArray("{\"count\":3}"));
        QCOMPARE(bench.counter(), 3);
        // A front made anew (an engine started again) knows the keys the catalog keeps.
        RepeatedRequests restarted(&bench.catalog);
        QCOMPARE(bodyOf(restarted.answer(keyedWrite(firstKey), bench.counting())), bodyOf(first));
        QCOMPARE(bench.counter(), 3);
    }

    // The same key with another request is refused, and nothing is done.
    void theKeyWithAnotherRequestIsRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("another body") << QByteArray("POST") << QStringLiteral("api/things") << QString() << QByteArray("{\"a\":2}");
        QTest::newRow("another path") << QByteArray("POST") << QStringLiteral("api/others") << QString() << QByteArray("{\"a\":1}");
        QTest::newRow("another method") << QByteArray("PUT") << QStringLiteral("api/things") << QString() << QByteArray("{\"a\":1}");
        QTest::newRow("another query") << QByteArray("POST") << QStringLiteral("api/things") << QStringLiteral("x=1")
                                       << QByteArray("{\"a\":1}");
    }
    void theKeyWithAnotherRequestIsRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        RuleBench bench;
        QCOMPARE(bench.answer(keyedWrite(firstKey), bench.counting()).status, 200);
        const Reply other = bench.answer(keyedWrite(firstKey, body, method, path, query), bench.counting());
        QCOMPARE(other.status, 422);
        QCOMPARE(QJsonDocument::fromJson(other.body).object().value(QStringLiteral("error")).toString(),
                 QStringLiteral("This Idempotency-Key came with another request: a key names one request only."));
        QCOMPARE(bench.handled, 1);
        QCOMPARE(bench.counter(), 1);
    }

    // A header that holds no usable key is refused before anything is done.
    void aKeyThatIsNoneIsRefused_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::newRow("empty") << QList<QByteArray>{""};
        QTest::newRow("empty string") << QList<QByteArray>{"\"\""};
        QTest::newRow("unbalanced quote") << QList<QByteArray>{"\"abc"};
        QTest::newRow("quote inside") << QList<QByteArray>{"\"a\"b\""};
        QTest::newRow("control character") << QList<QByteArray>{"\"a\tb\""};
        QTest::newRow("too long") << QList<QByteArray>{'"' + QByteArray(KeptAnswers::maxKeyLength + 1, 'k') + '"'};
        QTest::newRow("two of them") << QList<QByteArray>{"\"a\"", "\"b\""};
    }
    void aKeyThatIsNoneIsRefused()
    {
        QFETCH(QList<QByteArray>, values);
        RuleBench bench;
        Request request = keyedWrite(QByteArray());
        for (const QByteArray &value : values)
            request.headers.append({"idempotency-key", value});
        QCOMPARE(bench.answer(request, bench.counting()).status, 400);
        QCOMPARE(bench.handled, 0);
        // The longest key taken, escapes and all.
        const QByteArray longest = '"' + QByteArray(KeptAnswers::maxKeyLength - 2, 'k') + "\\\"\"";
        QCOMPARE(bench.answer(keyedWrite(longest), bench.counting()).status, 200);
    }

    // A repeat that comes while the first is still being handled waits for it and gets its answer;
    // another request under the same key is refused at once.
    void aRepeatWhileTheFirstIsHandledWaits()
    {
        RuleBench bench;
        auto gate = std::make_shared<QPromise<bool>>();
        gate->start();
        const auto slow = [&bench, gate](const Request &request) {
            ++bench.handled;
            const WriteKeyPtr key = request.writeKey;
            QFutureWatcher<bool> *watcher = new QFutureWatcher<bool>(&bench.repeats);
            auto promise = std::make_shared<QPromise<Reply>>();
            promise->start();
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [&bench, key, promise, watcher] {
                watcher->deleteLater();
                promise->addResult(SaveReply::answer(bench.catalog, key, [&]() -> std::optional<Reply> {
                    bench.catalog.run(QStringLiteral("UPDATE settings SET value = value + 1 WHERE key = 'counter'"));
                    return Reply::json(QJsonObject{{QStringLiteral("count"), bench.counter()}});
                }));
                promise->finish();
            });
            watcher->setFuture(gate->future());
            return Reply::later(promise->future());
        };
        const Reply first = bench.answer(keyedWrite(firstKey), slow);
        const Reply repeat = bench.answer(keyedWrite(firstKey), slow);
        QVERIFY(first.pending && repeat.pending);
        QCOMPARE(bench.repeats.inFlight(), 1);
        QCOMPARE(bench.answer(keyedWrite(firstKey, "{\"a\":2}"), slow).status, 422);
        QCoreApplication::processEvents();
        QVERIFY(!repeat.pending->isFinished());
        gate->addResult(true);
        gate->finish();
        const std::optional<Reply> firstDone = settled(first);
        const std::optional<Reply> repeatDone = settled(repeat);
        QVERIFY(firstDone && repeatDone);
        QCOMPARE(firstDone->status, 200);
        QCOMPARE(bodyOf(*repeatDone), bodyOf(*firstDone));
        QCOMPARE(bench.handled, 1);
        QCOMPARE(bench.counter(), 1);
        QCOMPARE(bench.repeats.inFlight(), 0);
    }

    // A refusal is not kept: a repeat of it is handled again (and may then succeed).
    void aRefusalIsNotKept()
    {
        RuleBench bench;
        bool refuse = true;
        const auto handler = [&](const Request &request) {
            ++bench.handled;
            if (refuse)
                return Reply::error(QStringLiteral("not now"), 409);
            return bench.counting()(request);
        };
        QCOMPARE(bench.answer(keyedWrite(firstKey), handler).status, 409);
        refuse = false;
        QCOMPARE(bench.answer(keyedWrite(firstKey), handler).status, 200);
        QCOMPARE(bench.handled, 3);
        QCOMPARE(bench.counter(), 1);
    }

    // A route that answers 2xx without keeping its answer, or with another than it kept, is a fault
    // of the engine: answered 500 in builds with the tests, so that the test that drove it fails.
    void anAnswerNotKeptIsAFault_data()
    {
        QTest::addColumn<bool>("keepsAnother");
        QTest::newRow("kept nothing") << false;
        QTest::newRow("kept another answer") << true;
    }
    void anAnswerNotKeptIsAFault()
    {
        QFETCH(bool, keepsAnother);
        RuleBench bench;
        const auto careless = [&](const Request &request) {
            ++bench.handled;
            if (keepsAnother)
                SaveReply::answer(bench.catalog, request.writeKey, [] { return std::optional<Reply>(Reply::json(QJsonObject{})); });
            return Reply::json(QJsonObject{{QStringLiteral("done"), true}});
        };
        const Reply answer = bench.answer(keyedWrite(firstKey), careless);
        QCOMPARE(answer.status, 500);
        QVERIFY2(answer.body.contains("the engine answered a write"), answer.body.constData());
    }

    // Keys are kept for a bounded time and number: the newest take the places of the oldest, so the
    // table never holds more than the bound; a key past the time is not answered (and is taken
    // anew), and the answers past it go as new ones come and at a start.
    void theStoreKeepsItsBounds()
    {
        QCOMPARE(KeptAnswers::keptSeconds, qint64(24 * 60 * 60));
        QCOMPARE(KeptAnswers::keptAtMost, qint64(100'000));
        RuleBench bench;
        Catalog &catalog = bench.catalog;
        const KeptAnswers::Bounds bounds{100, 5};
        const auto keyOf = [](int i, qint64 seq) { return std::make_shared<WriteKey>(QStringLiteral("k%1").arg(i), QByteArray("request"), seq); };
        const auto keepAt = [&](int i, qint64 seq, qint64 now) {
            return catalog.write([&] { return KeptAnswers::keep(catalog, keyOf(i, seq), Reply::json(QJsonObject{{"i", i}}), now, bounds); });
        };
        const auto known = [&](int i, qint64 seq, qint64 newest, qint64 now) {
            return KeptAnswers::find(catalog, *keyOf(i, seq), seq, newest, now, bounds).kind == KeptAnswers::Found::Kind::answer;
        };
        const auto rows = [&] { return catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM kept_answers")).toLongLong(); };
        for (int i = 1; i <= 12; ++i) {
            QVERIFY(keepAt(i, i, 1000 + i));
            QVERIFY(rows() <= bounds.count);
        }
        QCOMPARE(rows(), bounds.count);
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(known(i, i, 12, 1012), i > 12 - bounds.count);
        // Another key in the place is no answer; nor is a number given since.
        QVERIFY(!known(13, 12, 12, 1012));
        QVERIFY(!known(12, 12, 17, 1012));
        // Past the time, a key is not answered; it is taken anew.
        QVERIFY(known(12, 12, 12, 1111));
        QVERIFY(!known(12, 12, 12, 1112));
        QVERIFY(keepAt(12, 13, 2000));
        QVERIFY(known(12, 13, 13, 2000));
        // Every 32nd keep drops the answers past the day among the places next in turn (a gap of
        // numbers: requests refused meanwhile), and a start all of them.
        QVERIFY(keepAt(32, 32, 3000));
        QCOMPARE(rows(), 3);
        QVERIFY(KeptAnswers::dropExpired(catalog, 3000, bounds));
        QCOMPARE(rows(), 1);
        QVERIFY(known(32, 32, 32, 3000));
        // Only 2xx answers are kept; nothing without a key.
        QVERIFY(catalog.write([&] { return KeptAnswers::keep(catalog, keyOf(33, 33), Reply::error(QStringLiteral("no"), 409), 3000, bounds); }));
        QVERIFY(catalog.write([&] { return KeptAnswers::keep(catalog, nullptr, Reply::json(QJsonObject{}), 3000, bounds); }));
        QCOMPARE(rows(), 1);
    }

    // Keeping an answer is no change of what the catalog's readers read: the records written before
    // stay good (a decision keeps the pages served).
    void keepingLeavesTheReadersMark()
    {
        RuleBench bench;
        Catalog &catalog = bench.catalog;
        const CatalogMark before = CatalogMark::read(catalog);
        QVERIFY(catalog.write([&] {
            return KeptAnswers::keep(catalog, std::make_shared<WriteKey>(QStringLiteral("k"), QByteArray("r"), 1), Reply::json(QJsonObject{}));
        }));
        QCOMPARE(CatalogMark::read(catalog).changes, before.changes);
    }

    // A write inside another one is part of it: its failure fails the whole, and what waits for it
    // runs once the whole is saved (or undone).
    void aWriteInsideAnotherIsPartOfIt()
    {
        RuleBench bench;
        Catalog &catalog = bench.catalog;
        QList<bool> ended;
        const bool outer = catalog.write([&] {
            catalog.run(QStringLiteral("UPDATE settings SET value = 5 WHERE key = 'counter'"));
            catalog.whenWritten([&](bool committed) { ended.append(committed); });
            const bool inner = catalog.write([&] { return false; });
            return !inner || true;
        });
        QVERIFY(!outer);
        QCOMPARE(ended, QList<bool>{false});
        QCOMPARE(bench.counter(), 0);
        QVERIFY(!catalog.inWrite());
        ended.clear();
        QVERIFY(catalog.write([&] {
            catalog.whenWritten([&](bool committed) { ended.append(committed && !catalog.inWrite() && bench.counter() == 6); });
            return catalog.write([&] {
                catalog.run(QStringLiteral("UPDATE settings SET value = 6 WHERE key = 'counter'"));
                return catalog.ok();
            });
        }));
        QCOMPARE(ended, QList<bool>{true});
        catalog.whenWritten([&](bool committed) { ended.append(committed); });
        QCOMPARE(ended, (QList<bool>{true, true}));
    }

    // A repeat after the engine was killed once the change was saved (and before its answer left),
    // and started again, gets the first answer: the key and the answer were saved with the change.
    void aRepeatAfterAKillGetsTheFirstAnswer()
    {
        QTemporaryDir dir;
        standin::writePhotos(dir.filePath(QStringLiteral("Photos")), 1, 10);
        const QString library = dir.filePath(QStringLiteral("Kill.korimbel"));
        const standin::EngineHolds holds({QStringLiteral("write-answered")});
        qint64 photo = 0;
        const QString key = QStringLiteral("\"6c0b3e1a-2f4d-4e5b-9a7c-8d9e0f1a2b3c\"");
        const QByteArray turn = "{\"direction\":\"cw\"}";
        QByteArray first;
        {
            StandinProcess engine(library, holds.environment());
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, dir.filePath(QStringLiteral("Photos"))).value("state").toString(), QStringLiteral("done"));
            photo = standin::catalogRows(library, QStringLiteral("SELECT id FROM files")).value(0).value(0).toLongLong();
            QNetworkAccessManager network;
            standin::PendingRequest rotate(network, engine.url(QStringLiteral("api/images/%1/rotate").arg(photo)), "POST", turn,
                                           {{"Idempotency-Key", key.toLatin1()}});
            QVERIFY(holds.waitFor(QStringLiteral("write-answered"), 1));
            engine.kill();
            QVERIFY(!rotate.answered() || rotate.status() != 200);
        }
        QCOMPARE(standin::catalogRows(library, QStringLiteral("SELECT user_rotation FROM files")).value(0).value(0).toInt(), 90);
        StandinProcess again(library, standin::slowJobs(0));
        QVERIFY(again.start());
        const QString path = QStringLiteral("api/images/%1/rotate").arg(photo);
        const HttpResult repeat = again.request("POST", path, {}, turn, 30000, {{"Idempotency-Key", key.toLatin1()}});
        QCOMPARE(repeat.status, 200);
        QCOMPARE(repeat.object().value(QStringLiteral("user_rotation")).toInt(), 90);
        QCOMPARE(standin::catalogRows(library, QStringLiteral("SELECT user_rotation FROM files")).value(0).value(0).toInt(), 90);
        // Under the same key another request is refused; a new key turns the photo again.
        QCOMPARE(again.request("POST", path, {}, "{\"direction\":\"ccw\"}", 30000, {{"Idempotency-Key", key.toLatin1()}}).status, 422);
        const HttpResult other = again.request("POST", path, {}, turn, 30000, {{"Idempotency-Key", "\"another\""}});
        QCOMPARE(other.object().value(QStringLiteral("user_rotation")).toInt(), 180);
    }

    // A close takes the protected tree out of the catalog; an answer kept before it that names the
    // tree (a photo's record, its path) becomes a refusal that names nothing, every other one stays.
    // However the close comes (a relock, a clean stop, the start after a kill with the collection
    // open), a repeat of a public write is answered and not done again, and a repeat of a write on
    // the closed photo changes nothing.
    void aCloseKeepsTheAnswersOfWhatItDoesNotSeal_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("relock") << QStringLiteral("relock");
        QTest::newRow("clean stop") << QStringLiteral("stop");
        QTest::newRow("start after a kill") << QStringLiteral("kill");
    }
    void aCloseKeepsTheAnswersOfWhatItDoesNotSeal()
    {
        QFETCH(QString, close);
        QTemporaryDir dir;
        standin::writePhotos(dir.filePath(QStringLiteral("Private")), 1, 20);
        standin::writePhotos(dir.filePath(QStringLiteral("Public")), 1, 30);
        const QString library = dir.filePath(QStringLiteral("Close.korimbel"));
        auto engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
        QVERIFY(engine->start());
        for (const char *folder : {"Private", "Public"})
            QCOMPARE(standin::importFolder(*engine, dir.filePath(QString::fromLatin1(folder))).value("state").toString(), QStringLiteral("done"));
        const qint64 closed = standin::collectionIdNamed(*engine, QStringLiteral("Private"));
        const QJsonObject lock = engine->send("POST", QStringLiteral("api/collections/%1/lock").arg(closed), {{"password", "secret"}}).object();
        QCOMPARE(standin::waitForJob(*engine, lock.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        const auto photoIn = [&](const char *collection) {
            return standin::catalogRows(library, QStringLiteral("SELECT f.id, f.path FROM files f JOIN collections c ON c.id = f.collection_id"
                                                                " WHERE c.name = '%1'")
                                                     .arg(QLatin1String(collection)))
                .value(0);
        };
        const QVariantList hidden = photoIn("Private");
        const QVariantList shown = photoIn("Public");
        const QString hiddenPath = hidden.value(1).toString();
        QVERIFY(!hiddenPath.isEmpty());
        // A quarter turn: done twice, it would turn the photo half way.
        const QByteArray turn = "{\"direction\":\"cw\"}";
        const auto rotate = [&](qint64 id, const QByteArray &key) {
            return engine->request("POST", QStringLiteral("api/images/%1/rotate").arg(id), {}, turn, 30000, {{"Idempotency-Key", key}});
        };
        const auto rotation = [&](qint64 id) {
            return standin::catalogRows(library, QStringLiteral("SELECT user_rotation FROM files WHERE id = %1").arg(id)).value(0).value(0);
        };
        QCOMPARE(rotate(hidden.value(0).toLongLong(), "\"private\"").status, 200);
        const HttpResult first = rotate(shown.value(0).toLongLong(), "\"public\"");
        QCOMPARE(first.status, 200);
        const auto createAlbum = [&] {
            return engine->request("POST", QStringLiteral("api/albums"), {}, "{\"name\":\"Trip\",\"parent_id\":0}", 30000, {{"Idempotency-Key", "\"album\""}});
        };
        const HttpResult made = createAlbum();
        QVERIFY(made.status / 100 == 2);
        const auto keptHolding = [&](const QString &text) {
            return standin::catalogRows(library, QStringLiteral("SELECT COUNT(*) FROM kept_answers WHERE instr(CAST(body AS TEXT), '%1') > 0")
                                                     .arg(text))
                .value(0)
                .value(0)
                .toInt();
        };
        QCOMPARE(keptHolding(hiddenPath), 1);

        if (close == u"relock") {
            const QString relock = QStringLiteral("api/collections/%1/relock").arg(closed);
            QCOMPARE(engine->request("POST", relock, {}, QByteArray(), 30000, {{"Idempotency-Key", "\"close\""}}).status, 200);
            QCOMPARE(engine->request("POST", relock, {}, QByteArray(), 30000, {{"Idempotency-Key", "\"close\""}}).status, 200);
        } else {
            if (close == u"stop")
                QVERIFY(engine->shutdown());
            else
                engine->kill();
            engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
            QVERIFY(engine->start());
        }
        QCOMPARE(standin::catalogRows(library, QStringLiteral("SELECT COUNT(*) FROM collection_locks WHERE open = 0")).value(0).value(0).toInt(), 1);
        QCOMPARE(keptHolding(hiddenPath), 0);
        // Nowhere in the catalog's files, the log included.
        for (const QString &file : QDir(library).entryList({QStringLiteral("catalog.sqlite*")}, QDir::Files)) {
            QFile bytes(library + u'/' + file);
            QVERIFY(bytes.open(QIODevice::ReadOnly));
            QVERIFY2(!bytes.readAll().contains(hiddenPath.toUtf8()), qPrintable(file));
        }
        // The public turn is answered as it was and not done again; the closed photo's turn answers a
        // refusal that names nothing.
        const HttpResult again = rotate(shown.value(0).toLongLong(), "\"public\"");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, first.body);
        QCOMPARE(rotation(shown.value(0).toLongLong()).toInt(), 90);
        const HttpResult hiddenAgain = rotate(hidden.value(0).toLongLong(), "\"private\"");
        QCOMPARE(hiddenAgain.status, 404);
        QVERIFY(!hiddenAgain.body.contains("Private"));
        QVERIFY(!hiddenAgain.body.contains(QFileInfo(hiddenPath).fileName().toUtf8()));
        QCOMPARE(createAlbum().body, made.body);
        QCOMPARE(standin::catalogRows(library, QStringLiteral("SELECT COUNT(*) FROM albums")).value(0).value(0).toInt(), 1);
        QCOMPARE(engine->send("POST", QStringLiteral("api/collections/%1/unlock").arg(closed), {{"password", "secret"}}).status, 200);
        QCOMPARE(rotation(hidden.value(0).toLongLong()).toInt(), 90);
    }
};

KORIMBEL_TEST_MAIN(StandinRepeatsTest)
#include "tst_standinrepeats.moc"
