// Publishing photos of a protected collection from the application against the real stand-in
// engine: without a gallery password the engine refuses and the main window's message line says
// why; with one the gallery is made and asks for it, and the refusal leaves the line.

#include "ShellFixture.h"
#include "standin/SlowJobs.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/MessageLine.h"
#include "store/LibraryStore.h"

#include <QTemporaryDir>

using namespace testing;

class PublishStandinTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    // Declared after the temporary directories and therefore destroyed before them, so the engine
    // object is gone when its library directory is removed.
    std::unique_ptr<standin::StandinProcess> m_engine;
    QList<qint64> m_ids;

private slots:
    void initTestCase()
    {
        standin::writePhotos(m_photos.filePath(QStringLiteral("Party")), 2, 5);
        m_engine = std::make_unique<standin::StandinProcess>(m_library.filePath(QStringLiteral("Publish.korimbel")));
        QVERIFY(m_engine->start());
        QCOMPARE(standin::importFolder(*m_engine, m_photos.filePath(QStringLiteral("Party"))).value("state").toString(),
                 QStringLiteral("done"));
        const QJsonArray collections = m_engine->get(QStringLiteral("api/collections")).object().value("collections").toArray();
        QCOMPARE(collections.size(), 1);
        const standin::HttpResult locking = m_engine->send(
            "POST", QStringLiteral("api/collections/%1/lock").arg(collections.first()["id"].toInteger()), {{"password", "pw"}});
        // Locking is a job of its own. Without waiting for it, the first publish could reach a
        // collection that is not protected yet and go through.
        QCOMPARE(standin::waitForJob(*m_engine, locking.object()["id"].toInteger())["state"].toString(), QStringLiteral("done"));
        for (const QJsonValue &image : m_engine->get(QStringLiteral("api/images")).object().value("images").toArray())
            m_ids << image["id"].toInteger();
        QCOMPARE(m_ids.size(), 2);
    }

    void init()
    {
        openShell();
        // The defaults belong to the fixture that openShell() provides, so they can be set only
        // after it.
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port);
        m_fixture->defaults->setValue(QStringLiteral("publishServerURL"), m_engine->url({}).toString());
    }
    void cleanup() { closeShell(); }

    void aProtectedCollectionIsPublishedOnlyBehindAPassword()
    {
        ContentView view(m_store.get(), m_connection.make());
        MessageLine line(m_store.get(), &view);
        // A refusal comes back as an empty optional. The reason travels separately, through the
        // store to the message line.
        const std::optional<QString> refused =
            await(m_store->publish(m_ids, QStringLiteral("party"), QStringLiteral("Party"), false, QString(), false, QString()));
        QVERIFY(!refused);
        QVERIFY(line.showsMessage());
        QCOMPARE(line.messageLabel()->fullText(),
                 QStringLiteral("Publish failed: Photos of a protected collection can only be published with a gallery password."));

        const std::optional<QString> page =
            await(m_store->publish(m_ids, QStringLiteral("party"), QStringLiteral("Party"), false, QStringLiteral("guests"), false, QString()));
        QVERIFY(page);
        // 401 shows that the page exists and asks for credentials; a gallery that was never made
        // would not answer that way.
        QCOMPARE(m_engine->get(QStringLiteral("galleries/party/")).status, 401);
        // The publish that went through takes the refused one's message down.
        QVERIFY2(!line.showsMessage(), qPrintable(line.messageLabel()->fullText()));
    }
};

KORIMBEL_TEST_MAIN(PublishStandinTest)
#include "tst_publishstandin.moc"
