// Photos the stand-in forgets (their files went to the Trash) take their preview and every
// rendering along, found by name; the files of many photos are removed off the HTTP thread, which
// answers meanwhile, and the delete answers once they are gone.

#include "EngineHolds.h"
#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"

#include "pictures/PreviewCache.h"

#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using standin::StandinProcess;

namespace {

QList<ImageItem> photosOf(const StandinProcess &engine)
{
    return wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}, {"limit", "1000"}})).body).images;
}

QString cacheOf(const QString &package)
{
    return package + QStringLiteral("/cache");
}

// Every rendering a photo can have on disk: each width, quarter turn and develop key.
QStringList renderingsOf(const PreviewCache &cache, qint64 id)
{
    QStringList files;
    for (const QString &key : PreviewCache::developKeys()) {
        for (const int rotation : {0, 90, 180, 270}) {
            for (int width = 0; width <= PreviewCache::previewEdge; width = width == 0 ? PreviewCache::minWidth : width + 256)
                files.append(cache.thumbnailFileFor(id, width, rotation, key));
        }
    }
    return files;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

QJsonArray idsOf(const QList<ImageItem> &photos)
{
    QJsonArray ids;
    for (const ImageItem &photo : photos)
        ids.append(photo.id);
    return ids;
}

} // namespace

class StandinForgetTest : public QObject
{
    Q_OBJECT
private slots:
    // A forgotten photo's preview and renderings go, whichever width, turn and edits they were made
    // for; those of the photos left stay, also of the ids that begin with the same digits.
    void aForgottenPhotoTakesEveryRenderingAlong()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 3; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("p%1.jpg").arg(i)), 80 + i));
        const QString package = library.filePath(QStringLiteral("F.korimbel"));
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<ImageItem> all = photosOf(engine);
        QCOMPARE(all.size(), 3);
        const ImageItem gone = all.first();
        QCOMPARE(engine.get(QStringLiteral("api/images/%1/cache").arg(gone.id), standin::query({{"w", "300"}})).status, 200);

        const PreviewCache cache(cacheOf(package) + QStringLiteral("/previews"), cacheOf(package) + QStringLiteral("/thumbs"));
        const QStringList renderings = renderingsOf(cache, gone.id);
        for (const QString &file : renderings)
            QVERIFY(QFile::exists(file) || touch(file));
        // Others: the photos left, and ids that begin with the forgotten one's digits.
        QStringList others;
        for (const qint64 id : {all.at(1).id, all.at(2).id, gone.id * 10, gone.id * 10 + 1})
            others << cache.thumbnailFileFor(id, 512, 90);
        for (const QString &file : std::as_const(others))
            QVERIFY(touch(file));
        const QString preview = gone.cachePath;
        QVERIFY(QFile::exists(preview));

        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{gone.id}}}).object().value("deleted").toInteger(), 1);
        for (const QString &file : renderings)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        QVERIFY(!QFile::exists(preview));
        for (const QString &file : std::as_const(others))
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(QFile::exists(all.at(1).cachePath));
    }

    // Many photos are forgotten while the removal of their files is held: the engine answers
    // meanwhile, and the delete answers once the files are gone.
    void theEngineAnswersWhileManyPhotosAreForgotten()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        standin::writePhotos(photos.path(), 20, 100);
        const QString package = library.filePath(QStringLiteral("G.korimbel"));
        const standin::EngineHolds holds({QStringLiteral("forget-files")});
        StandinProcess engine(package, holds.environment());
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<ImageItem> all = photosOf(engine);
        QCOMPARE(all.size(), 20);

        QNetworkAccessManager network;
        QNetworkRequest request(engine.url(QStringLiteral("api/images/delete")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const std::unique_ptr<QNetworkReply> forget(
            network.post(request, QJsonDocument(QJsonObject{{"ids", idsOf(all)}}).toJson(QJsonDocument::Compact)));
        // The photos have left the catalog while their files wait.
        QVERIFY(holds.waitFor(QStringLiteral("forget-files"), 1));
        QVERIFY(photosOf(engine).isEmpty());
        QCOMPARE(engine.get(QStringLiteral("healthz")).status, 200);
        QVERIFY(!forget->isFinished());
        for (const ImageItem &photo : all)
            QVERIFY(QFile::exists(photo.cachePath));

        QVERIFY(holds.release(QStringLiteral("forget-files"), 1));
        QVERIFY(testing::eventually([&] { return forget->isFinished(); }));
        QCOMPARE(forget->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(QJsonDocument::fromJson(forget->readAll()).object().value("deleted").toInteger(), 20);
        for (const ImageItem &photo : all)
            QVERIFY2(!QFile::exists(photo.cachePath), qPrintable(photo.cachePath));
    }
};

KORIMBEL_TEST_MAIN(StandinForgetTest)
#include "tst_standinforget.moc"
