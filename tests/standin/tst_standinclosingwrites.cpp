// Writes that come as a protected collection closes, on the real stand-in engine: a write answered
// 200 was applied and is sealed with the tree (opened, it is there, and a repeat of it while closed
// answers as the closed photo does), and a write that came once the close began is refused as for a
// closed photo, and its repeat too; none answers a success for a change it did not make.

#include "CatalogRows.h"
#include "EngineHolds.h"
#include "PendingRequest.h"
#include "SealingFixture.h"

#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

using standin::EngineHolds;
using standin::PendingRequest;

namespace closingwrites {

// "Root" holding "Secret" (2 photos) and "Public" (1), Secret protected, and an album for the
// writes to fill, made by a first run of the engine; then an engine with the hold points the test
// asks for, on which Secret starts closed.
struct ClosingLibrary : sealing::Library
{
    std::unique_ptr<EngineHolds> holds;
    std::unique_ptr<StandinProcess> engine;
    qint64 secret = 0;
    qint64 album = 0;
    QList<qint64> photos;

    bool start(const QStringList &points = {})
    {
        standin::writePhotos(at("Secret"), 2, 10);
        standin::writePhotos(at("Public"), 1, 20);
        {
            StandinProcess first(library, standin::slowJobs(0));
            if (!first.start() || !sealing::imported(first, root))
                return false;
            secret = standin::collectionIdNamed(first, "Secret");
            photos = {photoAt("Secret/p000.jpg"), photoAt("Secret/p001.jpg")};
            album = first.send("POST", "api/albums", {{"name", "Picks"}, {"parent_id", 0}}).object().value("id").toInteger();
            if (secret <= 0 || album <= 0 || photos.at(0) <= 0 || photos.at(1) <= 0 || !sealing::lock(first, secret) || !first.shutdown())
                return false;
        }
        holds = std::make_unique<EngineHolds>(points);
        engine = std::make_unique<StandinProcess>(library, holds->environment());
        return engine->start();
    }
    QVariant photoValue(const char *column, qint64 photo) const
    {
        return rows(QStringLiteral("SELECT %1 FROM files WHERE id = %2").arg(QLatin1String(column)).arg(photo)).value(0).value(0);
    }
    qint64 placesIn(qint64 albumId, qint64 photo) const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM album_files WHERE album_id = %1 AND file_id = %2").arg(albumId).arg(photo));
    }
};

// A keyed write: its method, path, body and key.
struct Write
{
    QByteArray method;
    QString path;
    QByteArray body;
    QByteArray key;

    QList<QPair<QByteArray, QByteArray>> headers() const { return {{"Idempotency-Key", key}}; }
    standin::HttpResult send(const StandinProcess &engine) const { return engine.request(method, path, {}, body, 30000, headers()); }
};

} // namespace closingwrites

using namespace closingwrites;

