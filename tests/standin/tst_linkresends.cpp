// The link sends a write again, under the same key and with the same body, until it knows the
// answer: when the answer is cut off, when every repeat Qt makes itself is lost too, and when the
// engine is killed right after it applied the write and its supervisor starts it again. A write that
// gets no answer within the bound fails saying it may have been applied. A key made for one library
// is refused by an engine serving another one on the same address.

#include "CatalogRows.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "SupervisedEngine.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/LosingProxy.h"
#include "support/TestMain.h"

#include "core/LibraryTag.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/models/ImageItem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using standin::StandinProcess;
using testing::await;

namespace {

QString resendsLibrary(const QTemporaryDir &dir, const QString &name)
{
    return dir.filePath(name + QStringLiteral(".korimbel"));
}

// The rotation the catalog holds for the photo.
qint64 storedRotation(const QString &library, qint64 id)
{
    return standin::catalogRows(library, QStringLiteral("SELECT user_rotation FROM files WHERE id = %1").arg(id)).value(0).value(0).toLongLong();
}

// The id of the first photo of the library, imported through the engine from a folder of one photo.
qint64 importedPhoto(const StandinProcess &engine, const QString &folder, int seed)
{
    QDir().mkpath(folder);
    standin::writePhotos(folder, 1, seed);
    if (standin::importFolder(engine, folder).value(QStringLiteral("state")).toString() != u"done")
        return 0;
    const QJsonArray images = engine.get(QStringLiteral("api/images")).object().value(QStringLiteral("images")).toArray();
    return images.isEmpty() ? 0 : images.first().toObject().value(QStringLiteral("id")).toInteger();
}

// The writes the proxy saw: each with the key and body of the first.
QString sameRequestThroughout(const LosingProxy &proxy)
{
    QList<LosingProxy::Exchange> writes;
    for (const LosingProxy::Exchange &exchange : proxy.exchanges()) {
        if (exchange.method != "GET")
            writes.append(exchange);
    }
    if (writes.isEmpty())
        return QStringLiteral("no write came");
    for (const LosingProxy::Exchange &write : std::as_const(writes)) {
        if (write.key.isEmpty() || write.key != writes.first().key || write.body != writes.first().body || write.path != writes.first().path)
            return QStringLiteral("the write came with another key or body: %1 %2").arg(QString::fromLatin1(write.key), QString::fromUtf8(write.body));
    }
    return {};
}

} // namespace

class LinkResendsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<standin::Supervisors> m_supervisors;

    // A supervisor whose own engine serves the library; the link's writes are made for it.
    EngineProcess *supervised(const QString &library) { return m_supervisors->withOwnEngine(library); }

    // An engine of the test's own on a library of one photo, whose id it gives (0 when the set-up
    // failed).
    std::unique_ptr<StandinProcess> engineOnOnePhoto(const QString &library, qint64 *id) const
    {
        auto engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
        *id = engine->start() ? importedPhoto(*engine, m_dir->filePath(QStringLiteral("shoot")), 100) : 0;
        return engine;
    }

    // Talks to the supervisor's engine (not through the proxy) for a test's set-up.
    static std::unique_ptr<StandinProcess> speakerTo(const QString &library, const EngineProcess &engine)
    {
        auto speaker = std::make_unique<StandinProcess>(library);
        speaker->port = quint16(engine.port());
        return speaker;
    }

