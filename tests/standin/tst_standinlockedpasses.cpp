// Long passes on the real stand-in engine ask the lock rule photo by photo: a protected collection,
// open when a pass starts and closed while it runs (every item of every job slowed down), has
// nothing more of it read or written by the pass from that moment (its sealed record and its
// sealed previews stay as the close left them); the pass counts its photos as left out in its
// outcome, and opening it gives back all of it.

#include "CatalogRows.h"
#include "SlowJobs.h"

#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

const QJsonObject familyPasswordBody{{"password", "family only"}};
constexpr int familyPhotos = 6;
constexpr int itemMs = 400;

// "Family" (six photos, one an exact copy of another), protected, and "Other" (two photos) beside
// it, read and scanned for duplicates by a fast engine; then a slow engine with Family open.
struct PassLibrary
{
    QTemporaryDir dir;
    QTemporaryDir exported;
    QString library = dir.filePath(QStringLiteral("Passes.korimbel"));
    QString family = dir.filePath(QStringLiteral("Family"));
    QString other = dir.filePath(QStringLiteral("Other"));
    std::unique_ptr<StandinProcess> engine;
    qint64 familyId = 0;
    QString familyIds;           // "(1, 2, ...)": its photos, as the open collection had them
    QStringList familyPreviews;  // their previews' names

    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }

    bool setUp()
    {
        for (int i = 0; i < familyPhotos - 1; ++i) {
            if (!fixtures::writePhoto(family + QStringLiteral("/f%1.jpg").arg(i), quint32(10 + i)))
                return false;
        }
        if (!QFile::copy(family + "/f0.jpg", family + "/f0-copy.jpg") || !fixtures::writePhoto(other + "/o0.jpg", 30)
            || !fixtures::writePhoto(other + "/o1.jpg", 31))
            return false;
        {
            StandinProcess fast(library, standin::slowJobs(0));
            if (!fast.start() || standin::importFolder(fast, family).value("state").toString() != u"done"
                || standin::importFolder(fast, other).value("state").toString() != u"done"
                || standin::jobEnd(fast, fast.send("POST", "api/dedup/scan", {{"collection", 0}})) != u"done")
                return false;
            familyId = standin::collectionIdNamed(fast, "Family");
            if (standin::jobEnd(fast, fast.send("POST", QStringLiteral("api/collections/%1/lock").arg(familyId), familyPasswordBody))
                != u"done")
                return false;
            if (!fast.shutdown())
                return false;
        }
        // New in its folder, for the import to come to.
        for (int i = 0; i < 2; ++i) {
            if (!fixtures::writePhoto(family + QStringLiteral("/new%1.jpg").arg(i), quint32(40 + i)))
                return false;
        }
        engine = std::make_unique<StandinProcess>(library, standin::slowJobs(itemMs));
        if (!engine->start()
            || engine->send("POST", QStringLiteral("api/collections/%1/unlock").arg(familyId), familyPasswordBody).status != 200
            || rows(QStringLiteral("SELECT COUNT(*) FROM dup_members")).value(0).value(0).toInt() < 2)
            return false;
        QStringList ids;
        for (const QVariantList &row : rows(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id = %1 ORDER BY id").arg(familyId))) {
            ids << row.value(0).toString();
            familyPreviews << row.value(1).toString();
        }
        familyIds = u'(' + ids.join(u", ") + u')';
        return ids.size() == familyPhotos;
    }

    // What the catalog and the disk hold of Family while it is closed: no row of its photos or
    // their duplicate groups, its sealed record, and its previews as they rest on disk.
    QList<QList<QVariantList>> familyState() const
    {
        QList<QList<QVariantList>> state;
        for (const QString &sql : {
                 QStringLiteral("SELECT * FROM files WHERE id IN %1 OR collection_id = %2 ORDER BY id").arg(familyIds).arg(familyId),
                 QStringLiteral("SELECT * FROM dup_members WHERE file_id IN %1 ORDER BY 1, 2").arg(familyIds),
                 QStringLiteral("SELECT collection_id, hex(data) FROM sealed_collections ORDER BY 1"),
                 QStringLiteral("SELECT * FROM sealed_identities ORDER BY 1, 2, 3"),
             })
            state << rows(sql);
        QList<QVariantList> previews;
        for (const QString &name : familyPreviews) {
            QFile preview(library + QStringLiteral("/cache/previews/") + name);
            previews << QVariantList{name, preview.open(QIODevice::ReadOnly) ? preview.readAll() : QByteArray()};
        }
        state << previews;
        return state;
    }
    // Family's previews resting in the clear.
    QStringList clearPreviews() const
    {
        QStringList clear;
        for (const QString &name : familyPreviews) {
            const QString preview = library + QStringLiteral("/cache/previews/") + name;
            if (QFileInfo::exists(preview) && !standin::restsSealed(preview))
                clear << name;
        }
        return clear;
    }
    // Family's photos written out by an export.
    QStringList exportedFamily() const
    {
        return QDir(exported.path()).entryList({QStringLiteral("f*")}, QDir::Files);
    }

    qint64 latestJob(const QString &kind) const
    {
        qint64 latest = 0;
        for (const QJsonValue &job : engine->get("api/jobs").object().value("jobs").toArray()) {
            if (job["kind"].toString() == kind)
                latest = std::max(latest, job["id"].toInteger());
        }
        return latest;
    }
};

