// Work that read a protected collection's photos while it was open, and writes or sends once it is
// closed, on the real stand-in engine: the collection is closed at an exact moment between the read
// and the write (a hold point of the engine, or the model's answer held back), and the lock rule
// asked as the write is made keeps everything of the collection out: opened again, the collection
// holds nothing the pass made after the close. A rendering judged clear that a lock overtook is not
// sent when the collection is closed by then (its photo answers as an id never given), and one
// whose preview was sealed while it was read answers 403.

#include "CatalogRows.h"
#include "EngineHolds.h"
#include "NeverGiven.h"
#include "PendingRequest.h"

#include "support/FakeOllama.h"
#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using standin::EngineHolds;
using standin::HttpResult;
using standin::PendingRequest;
using standin::StandinProcess;

namespace latewrites {

const QJsonObject familyPassword{{"password", "family only"}};
const QString portraitPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg");

// "Family" (protected, open or about to be) and "Other" beside it.
struct LateLibrary
{
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("Late.korimbel"));
    QString family = dir.filePath(QStringLiteral("Family"));
    QString other = dir.filePath(QStringLiteral("Other"));
    std::unique_ptr<StandinProcess> engine;
    qint64 familyId = 0;

    // Imports both folders; with `locked`, Family is protected (and open).
    bool start(const QProcessEnvironment &environment, bool locked = true)
    {
        engine = std::make_unique<StandinProcess>(library, environment);
        if (!engine->start() || standin::importFolder(*engine, family).value("state").toString() != u"done"
            || standin::importFolder(*engine, other).value("state").toString() != u"done")
            return false;
        familyId = standin::collectionIdNamed(*engine, "Family");
        return !locked || lock();
    }
    bool lock() const
    {
        return standin::jobEnd(*engine, engine->send("POST", QStringLiteral("api/collections/%1/lock").arg(familyId), familyPassword))
               == u"done";
    }
    int relock() const { return engine->request("POST", QStringLiteral("api/collections/%1/relock").arg(familyId)).status; }
    int unlock() const
    {
        return engine->send("POST", QStringLiteral("api/collections/%1/unlock").arg(familyId), familyPassword).status;
    }
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }
    QString familyPhotos() const { return QStringLiteral("(SELECT id FROM files WHERE collection_id = %1)").arg(familyId); }
    qint64 firstFamilyPhoto() const { return count(QStringLiteral("SELECT MIN(id) FROM files WHERE collection_id = %1").arg(familyId)); }
    // Renderings of the photo resting in the clear.
    QStringList thumbnailsOf(qint64 id) const
    {
        return QDir(library + QStringLiteral("/cache/thumbs")).entryList({QStringLiteral("%1_*").arg(id)}, QDir::Files);
    }
};

} // namespace latewrites

class StandinLateWritesTest : public QObject {
    Q_OBJECT
private slots:
    void aCaptionAnsweredAfterTheCloseIsNotWritten()
    {
        FakeOllama ollama;
        ollama.models = QStringList{u"m:1"_qs};
        AnswerGate model;
        ollama.captionGate = &model;
        latewrites::LateLibrary lib;
        standin::writePhotos(lib.family, 1, 10);
        standin::writePhotos(lib.other, 1, 20);
        QVERIFY(lib.start(standin::slowJobs(0, ollama.host())));
        const qint64 photo = lib.firstFamilyPhoto();

        const HttpResult started = lib.engine->send("POST", "api/describe",
                                                    {{"model", "m:1"}, {"theme", ""}, {"file_ids", QJsonArray{photo}}, {"all", true}, {"redo", true}});
        QCOMPARE(started.status, 200);
        // The picture was read and sent while the collection was open; the model answers once it is closed.
        QVERIFY(testing::eventually([&] { return model.heldCount() == 1; }));
        QCOMPARE(lib.relock(), 200);
        model.open();

        const QJsonObject job = standin::waitForJob(*lib.engine, started.object()["id"].toInteger());
        QVERIFY2(!job["result"].toString().contains(u"1 photos described"_qs), qPrintable(job["result"].toString()));
        QCOMPARE(lib.rows(QStringLiteral("SELECT description FROM files WHERE id = %1").arg(photo)), QList<QVariantList>());
        // Opened again, the photo is back as the close left it: without the caption.
        QCOMPARE(lib.unlock(), 200);
        QCOMPARE(lib.rows(QStringLiteral("SELECT description FROM files WHERE id = %1").arg(photo)),
                 (QList<QVariantList>{{QString()}}));
    }