class StandinClosingWritesTest : public QObject
{
    Q_OBJECT
private slots:
    // The close holds inside its write while the write arrives: the write waits for it, finds the
    // photo gone and answers as for a closed photo, and so does its repeat; opened again, the photo
    // holds nothing of it.
    void aWriteThatCameOnceTheCloseBeganIsRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a decision") << u"decision"_qs;
        QTest::newRow("a quarter turn") << u"turn"_qs;
        QTest::newRow("an album place") << u"album"_qs;
    }
    void aWriteThatCameOnceTheCloseBeganIsRefused()
    {
        QFETCH(QString, what);
        ClosingLibrary lib;
        QVERIFY(lib.start({u"close-sealing"_qs, u"write-arrives"_qs}));
        const qint64 photo = lib.photos.at(0);
        const Write write = what == u"decision" ? Write{"PUT", QStringLiteral("api/images/%1/decision").arg(photo),
                                                         R"({"decision":"keep","stars":4})", "\"decide\""}
                            : what == u"turn"   ? Write{"POST", QStringLiteral("api/images/%1/rotate").arg(photo), R"({"direction":"cw"})",
                                                      "\"turn\""}
                                                : Write{"POST", QStringLiteral("api/albums/%1/files").arg(lib.album),
                                                        QStringLiteral(R"({"file_ids":[%1]})").arg(photo).toUtf8(), "\"place\""};
        QNetworkAccessManager network;
        // Every arrival of a write waits for the test: the opening's first.
        int arrival = 0;
        const auto arrives = [&] { return lib.holds->waitFor(u"write-arrives"_qs, ++arrival); };
        const auto goesOn = [&] { return lib.holds->release(u"write-arrives"_qs, arrival); };
        PendingRequest opened(network, lib.engine->url(sealing::route("api/collections/%1/unlock", lib.secret)), "POST",
                              sealing::json(sealing::password));
        QVERIFY(arrives() && goesOn());
        QVERIFY(testing::eventually([&] { return opened.answered(); }));
        QCOMPARE(opened.status(), 200);
        PendingRequest relock(network, lib.engine->url(sealing::route("api/collections/%1/relock", lib.secret)), "POST");
        // The relock's own arrival, then the close inside its write.
        QVERIFY(arrives() && goesOn());
        QVERIFY(lib.holds->waitFor(u"close-sealing"_qs, 1));
        PendingRequest sent(network, lib.engine->url(write.path), write.method, write.body, write.headers());
        QVERIFY(arrives());
        // The write goes on as the close does: it is judged once the close has saved its write.
        QVERIFY(goesOn());
        QVERIFY(lib.holds->release(u"close-sealing"_qs, 1));
        QVERIFY(testing::eventually([&] { return sent.answered() && relock.answered(); }));
        QCOMPARE(relock.status(), 200);
        QCOMPARE(sent.status(), 404);
        QCOMPARE(QJsonDocument::fromJson(sent.body()).object().value("error").toString(), QStringLiteral("no photo with id %1").arg(photo));
        // Its repeat while closed is refused the same way.
        PendingRequest again(network, lib.engine->url(write.path), write.method, write.body, write.headers());
        QVERIFY(arrives() && goesOn());
        QVERIFY(testing::eventually([&] { return again.answered(); }));
        QCOMPARE(again.status(), 404);
        // Opened, the photo holds nothing of it.
        PendingRequest opening(network, lib.engine->url(sealing::route("api/collections/%1/unlock", lib.secret)), "POST",
                               sealing::json(sealing::password));
        QVERIFY(arrives() && goesOn());
        QVERIFY(testing::eventually([&] { return opening.answered(); }));
        QCOMPARE(opening.status(), 200);
        QCOMPARE(lib.photoValue("user_decision", photo).toString(), QString());
        QCOMPARE(lib.photoValue("user_rotation", photo).toInt(), 0);
        QCOMPARE(lib.placesIn(lib.album, photo), 0);
    }

    // Writes sent in the first milliseconds of a relock, again and again: each is answered 200 and is
    // there once the collection opens again, or is refused with 404 and is not; a repeat of any of
    // them while it is closed answers 404, and once it is open again the answer it got.
    void writesSentAsACloseBeginsAreAppliedOrRefused()
    {
        ClosingLibrary lib;
        QVERIFY(lib.start());
        const StandinProcess &engine = *lib.engine;
        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        QNetworkAccessManager network;
        const qint64 photo = lib.photos.at(0);
        int applied = 0;
        int refused = 0;
        int turns = 0;
        QString decision;
        for (int cycle = 0; cycle < 12; ++cycle) {
            const qint64 album = engine.send("POST", "api/albums", {{"name", QStringLiteral("Cycle %1").arg(cycle)}, {"parent_id", 0}})
                                     .object()
                                     .value("id")
                                     .toInteger();
            QVERIFY(album > 0);
            const QString choice = cycle % 2 == 0 ? u"keep"_qs : u"delete"_qs;
            const QList<Write> writes{
                {"PUT", QStringLiteral("api/images/%1/decision").arg(photo),
                 QStringLiteral(R"({"decision":"%1","stars":%2})").arg(choice).arg(cycle % 5 + 1).toUtf8(),
                 QStringLiteral("\"decide-%1\"").arg(cycle).toUtf8()},
                {"POST", QStringLiteral("api/images/%1/rotate").arg(lib.photos.at(1)), R"({"direction":"cw"})",
                 QStringLiteral("\"turn-%1\"").arg(cycle).toUtf8()},
                {"POST", QStringLiteral("api/albums/%1/files").arg(album), QStringLiteral(R"({"file_ids":[%1]})").arg(photo).toUtf8(),
                 QStringLiteral("\"place-%1\"").arg(cycle).toUtf8()},
            };
            PendingRequest relock(network, engine.url(sealing::route("api/collections/%1/relock", lib.secret)), "POST");
            std::vector<std::unique_ptr<PendingRequest>> sent;
            for (const Write &write : writes)
                sent.push_back(std::make_unique<PendingRequest>(network, engine.url(write.path), write.method, write.body, write.headers()));
            QVERIFY(testing::eventually([&] {
                return relock.answered() && std::all_of(sent.cbegin(), sent.cend(), [](const auto &one) { return one->answered(); });
            }));
            QCOMPARE(relock.status(), 200);
            QList<QByteArray> answers;
            for (qsizetype i = 0; i < writes.size(); ++i) {
                const int status = sent.at(i)->status();
                QVERIFY2(status == 200 || status == 404, qPrintable(QStringLiteral("%1 answered %2").arg(writes.at(i).path).arg(status)));
                answers << (status == 200 ? sent.at(i)->body() : QByteArray());
                (status == 200 ? applied : refused) += 1;
                // While closed, a repeat answers as the closed photo does.
                QCOMPARE(writes.at(i).send(engine).status, 404);
            }
            if (!answers.at(0).isEmpty())
                decision = choice;
            turns += answers.at(1).isEmpty() ? 0 : 1;
            QCOMPARE(sealing::unlock(engine, lib.secret), 200);
            QCOMPARE(lib.photoValue("user_decision", photo).toString(), decision);
            QCOMPARE(lib.photoValue("user_rotation", lib.photos.at(1)).toInt(), turns * 90 % 360);
            QCOMPARE(lib.placesIn(album, photo), answers.at(2).isEmpty() ? 0 : 1);
            // Open again: the answer each applied write got.
            for (qsizetype i = 0; i < writes.size(); ++i) {
                if (answers.at(i).isEmpty())
                    continue;
                const standin::HttpResult again = writes.at(i).send(engine);
                QCOMPARE(again.status, 200);
                QCOMPARE(again.body, answers.at(i));
            }
        }
        qInfo("%d writes applied and sealed, %d refused", applied, refused);
    }
};

KORIMBEL_TEST_MAIN(StandinClosingWritesTest)
#include "tst_standinclosingwrites.moc"