// Starts the pass; its job's id.
using StartPass = std::function<qint64(PassLibrary &lib)>;

qint64 started(const HttpResult &answer)
{
    return answer.status == 200 ? answer.object().value("id").toInteger() : 0;
}

} // namespace

Q_DECLARE_METATYPE(StartPass)

class StandinLockedPassesTest : public QObject {
    Q_OBJECT
private slots:
    void aCollectionClosedMidPassIsLeftOut_data()
    {
        QTest::addColumn<StartPass>("start");
        // Whether the pass must have read its list of photos before the lock: one that reads it
        // later sees the collection closed from the start.
        QTest::addColumn<bool>("afterFirstPhoto");
        QTest::newRow("rating") << StartPass([](PassLibrary &lib) -> qint64 {
            QJsonObject settings = lib.engine->get("api/settings").object();
            QJsonObject checks = settings.value("checks").toObject();
            checks.insert("noise", !checks.value("noise").toBool());
            settings.insert("checks", checks);
            if (lib.engine->send("PUT", "api/settings", settings).status != 200)
                return 0;
            return lib.latestJob("rate");
        }) << false;
        QTest::newRow("duplicate scan") << StartPass([](PassLibrary &lib) {
            return started(lib.engine->send("POST", "api/dedup/scan", {{"collection", 0}}));
        }) << true;
        for (const char *format : {"original", "cache", "jpeg"}) {
            QTest::newRow(qPrintable(QStringLiteral("export, %1").arg(QLatin1String(format)))) << StartPass([format](PassLibrary &lib) {
                return started(lib.engine->send(
                    "POST", "api/export",
                    {{"collection", 0}, {"dest", lib.exported.path()}, {"format", QLatin1String(format)}, {"quality", 90}}));
            }) << false;
        }
        QTest::newRow("import") << StartPass([](PassLibrary &lib) {
            return started(lib.engine->send("POST", "api/sources", {{"path", lib.family}, {"purpose", "analyze"}}));
        }) << false;
        QTest::newRow("reindex") << StartPass([](PassLibrary &lib) {
            QJsonArray paths;
            for (int i = 0; i < familyPhotos - 1; ++i)
                paths.append(lib.family + QStringLiteral("/f%1.jpg").arg(i));
            return started(lib.engine->send("POST", "api/reindex", {{"paths", paths}}));
        }) << false;
    }
    void aCollectionClosedMidPassIsLeftOut()
    {
        QFETCH(StartPass, start);
        QFETCH(bool, afterFirstPhoto);
        PassLibrary lib;
        QVERIFY(lib.setUp());
        const qint64 job = start(lib);
        QVERIFY(job > 0);
        QDeadlineTimer deadline(testing::hangGuardMs);
        bool under = false;
        while (!under && !deadline.hasExpired()) {
            const QJsonObject state = lib.engine->get(QStringLiteral("api/jobs/%1").arg(job)).object();
            under = state["state"].toString() == u"running" && (!afterFirstPhoto || state["done"].toInteger() >= 1);
            if (!under)
                QTest::qWait(10);
        }
        QVERIFY(under);
        QCOMPARE(lib.engine->request("POST", QStringLiteral("api/collections/%1/relock").arg(lib.familyId)).status, 200);
        const QList<QList<QVariantList>> closed = lib.familyState();
        QCOMPARE(closed.at(0), QList<QVariantList>());
        QCOMPARE(closed.at(1), QList<QVariantList>());
        QCOMPARE(closed.at(2).size(), 1);
        const qsizetype exportedBefore = lib.exportedFamily().size();

        const QJsonObject ended = standin::waitForJob(*lib.engine, job);
        QVERIFY(standin::waitUntilIdle(*lib.engine));
        QCOMPARE(lib.clearPreviews(), QStringList());
        QCOMPARE(lib.familyState(), closed);
        // An export may finish the one photo it had begun when the lock came.
        QVERIFY2(lib.exportedFamily().size() <= exportedBefore + 1, qPrintable(lib.exportedFamily().join(", ")));
        QVERIFY(lib.exportedFamily().size() < familyPhotos);
        QCOMPARE(ended["state"].toString(), QStringLiteral("done"));
        // A pass asked about the closed collection's own files (a re-read of its paths) rests sealed
        // with it, its result too, until it opens.
        QString result = ended["result"].toString();

        // Opened, every photo is back with its duplicate group, its previews still sealed.
        QCOMPARE(lib.engine->send("POST", QStringLiteral("api/collections/%1/unlock").arg(lib.familyId), familyPasswordBody).status, 200);
        if (result.isEmpty())
            result = lib.engine->get(QStringLiteral("api/jobs/%1").arg(job)).object().value("result").toString();
        // A pass may read its list only once the close has begun (a slow machine): the closed photos
        // are then never in it, and none is told left out. One seen past its first photo had them.
        const bool toldLeftOut = result.contains(QStringLiteral("in a locked collection left out"))
                                 || result.contains(QStringLiteral("of a protected collection left out"));
        QVERIFY2(toldLeftOut || !afterFirstPhoto, qPrintable(result));
        QCOMPARE(lib.rows(QStringLiteral("SELECT COUNT(*) FROM files WHERE id IN %1").arg(lib.familyIds)).value(0).value(0).toInt(),
                 familyPhotos);
        QVERIFY(lib.rows(QStringLiteral("SELECT COUNT(*) FROM dup_members WHERE file_id IN %1").arg(lib.familyIds)).value(0).value(0).toInt()
                >= 2);
        QCOMPARE(lib.clearPreviews(), QStringList());
    }