    void aFaceScanWritesNothingOfACollectionClosedBeforeItsWrite()
    {
        if (!QFile::exists(latewrites::portraitPath))
            QSKIP("opencv-doc's portrait is not installed");
        EngineHolds holds({u"faces-save"_qs});
        latewrites::LateLibrary lib;
        QVERIFY(QDir().mkpath(lib.family));
        QVERIFY(QFile::copy(latewrites::portraitPath, lib.family + "/portrait.jpg"));
        standin::writePhotos(lib.other, 1, 20);
        QVERIFY(lib.start(holds.environment()));
        const qint64 portrait = lib.firstFamilyPhoto();

        const HttpResult started = lib.engine->send("POST", "api/faces/scan", {});
        QCOMPARE(started.status, 200);
        // Every photo read, the portrait's faces found; the collection closes before they are kept.
        QVERIFY(holds.waitFor("faces-save", 1));
        QCOMPARE(lib.relock(), 200);
        QVERIFY(holds.release("faces-save", 1));

        const QJsonObject job = standin::waitForJob(*lib.engine, started.object()["id"].toInteger());
        QCOMPARE(job["state"].toString(), u"done"_qs);
        QVERIFY2(job["result"].toString().contains(u"1 in a locked collection left out"_qs), qPrintable(job["result"].toString()));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM faces"), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM face_scanned WHERE file_id = %1").arg(portrait)), 0);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM persons"), 0);
        // Opened again it holds none of the faces found before the close; a scan now finds the
        // portrait as it would have.
        QCOMPARE(lib.unlock(), 200);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id = %1").arg(portrait)), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM face_scanned WHERE file_id = %1").arg(portrait)), 0);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM persons"), 0);
        QVERIFY(holds.release("faces-save", 2));
        QCOMPARE(standin::jobEnd(*lib.engine, lib.engine->send("POST", "api/faces/scan", {})), u"done"_qs);
        QVERIFY(lib.count(QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id = %1").arg(portrait)) > 0);
    }

    void anExportWritesNoFileOfACollectionClosedBeforeItsWrite()
    {
        EngineHolds holds({u"export-write"_qs});
        QTemporaryDir out;
        latewrites::LateLibrary lib;
        standin::writePhotos(lib.family, 1, 10);
        standin::writePhotos(lib.other, 1, 20);
        QVERIFY(lib.start(holds.environment()));
        const HttpResult started = lib.engine->send(
            "POST", "api/export",
            {{"file_ids", QJsonArray{lib.firstFamilyPhoto()}}, {"dest", out.path()}, {"format", "original"}, {"quality", 90}});
        QCOMPARE(started.status, 200);
        QVERIFY(holds.waitFor("export-write", 1));
        QCOMPARE(lib.relock(), 200);
        QVERIFY(holds.release("export-write", 1));

        const QJsonObject job = standin::waitForJob(*lib.engine, started.object()["id"].toInteger());
        QCOMPARE(job["state"].toString(), u"done"_qs);
        QVERIFY2(job["result"].toString().contains(u"1 in a locked collection left out"_qs), qPrintable(job["result"].toString()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aRenderingOvertakenByALockIsNotSentClear_data()
    {
        QTest::addColumn<QString>("point"); // where the rendering waits while the lock comes
        QTest::addColumn<bool>("relock");   // the collection is closed again before it answers
        QTest::newRow("rendered, then locked and closed") << u"render-done"_qs << true;
        QTest::newRow("its preview sealed as it is read") << u"render-read"_qs << false;
    }
    void aRenderingOvertakenByALockIsNotSentClear()
    {
        QFETCH(QString, point);
        QFETCH(bool, relock);
        EngineHolds holds({point});
        latewrites::LateLibrary lib;
        standin::writePhotos(lib.family, 1, 10);
        standin::writePhotos(lib.other, 1, 20);
        QVERIFY(lib.start(holds.environment(), false));
        const qint64 photo = lib.firstFamilyPhoto();

        QNetworkAccessManager network;
        PendingRequest rendering(network, lib.engine->url(QStringLiteral("api/images/%1/cache").arg(photo), standin::query({{"w", "256"}})));
        // Judged clear: no lock covers the photo yet.
        QVERIFY(holds.waitFor(point, 1));
        QVERIFY(lib.lock());
        if (relock)
            QCOMPARE(lib.relock(), 200);
        QVERIFY(holds.release(point, 1));

        QVERIFY(testing::eventually([&] { return rendering.answered(); }));
        const QByteArray body = rendering.body();
        QVERIFY2(!body.startsWith("\xFF\xD8"), "a rendering of the photo was sent");
        if (relock) {
            // Closed, its photo is no photo: the answer is the one an id never given gets.
            standin::NeverGiven never;
            const HttpResult twin =
                never.readBack(lib.engine->get(QStringLiteral("api/images/%1/cache").arg(never(photo)), standin::query({{"w", "256"}})));
            QCOMPARE(rendering.status(), twin.status);
            QCOMPARE(body, twin.body);
        } else {
            QCOMPARE(rendering.status(), 403);
        }
        QCOMPARE(lib.thumbnailsOf(photo), QStringList());
        // Open, the photo is rendered from its sealed preview, in memory, as usual.
        if (relock)
            QCOMPARE(lib.unlock(), 200);
        const HttpResult open = lib.engine->get(QStringLiteral("api/images/%1/cache").arg(photo), standin::query({{"w", "256"}}));
        QCOMPARE(open.status, 200);
        QVERIFY(open.body.startsWith("\xFF\xD8"));
    }
};

KORIMBEL_TEST_MAIN(StandinLateWritesTest)
#include "tst_standinlatewrites.moc"
