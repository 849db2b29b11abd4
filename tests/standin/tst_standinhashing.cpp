// Passwords on the real stand-in engine are hashed at most two at a time, whatever the number of
// attempts, and the photos' renderings do not wait for them: each hash waits at a hold point of the
// engine, which notes how many hashes were under way as it began. (The memory this keeps the
// engine to is shown by bench_standin_unlocks.)

#include "EngineHolds.h"
#include "PendingRequest.h"

#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using standin::EngineHolds;
using standin::HttpResult;
using standin::PendingRequest;
using standin::StandinProcess;

class StandinHashingTest : public QObject {
    Q_OBJECT
private slots:
    void passwordsAreHashedTwoAtATime()
    {
        QTemporaryDir dir;
        standin::writePhotos(dir.filePath("Family"), 1, 10);
        standin::writePhotos(dir.filePath("Other"), 1, 20);
        EngineHolds holds({u"hash"_qs});
        QProcessEnvironment environment = holds.environment();
        environment.insert("KORIMBEL_STANDIN_FAST_LOCKS", "1");
        StandinProcess engine(dir.filePath("H.korimbel"), environment);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, dir.filePath("Family")).value("state").toString(), u"done"_qs);
        QCOMPARE(standin::importFolder(engine, dir.filePath("Other")).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        const qint64 other = standin::collectionIdNamed(engine, "Other");
        QNetworkAccessManager network;
        const auto post = [&](const QString &path, const char *password) {
            return std::make_unique<PendingRequest>(network, engine.url(path), "POST",
                                                    QJsonDocument(QJsonObject{{"password", password}}).toJson());
        };
        {
            const auto locking = post(QStringLiteral("api/collections/%1/lock").arg(family), "right");
            QVERIFY(holds.waitFor("hash", 1));
            QVERIFY(holds.release("hash", 1));
            QVERIFY(testing::eventually([&] { return locking->answered(); }));
            QCOMPARE(locking->status(), 200);
        }
        QVERIFY(standin::waitUntilIdle(engine));
        QCOMPARE(engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(family)).status, 200);

        // Many wrong passwords at once (each attempt of another client).
        constexpr int attempts = 6;
        std::vector<std::unique_ptr<PendingRequest>> unlocks;
        for (int i = 0; i < attempts; ++i)
            unlocks.push_back(post(QStringLiteral("api/collections/%1/unlock").arg(family), "wrong"));
        QVERIFY(holds.waitFor("hash", 2) && holds.waitFor("hash", 3));
        // Two are hashing: a photo is rendered meanwhile all the same.
        const qint64 photo = engine.get("api/images", standin::query({{"collection", QString::number(other)}}))
                                 .object()["images"].toArray().at(0)["id"].toInteger();
        const HttpResult rendered = engine.get(QStringLiteral("api/images/%1/cache").arg(photo), standin::query({{"w", "256"}}));
        QCOMPARE(rendered.status, 200);
        QVERIFY(rendered.body.startsWith("\xFF\xD8"));

        // Let them go one by one: each began with at most one other under way.
        for (int n = 2; n <= attempts + 1; ++n) {
            QVERIFY(holds.waitFor("hash", n));
            QString underWay;
            QVERIFY(holds.reached("hash", n, &underWay));
            QVERIFY2(underWay.toInt() >= 1 && underWay.toInt() <= 2, qPrintable(QStringLiteral("hash %1: %2 under way").arg(n).arg(underWay)));
            QVERIFY(holds.release("hash", n));
        }
        QVERIFY(testing::eventually([&] {
            return std::all_of(unlocks.cbegin(), unlocks.cend(), [](const auto &unlock) { return unlock->answered(); });
        }));
        for (const auto &unlock : unlocks) {
            QCOMPARE(unlock->status(), 403);
            QCOMPARE(QJsonDocument::fromJson(unlock->body()).object()["error"].toString(), u"Wrong password."_qs);
        }
        QCOMPARE(holds.arrivals("hash"), attempts + 1);
    }
};

KORIMBEL_TEST_MAIN(StandinHashingTest)
#include "tst_standinhashing.moc"