    void aGalleryIsNotMadeOfACollectionClosedMeanwhile()
    {
        PassLibrary lib;
        QVERIFY(lib.setUp());
        QJsonArray photos;
        for (const QVariantList &row : lib.rows(QStringLiteral("SELECT id FROM files WHERE collection_id = %1 ORDER BY id").arg(lib.familyId)))
            photos.append(row.value(0).toLongLong());
        const QJsonObject gallery{{"file_ids", photos}, {"subdomain", "family"}, {"title", "Family"}, {"include_originals", false},
                                  {"password", "guests"}, {"watermark", false}, {"watermark_text", ""},
                                  {"server_url", lib.engine->url({}).toString()}, {"publish_token", ""}};
        const qint64 job = started(lib.engine->send("POST", "api/web-publish", gallery));
        QVERIFY(job > 0);
        QDeadlineTimer deadline(testing::hangGuardMs);
        while (standin::jobState(*lib.engine, job) != u"running" && !deadline.hasExpired())
            QTest::qWait(10);
        QCOMPARE(lib.engine->request("POST", QStringLiteral("api/collections/%1/relock").arg(lib.familyId)).status, 200);

        const QJsonObject ended = standin::waitForJob(*lib.engine, job);
        QCOMPARE(ended["state"].toString(), QStringLiteral("failed"));
        QVERIFY2(ended["error"].toString().contains(QStringLiteral("locked while the gallery was made")),
                 qPrintable(ended["error"].toString()));
        QVERIFY(!QFileInfo::exists(lib.library + QStringLiteral("/galleries/family")));
        QCOMPARE(lib.engine->request("GET", QStringLiteral("galleries/family")).status, 404);
    }
};

KORIMBEL_TEST_MAIN(StandinLockedPassesTest)
#include "tst_standinlockedpasses.moc"
