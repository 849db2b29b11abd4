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
#include "support/PatientClock.h"
#include "support/TestMain.h"

#include "core/Defaults.h"
#include "core/Diagnostics.h"
#include "core/LibraryTag.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "engine/models/ImageItem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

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
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Diagnostics> m_log;
    testing::PatientClock m_clock;
    std::vector<std::unique_ptr<EngineProcess>> m_supervisors;

    // A supervisor whose own engine serves the library; the link's writes are made for it.
    EngineProcess *supervised(const QString &library)
    {
        return standin::supervisedEngine(library, [&](quint16 port) -> EngineProcess & {
            m_supervisors.push_back(std::make_unique<EngineProcess>(
                QStringLiteral("127.0.0.1"), port,
                EngineProcess::Services{*m_defaults, m_clock, ToolRunner::system(), qEnvironmentVariable("KORIMBEL_BIN_DIR"), m_log.get()}));
            return *m_supervisors.back();
        });
    }

    // Talks to the supervisor's engine (not through the proxy) for a test's set-up.
    static std::unique_ptr<StandinProcess> speakerTo(const QString &library, const EngineProcess &engine)
    {
        auto speaker = std::make_unique<StandinProcess>(library);
        speaker->port = quint16(engine.port());
        return speaker;
    }

    static void killOwnEngine(EngineProcess &engine)
    {
        if (const auto pid = engine.ownProcessID())
            ::kill(pid_t(*pid), SIGKILL);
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
        m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.ini")));
        m_log = std::make_unique<Diagnostics>(m_dir->path());
        EngineClient::setResendBound(EngineClient::defaultResendBound);
        EngineClient::setLibrary(QString());
    }

    void cleanup()
    {
        for (const auto &supervisor : m_supervisors)
            killOwnEngine(*supervisor);
        m_supervisors.clear();
        EngineClient::setLibrary(QString());
        m_log.reset();
        m_defaults.reset();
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
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 id = importedPhoto(engine, m_dir->filePath(QStringLiteral("shoot")), 100);
        QVERIFY(id > 0);
        LosingProxy proxy(engine.url(QString()));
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
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 id = importedPhoto(engine, m_dir->filePath(QStringLiteral("shoot")), 200);
        QVERIFY(id > 0);
        LosingProxy proxy(engine.url(QString()));
        proxy.setLosses(1000);
        EngineClient::setResendBound(2s);

        const QString failure = testing::failureOf<TransferError>(EngineClient(proxy.baseURL()).rotate(id, true));
        QVERIFY2(failure.endsWith(QStringLiteral(": the change may have been applied")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral(" times, no answer came whole)")), qPrintable(failure));
        QCOMPARE(storedRotation(library, id), 90);
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        QVERIFY(proxy.exchanges().size() > 2); // Qt's own repeat, and the link's
    }

    // The engine is killed right after it applied the write, before its answer passed; the
    // supervisor starts it again on the same port, and the repeat gets the answer kept for the key.
    void aWriteOutlivesItsEngineKilledAndStartedAgain()
    {
        const QString library = resendsLibrary(*m_dir, QStringLiteral("Own"));
        EngineProcess *engine = supervised(library);
        QVERIFY(engine);
        const auto speaker = speakerTo(library, *engine);
        const qint64 id = importedPhoto(*speaker, m_dir->filePath(QStringLiteral("shoot")), 300);
        QVERIFY(id > 0);
        LosingProxy proxy(speaker->url(QString()));
        connect(&proxy, &LosingProxy::answerLost, this, [engine] { killOwnEngine(*engine); });
        // However long the start takes on this machine.
        EngineClient::setResendBound(std::chrono::milliseconds(testing::hangGuardMs));

        QCoro::Task<ImageItem> turning = EngineClient(proxy.baseURL()).rotate(id, true);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isOwnProcessRunning(), testing::hangGuardMs);
        QVERIFY(await(engine->ensureRunning(library)));
        const ImageItem turned = await(std::move(turning));
        QCOMPARE(turned.userRotation, 90);
        QCOMPARE(storedRotation(library, id), 90);
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        QCOMPARE(proxy.exchanges().last().answer, proxy.exchanges().first().answer);
    }

    // The application switches the engine to library B while a write made on A waits for its
    // answer: the repeat reaches B on the same address and is refused there.
    void aWriteMadeForOneLibraryIsRefusedByAnEngineServingAnother()
    {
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
        connect(&proxy, &LosingProxy::answerLost, this, [engine] { killOwnEngine(*engine); });
        EngineClient::setResendBound(std::chrono::milliseconds(testing::hangGuardMs));

        QCoro::Task<ImageItem> turning = EngineClient(proxy.baseURL()).rotate(idA, true);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isOwnProcessRunning(), testing::hangGuardMs);
        QVERIFY(await(engine->ensureRunning(libraryB)));
        try {
            await(std::move(turning));
            QFAIL("the write was answered as applied");
        } catch (const EngineError &error) {
            QCOMPARE(error.status(), 409);
        }
        QCOMPARE(storedRotation(libraryA, idA), 90);
        QCOMPARE(storedRotation(libraryB, idB), 0);
        const QString same = sameRequestThroughout(proxy);
        QVERIFY2(same.isEmpty(), qPrintable(same));
        QCOMPARE(proxy.exchanges().last().status, 409);
        QVERIFY2(proxy.exchanges().last().answer.contains("another library"), proxy.exchanges().last().answer.constData());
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
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 id = importedPhoto(engine, m_dir->filePath(QStringLiteral("shoot")), 600);
        QVERIFY(id > 0);
        QByteArray key = EngineClient::newIdempotencyKey().chopped(1);
        if (!named.isEmpty())
            key += LibraryTag::separator + LibraryTag::of(resendsLibrary(*m_dir, named));
        key += '"';
        const auto rotate = [&] {
            return engine.request("POST", QStringLiteral("api/images/%1/rotate").arg(id), {}, R"({"direction":"cw"})", 30000,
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
