// Bad input is bounded on the real stand-in engine: request bodies past 32 MiB and names past 1,024
// characters are refused without touching the catalog, and long id lists delete or add only what
// is really there, in one statement.

#include "SlowJobs.h"

#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

qint64 catalogBytes(const QString &library)
{
    qint64 bytes = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal")})
        bytes += QFileInfo(library + QStringLiteral("/catalog.sqlite") + suffix).size();
    return bytes;
}

QByteArray albumBody(const QString &name)
{
    return QJsonDocument(QJsonObject{{"name", name}, {"parent_id", 0}}).toJson(QJsonDocument::Compact);
}

int albumCount(const StandinProcess &engine)
{
    return int(engine.get("api/albums").object().value("albums").toArray().size());
}

} // namespace

class StandinBoundsTest : public QObject {
    Q_OBJECT
private slots:
    void hugeBodiesAndNamesAreRefused()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath("L.korimbel");
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 before = catalogBytes(library);

        // 100 million characters: past the body limit, answered before it is read whole.
        const HttpResult huge = engine.request("POST", "api/albums", {}, albumBody(QString(100'000'000, u'x')), 120000);
        QVERIFY2(huge.status == 413 || huge.status == 400, qPrintable(QString::number(huge.status)));
        QCOMPARE(huge.object().value("error").toString(), u"the request is larger than 32 MiB"_qs);
        // The engine still answers on new connections, and nothing was stored.
        QCOMPARE(albumCount(engine), 0);
        QVERIFY(catalogBytes(library) - before < 64 * 1024);

        // Within the body limit a name is still held to 1,024 characters.
        const HttpResult tooLong = engine.request("POST", "api/albums", {}, albumBody(QString(1025, u'n')));
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.object().value("error").toString(), u"\"name\" may hold at most 1024 characters"_qs);
        QCOMPARE(engine.request("POST", "api/collections", {}, albumBody(QString(2'000'000, u'n'))).status, 400);
        QCOMPARE(engine.request("POST", "api/smart-collections", {},
                                QJsonDocument(QJsonObject{{"name", QString(1025, u'n')}, {"show", ""}, {"min_ai", 0}, {"min_user", 0},
                                                          {"search", ""}})
                                    .toJson())
                     .status,
                 400);
        QCOMPARE(albumCount(engine), 0);
        // 1,024 characters, each two UTF-16 units, are a name.
        QString emoji;
        for (int i = 0; i < 1024; ++i)
            emoji += QString::fromUcs4(U"\U0001F600", 1);
        QCOMPARE(engine.request("POST", "api/albums", {}, albumBody(emoji)).status, 200);
        QCOMPARE(albumCount(engine), 1);
        QJsonObject settings = engine.get("api/settings").object();
        settings.insert("name", QString(1025, u'n'));
        QCOMPARE(engine.send("PUT", "api/settings", settings).status, 400);
    }

    void idListsCountWhatIsThere()
    {
        QTemporaryDir dir;
        QTemporaryDir photos;
        standin::writePhotos(photos.path(), 3, 90);
        StandinProcess engine(dir.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), u"done"_qs);
        QList<qint64> known;
        for (const QJsonValue &image : engine.get("api/images").object().value("images").toArray())
            known << image["id"].toInteger();
        QCOMPARE(known.size(), 3);

        // A million ids the catalog never had: nothing was deleted, and the answer says so. (Its
        // speed is bench_standin's to show.)
        QJsonArray unknown;
        for (qint64 id = 0; id < 1'000'000; ++id)
            unknown.append(10'000'000 + id);
        const HttpResult none = engine.request("POST", "api/images/delete", {}, QJsonDocument(QJsonObject{{"ids", unknown}}).toJson(), 120000);
        QCOMPARE(none.status, 200);
        QCOMPARE(none.object(), (QJsonObject{{"deleted", 0}}));

        const qint64 album = engine.send("POST", "api/albums", {{"name", "A"}, {"parent_id", 0}}).object().value("id").toInteger();
        const HttpResult missing = engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album),
                                               {{"file_ids", QJsonArray{known.at(0), 10'000'001, known.at(1)}}});
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.object().value("error").toString(), u"no photo with id 10000001"_qs);
        QVERIFY(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().isEmpty());
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album),
                             {{"file_ids", QJsonArray{known.at(2), known.at(0), known.at(2)}}})
                     .object(),
                 (QJsonObject{{"added", 2}}));
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray(),
                 (QJsonArray{known.at(2), known.at(0)}));

        const HttpResult some =
            engine.send("POST", "api/images/delete", {{"ids", QJsonArray{known.at(0), 10'000'001, known.at(1), known.at(0)}}});
        QCOMPARE(some.object(), (QJsonObject{{"deleted", 2}}));
        QCOMPARE(engine.get("api/images").object().value("count").toInteger(), 1);
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray(),
                 (QJsonArray{known.at(2)}));
    }
};

KORIMBEL_TEST_MAIN(StandinBoundsTest)
#include "tst_standinbounds.moc"