private slots:
    void initTestCase()
    {
        // Every engine started here inherits this: should the test crash, none lingers.
        qputenv("KORIMBEL_STANDIN_DIE_AFTER_S", "120");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_supervisors = std::make_unique<standin::Supervisors>();
        EngineClient::setResendBound(EngineClient::defaultResendBound);
        EngineClient::setLibrary(QString());
    }

    void cleanup()
    {
        m_supervisors.reset();
        EngineClient::setLibrary(QString());
        m_dir.reset();
    }

    void aWriteIsSentAgainUntilItsAnswerComesWhole_data()
    {
        QTest::addColumn<int>("losses");
        QTest::addColumn<bool>("cutting");
        QTest::newRow("connection closed, every repeat of Qt's own lost") << 4 << false;
        QTest::newRow("answer cut off after its head") << 2 << true;
    }
    void aWriteIsSentAgainUntilItsAnswerComesWhole()
    {
        QFETCH(int, losses);
        QFETCH(bool, cutting);
        const QString library = resendsLibrary(*m_dir, QStringLiteral("Turns"));
        qint64 id = 0;
        const auto engine = engineOnOnePhoto(library, &id);
        QVERIFY(id > 0);
        LosingProxy proxy(engine->url(QString()));
        proxy.setLosses(losses);
        proxy.setCutting(cutting);

        const ImageItem turned = await(EngineClient(proxy.baseURL()).rotate(id, true));
        QCOMPARE(turned.userRotation, 90);
        QCOMPARE(storedRotation(library, id), 90); // a quarter turn, once
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        const QList<LosingProxy::Exchange> &sent = proxy.exchanges();
        QCOMPARE(sent.size(), losses + 1);
        // The app got the first answer, byte for byte.
        QCOMPARE(sent.first().status, 200);
        QCOMPARE(sent.last().status, 200);
        QCOMPARE(sent.last().answer, sent.first().answer);
        QVERIFY(!sent.last().lost);
    }

    void aWriteWithoutAnAnswerFailsSayingItMayHaveBeenApplied()
    {
        const QString library = resendsLibrary(*m_dir, QStringLiteral("Lost"));
        qint64 id = 0;
        const auto engine = engineOnOnePhoto(library, &id);
        QVERIFY(id > 0);
        LosingProxy proxy(engine->url(QString()));
        proxy.setLosses(1000);
        EngineClient::setResendBound(2s);

        const QString failure = testing::failureOf<TransferError>(EngineClient(proxy.baseURL()).rotate(id, true));
        QVERIFY2(failure.endsWith(QStringLiteral(": the change may have been applied")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral(" times, no answer came whole)")), qPrintable(failure));
        QCOMPARE(storedRotation(library, id), 90);
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        QVERIFY(proxy.exchanges().size() >= 2); // sent again by the link at least once
    }

    // The engine is killed right after it applied the write made on library A, before its answer
    // passed, and the supervisor starts it again on the same port: for A, and the repeat gets the
    // answer kept for the key; or for library B, as when the application switched libraries
    // meanwhile, and the repeat is refused there.
    void aWriteWaitsForItsEngineKilledAndStartedAgain_data()
    {
        QTest::addColumn<bool>("otherLibrary");
        QTest::newRow("for the same library") << false;
        QTest::newRow("for another library") << true;
    }
    void aWriteWaitsForItsEngineKilledAndStartedAgain()
    {
        QFETCH(bool, otherLibrary);
        const QString libraryA = resendsLibrary(*m_dir, QStringLiteral("A"));
        const QString libraryB = resendsLibrary(*m_dir, QStringLiteral("B"));
        EngineProcess *engine = supervised(libraryB);
        QVERIFY(engine);
        const qint64 idB = importedPhoto(*speakerTo(libraryB, *engine), m_dir->filePath(QStringLiteral("shootB")), 400);
        QVERIFY(idB > 0);
        QVERIFY(await(engine->ensureRunning(libraryA)));
        const auto speaker = speakerTo(libraryA, *engine);
        const qint64 idA = importedPhoto(*speaker, m_dir->filePath(QStringLiteral("shootA")), 500);
        QCOMPARE(idA, idB); // the same request names a photo in either library
        LosingProxy proxy(speaker->url(QString()));
        connect(&proxy, &LosingProxy::answerLost, this, [engine] { standin::Supervisors::killOwnEngine(*engine); });
        // However long a start takes on this machine.
        EngineClient::setResendBound(std::chrono::minutes(10));

        QCoro::Task<ImageItem> turning = EngineClient(proxy.baseURL()).rotate(idA, true);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isOwnProcessRunning(), testing::hangGuardMs);
        QVERIFY(await(engine->ensureRunning(otherLibrary ? libraryB : libraryA)));
        std::optional<ImageItem> turned;
        int refused = 0;
        try {
            turned = await(std::move(turning));
        } catch (const EngineError &error) {
            refused = error.status();
        }
        QCOMPARE(storedRotation(libraryA, idA), 90);
        QCOMPARE(storedRotation(libraryB, idB), 0);
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        const LosingProxy::Exchange &last = proxy.exchanges().last();
        if (otherLibrary) {
            QCOMPARE(refused, 409);
            QVERIFY2(last.answer.contains("another library"), last.answer.constData());
        } else {
            QCOMPARE(refused, 0);
            QVERIFY(turned);
            QCOMPARE(turned->userRotation, 90);
            QCOMPARE(last.answer, proxy.exchanges().first().answer);
        }
    }

    // Straight to the engine: a key naming the library served is taken, one naming another is
    // refused before anything is done, and a key naming none is taken as before.
    void aKeyNamingAnotherLibraryIsRefused_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rotation");
        QTest::newRow("this library") << "Here" << 200 << 90;
        QTest::newRow("another library") << "Elsewhere" << 409 << 0;
        QTest::newRow("no library") << "" << 200 << 90;
    }
    void aKeyNamingAnotherLibraryIsRefused()
    {
        QFETCH(QString, named);
        QFETCH(int, status);
        QFETCH(int, rotation);
        const QString library = resendsLibrary(*m_dir, QStringLiteral("Here"));
        qint64 id = 0;
        const auto engine = engineOnOnePhoto(library, &id);
        QVERIFY(id > 0);
        QByteArray key = EngineClient::newIdempotencyKey().chopped(1);
        if (!named.isEmpty())
            key += LibraryTag::separator + LibraryTag::of(resendsLibrary(*m_dir, named));
        key += '"';
        const auto rotate = [&] {
            return engine->request("POST", QStringLiteral("api/images/%1/rotate").arg(id), {}, R"({"direction":"cw"})", 30000,
                                  {{"Idempotency-Key", key}});
        };
        const standin::HttpResult answer = rotate();
        QCOMPARE(answer.status, status);
        if (status == 409)
            QVERIFY2(answer.object().value(QStringLiteral("error")).toString().contains(QStringLiteral("another library")), answer.body.constData());
        // The repeat is answered the same, and changes nothing more.
        const standin::HttpResult repeat = rotate();
        QCOMPARE(repeat.status, status);
        QCOMPARE(repeat.body, answer.body);
        QCOMPARE(storedRotation(library, id), rotation);
    }
};

KORIMBEL_TEST_MAIN(LinkResendsTest)
#include "tst_linkresends.moc"
