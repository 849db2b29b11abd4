// Locks begun while the collection's photos are being rendered, on the real stand-in engine: after
// a hundred rounds of locking and removing the protection under twelve rendering clients, no
// picture of a protected photo is ever found in the clear once its lock job has ended.

#include "SlowJobs.h"

#include "store/StoreFixture.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;
using testing::eventually;

namespace {

const QJsonObject password{{"password", "round pass"}};

// Clients that keep asking for renderings of the photos, each photo at each width in turn, with a
// fixed number of requests in flight. Every request has a number; the lowest unanswered one tells
// which renderings may still be under way.
class RenderClients
{
public:
    RenderClients(const StandinProcess &engine, QList<qint64> photos) : m_engine(engine), m_photos(std::move(photos)) {}

    // Qt sends at most six requests at once to one server per network manager.
    void start(int clients)
    {
        m_running = true;
        for (int i = 0; i < clients; ++i) {
            if (i % 6 == 0)
                m_networks.push_back(std::make_unique<QNetworkAccessManager>());
            send(*m_networks.back());
        }
    }
    void stop() { m_running = false; }

    qint64 issued() const { return m_next; }
    bool answeredBefore(qint64 mark) const
    {
        return std::none_of(m_pending.cbegin(), m_pending.cend(), [mark](qint64 number) { return number < mark; });
    }
    bool idle() const { return m_pending.isEmpty(); }
    // Requests that got no HTTP answer at all.
    int failures() const { return m_failures; }
    qint64 rendered() const { return m_rendered; }

private:
    void send(QNetworkAccessManager &network)
    {
        const qint64 number = m_next++;
        const qint64 photo = m_photos.at(number % m_photos.size());
        const int width = 256 * int(1 + (number / m_photos.size()) % 8);
        QNetworkRequest request(m_engine.url(QStringLiteral("api/images/%1/cache").arg(photo),
                                             standin::query({{"w", QString::number(width)}})));
        request.setTransferTimeout(testing::hangGuardMs);
        QNetworkReply *reply = network.get(request);
        m_pending.insert(number);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, number, &network] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_failures += status == 0 ? 1 : 0;
            m_rendered += status == 200 ? 1 : 0;
            m_pending.remove(number);
            reply->deleteLater();
            if (m_running)
                send(network);
        });
    }

    const StandinProcess &m_engine;
    QList<qint64> m_photos;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_networks;
    QSet<qint64> m_pending;
    qint64 m_next = 0;
    qint64 m_rendered = 0;
    int m_failures = 0;
    bool m_running = false;
};

} // namespace

class StandinLockRaceTest : public QObject {
    Q_OBJECT
private slots:
    void lockRoundsUnderRenderingLeaveNothingClear()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath("Race.korimbel");
        standin::writePhotos(dir.filePath("Family"), 6, 40);
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, dir.filePath("Family")).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        QList<qint64> photos;
        for (const QJsonValue &image : engine.get("api/images").object().value("images").toArray())
            photos.append(image["id"].toInteger());
        QCOMPARE(photos.size(), 6);
        const QString thumbs = library + QStringLiteral("/cache/thumbs");
        const auto clearPictures = [&] {
            QStringList found;
            for (const qint64 id : std::as_const(photos))
                found += QDir(thumbs).entryList({QStringLiteral("%1_*").arg(id)}, QDir::Files);
            for (const QFileInfo &preview : QDir(library + QStringLiteral("/cache/previews")).entryInfoList(QDir::Files)) {
                QFile file(preview.filePath());
                if (file.open(QIODevice::ReadOnly) && file.read(2) == "\xFF\xD8")
                    found += preview.fileName();
            }
            return found;
        };

        RenderClients clients(engine, photos);
        clients.start(12);
        const QString lock = QStringLiteral("api/collections/%1/lock").arg(family);
        for (int round = 0; round < 100; ++round) {
            const qint64 renderedBefore = clients.rendered();
            // Renderings in the clear are under way when the lock begins.
            QVERIFY(eventually([&] { return clients.rendered() > renderedBefore; }));
            QCOMPARE(standin::jobEnd(engine, engine.send("POST", lock, password)), u"done"_qs);
            // Every rendering judged before the lock began has answered by now, and none left its
            // picture in the clear.
            const qint64 mark = clients.issued();
            QVERIFY(eventually([&] { return clients.answeredBefore(mark); }));
            const QStringList clear = clearPictures();
            QVERIFY2(clear.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(clear.join(u", "))));
            QCOMPARE(standin::jobEnd(engine, engine.request("DELETE", lock, {}, QJsonDocument(password).toJson())), u"done"_qs);
        }
        clients.stop();
        QVERIFY(eventually([&] { return clients.idle(); }));
        QCOMPARE(clients.failures(), 0);
    }
};

KORIMBEL_TEST_MAIN(StandinLockRaceTest)
#include "tst_standinlockrace.moc"
