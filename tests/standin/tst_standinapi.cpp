// The stand-in engine's interface beyond the main road: every reply decodes into its
// wire model, refusals carry an error text, bad requests change nothing, and the
// organising, settings, job-queue, duplicate, export and save-as operations work.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/TestMain.h"

#include "engine/WireCoding.h"
#include "engine/models/AlbumsResponse.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/ModelsResponse.h"
#include "engine/models/NameProposalsResponse.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/PersonsResponse.h"
#include "engine/models/SmartCollection.h"
#include "engine/models/SmartCollectionsResponse.h"
#include "engine/models/UsageStats.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

struct PassesEnvelope {
    QList<InterruptedPass> passes;
    static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(PassesEnvelope, passes)}; }
};

template <class T>
std::function<void(const QByteArray &)> decodes()
{
    return [](const QByteArray &body) { (void)wire::decode<T>(body); };
}

// Reads every list the user can change, to show that a refused request changed nothing.
QByteArray snapshot(const StandinProcess &engine)
{
    QByteArray all;
    for (const char *path : {"api/images?order=name", "api/collections", "api/albums", "api/smart-collections", "api/settings",
                             "api/bookmarks?collection=0", "api/dedup/groups?offset=0&limit=500"}) {
        const QString text = QString::fromLatin1(path);
        const qsizetype q = text.indexOf(u'?');
        all += engine.get(q < 0 ? text : text.left(q), q < 0 ? QUrlQuery() : QUrlQuery(text.mid(q + 1))).body;
    }
    QJsonObject jobs = engine.get("api/jobs").object();
    all += QJsonDocument(jobs).toJson();
    return all;
}

} // namespace

class StandinApiTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<StandinProcess> m_engine;
    QList<qint64> m_ids;

    const StandinProcess &engine() const { return *m_engine; }

private slots:
    void initTestCase()
    {
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("photo_%1.jpg").arg(i)), 10 + i));
        QVERIFY(QFile::copy(m_photos.filePath("photo_0.jpg"), m_photos.filePath("photo_0 copy.jpg")));
        m_engine = std::make_unique<StandinProcess>(m_library.filePath("Shared.korimbel"));
        QVERIFY(m_engine->start());
        QCOMPARE(standin::importFolder(engine(), m_photos.path()).value("state").toString(), QStringLiteral("done"));
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine().get("api/images", standin::query({{"order", "name"}})).body).images)
            m_ids << item.id;
        QCOMPARE(m_ids.size(), 5);
    }

    void everyReplyDecodesIntoItsModel_data()
    {
        QTest::addColumn<int>("row");
        const auto rows = table();
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(std::get<0>(rows.at(i))) << i;
    }
    void everyReplyDecodesIntoItsModel()
    {
        QFETCH(int, row);
        const auto rows = table();
        const auto &[name, method, path, query, body, decode] = rows.at(row);
        const HttpResult reply = engine().request(method, path, QUrlQuery(query), body);
        QCOMPARE(reply.status, 200);
        try {
            decode(reply.body);
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("does not decode: %1\n%2").arg(QString::fromUtf8(e.what()), QString::fromUtf8(reply.body))));
        } catch (...) {
            QFAIL(qPrintable(QStringLiteral("does not decode: %1").arg(QString::fromUtf8(reply.body))));
        }
    }

    void refusalsCarryAnErrorText_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        const QString one = QString::number(m_ids.value(0));
        QTest::newRow("vision model") << QByteArray("GET") << "api/ollama/check" << "model=qwen" << QByteArray();
        QTest::newRow("lock of an unknown collection") << QByteArray("POST") << "api/collections/999/lock" << ""
                                                       << QByteArray(R"({"password":"x"})");
        QTest::newRow("lock without a password") << QByteArray("POST") << "api/collections/1/lock" << ""
                                                 << QByteArray(R"({"password":""})");
        QTest::newRow("unlock") << QByteArray("POST") << "api/collections/1/unlock" << "" << QByteArray(R"({"password":"x"})");
        QTest::newRow("face scan of no list") << QByteArray("POST") << "api/faces/scan" << "" << QByteArray(R"({"file_ids":"all"})");
        QTest::newRow("web publish") << QByteArray("POST") << "api/web-publish" << "" << QByteArray("{}");
        QTest::newRow("edits without sidecar") << QByteArray("POST") << "api/images/" + one + "/develop" << "" << QByteArray(R"({"apply":true})");
    }
    void refusalsCarryAnErrorText()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        const HttpResult reply = engine().request(method, path, QUrlQuery(query), body);
        QVERIFY2(reply.status >= 400, reply.body.constData());
        const QJsonObject object = reply.object();
        QCOMPARE(object.size(), 1);
        QVERIFY(!object.value("error").toString().isEmpty());
    }

    void badRequestsGet4xxAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headers"); // "Name: value"
        const QString one = QString::number(m_ids.value(0));
        const QString decision = "api/images/" + one + "/decision";
        auto row = [](const char *name, const char *method, const QString &path, const QString &query, const QByteArray &body,
                      int status, const QByteArrayList &headers = {}) {
            QTest::newRow(name) << QByteArray(method) << path << query << body << status << headers;
        };
        // No web page may drive the engine, and a body is JSON only.
        row("plain text body", "PUT", decision, "", R"({"decision":"keep","stars":1})", 415, {"Content-Type: text/plain"});
        row("form body", "POST", "api/collections", "", "name=X&parent_id=0", 415,
            {"Content-Type: application/x-www-form-urlencoded"});
        row("body without a type", "POST", "api/jobs/pause", "", R"({"paused":true})", 415, {"Content-Type: "});
        row("request from a web page", "GET", "api/images", "order=name", QByteArray(), 403, {"Origin: http://example.com"});
        row("write from a web page", "PUT", decision, "", R"({"decision":"keep","stars":1})", 403, {"Origin: null"});
        // What a browser marks as another site's, without an Origin: an image, a link, a script.
        row("image for another site", "GET", "api/images/" + one + "/cache", "", QByteArray(), 403,
            {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"});
        row("list for a sibling site", "GET", "api/images", "order=name", QByteArray(), 403, {"Sec-Fetch-Site: same-site"});
        row("folder walk for another site", "GET", "api/sidecars", "path=/", QByteArray(), 403, {"Sec-Fetch-Site: cross-site"});
        row("health for another site", "GET", "healthz", "", QByteArray(), 403, {"Sec-Fetch-Site: cross-site"});
        row("write for another site", "PUT", decision, "", R"({"decision":"keep","stars":1})", 403, {"Sec-Fetch-Site: cross-site"});
        row("another site's page", "GET", "api/images", "order=name", QByteArray(), 403, {"Referer: http://pages.example/trip.html"});
        row("a page on another port", "GET", "api/images", "order=name", QByteArray(), 403, {"Referer: http://127.0.0.1:1/"});
        row("an unreadable referer", "GET", "api/images", "order=name", QByteArray(), 403, {"Referer: ::"});
        row("malformed json", "PUT", decision, "", "{not json", 400);
        row("empty body", "PUT", decision, "", "", 400);
        row("body is a list", "PUT", decision, "", "[1,2]", 400);
        row("decision of wrong type", "PUT", decision, "", R"({"decision":1,"stars":2})", 400);
        row("stars as text", "PUT", decision, "", R"({"decision":"keep","stars":"5"})", 400);
        row("stars as fraction", "PUT", decision, "", R"({"decision":"keep","stars":2.5})", 400);
        row("stars out of range", "PUT", decision, "", R"({"decision":"keep","stars":9})", 400);
        row("unknown decision", "PUT", decision, "", R"({"decision":"maybe","stars":0})", 400);
        row("missing stars", "PUT", decision, "", R"({"decision":"keep"})", 400);
        row("unknown photo", "PUT", "api/images/999999/decision", "", R"({"decision":"keep","stars":1})", 404);
        row("id not a number", "PUT", "api/images/abc/decision", "", R"({"decision":"keep","stars":1})", 400);
        row("negative id", "GET", "api/images/-3", "", QByteArray(), 400);
        row("bad direction", "POST", "api/images/" + one + "/rotate", "", R"({"direction":"up"})", 400);
        row("relative source", "POST", "api/sources", "", R"({"path":"photos","purpose":"analyze"})", 400);
        row("missing source", "POST", "api/sources", "", R"({"path":"/no/such/folder","purpose":"analyze"})", 400);
        row("source is a file", "POST", "api/sources", "", QJsonDocument(QJsonObject{{"path", m_photos.filePath("photo_1.jpg")}, {"purpose", "analyze"}}).toJson(), 400);
        row("source without purpose", "POST", "api/sources", "", QJsonDocument(QJsonObject{{"path", m_photos.path()}}).toJson(), 400);
        row("source into unknown collection", "POST", "api/sources", "",
            QJsonDocument(QJsonObject{{"path", m_photos.path()}, {"purpose", "analyze"}, {"collection", 4242}, {"flatten", true}}).toJson(), 404);
        row("reindex relative", "POST", "api/reindex", "", R"({"paths":["a.jpg"]})", 400);
        row("reindex missing file", "POST", "api/reindex", "", R"({"paths":["/no/such/file.jpg"]})", 400);
        row("reindex wrong type", "POST", "api/reindex", "", R"({"paths":[1]})", 400);
        row("unknown order", "GET", "api/images", "order=random", QByteArray(), 400);
        row("limit not a number", "GET", "api/images", "order=name&limit=ten", QByteArray(), 400);
        row("negative offset", "GET", "api/images", "order=name&offset=-5", QByteArray(), 400);
        row("unknown album", "GET", "api/images", "order=name&album=777", QByteArray(), 404);
        row("unknown collection", "GET", "api/stats", "collection=777", QByteArray(), 404);
        row("delete with ids that are not numbers", "POST", "api/images/delete", "", R"({"ids":[1,"two"]})", 400);
        row("collection without name", "POST", "api/collections", "", R"({"name":"  ","parent_id":0})", 400);
        row("collection under unknown parent", "POST", "api/collections", "", R"({"name":"X","parent_id":999})", 404);
        row("rename unknown collection", "PUT", "api/collections/999", "", R"({"name":"X"})", 404);
        row("album with both keys", "POST", "api/albums/1/files", "", R"({"file_ids":[1],"collection_id":1})", 400);
        row("album files of unknown album", "POST", "api/albums/999/files", "", R"({"file_ids":[1]})", 404);
        row("smart collection rating too high", "POST", "api/smart-collections", "",
            R"({"name":"S","show":"all","min_ai":9,"min_user":0,"search":""})", 400);
        row("settings lacking a check", "PUT", "api/settings", "",
            R"({"name":"L","backup_enabled":false,"backup_dir":"","backup_interval_minutes":60,"backup_keep":7,"theme":"",)"
            R"("checks":{"sharpness":true,"exposure":true,"noise":true,"motion_blur":true,"faces":true,"aesthetic":true,"duplicates":true},)"
            R"("external_ai":{"enabled":false,"provider":"claude","model":""}})",
            400);
        row("settings of wrong type", "PUT", "api/settings", "", R"({"name":5})", 400);
        row("bookmark of unknown kind", "PUT", "api/bookmarks", "", R"({"collection":0,"kind":"other","ref":"1"})", 400);
        row("bookmark without collection", "GET", "api/bookmarks", "", QByteArray(), 400);
        row("cancel unknown job", "POST", "api/jobs/999/cancel", "", QByteArray(), 404);
        row("unknown job action", "POST", "api/jobs/1/explode", "", QByteArray(), 404);
        row("concurrency zero", "POST", "api/jobs/concurrency", "", R"({"max":0})", 400);
        row("reorder unknown job", "POST", "api/jobs/reorder", "", R"({"ids":[999]})", 404);
        row("unknown throttle level", "POST", "api/throttle", "", R"({"level":"turbo","app_active":true})", 400);
        row("export to relative folder", "POST", "api/export", "", R"({"dest":"out","format":"jpeg","quality":90})", 400);
        row("export in unknown format", "POST", "api/export", "",
            QJsonDocument(QJsonObject{{"dest", m_photos.path()}, {"format", "gif"}, {"quality", 90}}).toJson(), 400);
        row("save as relative path", "POST", "api/library/save-as", "", R"({"dest":"copy.korimbel"})", 400);
        row("save as existing path", "POST", "api/library/save-as", "", QJsonDocument(QJsonObject{{"dest", m_photos.path()}}).toJson(), 409);
        row("mark unknown duplicate", "POST", "api/dedup/mark", "", R"({"file_ids":[999],"action":"keep"})", 404);
        row("resume unknown pass", "POST", "api/pending-passes/resume", "", R"({"ids":[3]})", 404);
        row("unknown person", "PUT", "api/persons/5", "", R"({"name":"Ann"})", 404);
        row("unknown endpoint", "GET", "api/nothing-here", "", QByteArray(), 404);
        row("wrong method", "DELETE", "api/images", "", QByteArray(), 405);
    }
    void badRequestsGet4xxAndChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArrayList, headers);
        QList<QPair<QByteArray, QByteArray>> sent;
        for (const QByteArray &header : headers)
            sent.append({header.left(header.indexOf(':')), header.mid(header.indexOf(':') + 1).trimmed()});
        const QByteArray before = snapshot(engine());
        const HttpResult reply = engine().request(method, path, QUrlQuery(query), body, 30000, sent);
        QCOMPARE(reply.status, status);
        QVERIFY2(!reply.object().value("error").toString().isEmpty(), reply.body.constData());
        QCOMPARE(snapshot(engine()), before);
    }

    void organisingCollectionsAndAlbums()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 3; ++i)
            fixtures::writePhoto(photos.filePath(QStringLiteral("p%1.jpg").arg(i)), 500 + i);
        StandinProcess engine(library.filePath("O.korimbel"));
        QVERIFY(engine.start());
        const qint64 parent = engine.send("POST", "api/collections", {{"name", " Holidays "}, {"parent_id", 0}}).object().value("id").toInteger();
        const qint64 child = engine.send("POST", "api/collections", {{"name", "Beach"}, {"parent_id", parent}}).object().value("id").toInteger();
        QVERIFY(parent > 0 && child > parent);
        // Fill the child with a folder's photos directly.
        QCOMPARE(standin::importFolder(engine, photos.path(), {{"collection", child}, {"flatten", true}}).value("state").toString(), QStringLiteral("done"));
        CollectionsResponse tree = wire::decode<CollectionsResponse>(engine.get("api/collections").body);
        QCOMPARE(tree.collections.size(), 2);
        for (const PhotoCollection &c : tree.collections) {
            QCOMPARE(c.locked, std::optional<bool>(false));
            if (c.id == child)
                QCOMPARE(c.fileCount, 3);
            else
                QCOMPARE(c.name, QStringLiteral("Holidays"));
        }
        QCOMPARE(engine.send("PUT", QStringLiteral("api/collections/%1").arg(child), {{"name", "Sea"}}).status, 200);
        // A parent cannot go below its own child.
        QCOMPARE(engine.send("POST", QStringLiteral("api/collections/%1/move").arg(parent), {{"parent_id", child}}).status, 409);
        QCOMPARE(engine.send("POST", QStringLiteral("api/collections/%1/move").arg(child), {{"parent_id", 0}}).status, 200);

        // Albums: a whole collection goes in at once.
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Favourites"}, {"parent_id", 0}}).object().value("id").toInteger();
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"collection_id", child}}).object().value("added").toInt(), 3);
        const QJsonArray inAlbum = engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray();
        QCOMPARE(inAlbum.size(), 3);
        AlbumsResponse albums = wire::decode<AlbumsResponse>(engine.get("api/albums").body);
        QCOMPARE(albums.albums.size(), 1);
        QCOMPARE(albums.albums.first().fileCount, 3);

        // Smart collections and bookmarks.
        const HttpResult smart = engine.send("POST", "api/smart-collections",
                                             {{"name", "Keepers"}, {"show", "kept"}, {"min_ai", 3}, {"min_user", 0}, {"search", ""}});
        const SmartCollection saved = wire::decode<SmartCollection>(smart.body);
        QCOMPARE(saved.minAi, 3);
        QCOMPARE(saved.search, std::nullopt);
        QCOMPARE(engine.send("PUT", "api/bookmarks", {{"collection", child}, {"kind", "photo"}, {"ref", QString::number(inAlbum.at(1).toInteger())}}).status, 200);
        const Bookmarks marks = wire::decode<Bookmarks>(engine.get("api/bookmarks", standin::query({{"collection", QString::number(child)}})).body);
        QCOMPARE(marks.photo, QString::number(inAlbum.at(1).toInteger()));
        QCOMPARE(marks.group, QString());

        // Deleting the collection takes its photos out of the catalog and the album.
        QCOMPARE(engine.request("DELETE", QStringLiteral("api/collections/%1").arg(child)).status, 200);
        QCOMPARE(wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).count, 0);
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().size(), 0);
        QCOMPARE(engine.request("DELETE", QStringLiteral("api/collections/%1").arg(child)).status, 404);
        // The photos on disk are untouched.
        QVERIFY(QFileInfo::exists(photos.filePath("p0.jpg")));
    }

    void settingsKeepKeysTheyDoNotKnow()
    {
        QTemporaryDir library;
        StandinProcess engine(library.filePath("Birds.korimbel"));
        QVERIFY(engine.start());
        const EngineSettings first = wire::decode<EngineSettings>(engine.get("api/settings").body);
        QCOMPARE(first.name, QStringLiteral("Birds"));
        QCOMPARE(first.externalAi.provider, QStringLiteral("claude"));
        QJsonObject document = engine.get("api/settings").object();
        document.insert("theme", "birds in flight");
        document.insert("future_option", QJsonObject{{"level", 3}});
        QJsonObject checks = document.value("checks").toObject();
        checks.insert("sharpness", false);
        document.insert("checks", checks);
        const HttpResult saved = engine.send("PUT", "api/settings", document);
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.object().value("future_option").toObject().value("level").toInt(), 3);
        // A later write without the unknown key keeps it.
        QJsonObject again = document;
        again.remove("future_option");
        engine.send("PUT", "api/settings", again);
        const QJsonObject read = engine.get("api/settings").object();
        QCOMPARE(read.value("future_option").toObject().value("level").toInt(), 3);
        const EngineSettings decoded = wire::decode<EngineSettings>(engine.get("api/settings").body);
        QCOMPARE(decoded.theme, QStringLiteral("birds in flight"));
        QCOMPARE(decoded.checks.sharpness, false);
    }

    void jobQueueHoldsResumesReordersAndCancels()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        fixtures::writePhoto(photos.filePath("a.jpg"), 1);
        StandinProcess engine(library.filePath("J.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(engine.send("POST", "api/jobs/pause", {{"paused", true}}).status, 200);
        const Job first = wire::decode<Job>(engine.send("POST", "api/sources", {{"path", photos.path()}, {"purpose", "analyze"}}).body);
        const Job second = wire::decode<Job>(engine.send("POST", "api/dedup/scan", {{"collection", 0}}).body);
        QCOMPARE(first.state, QStringLiteral("queued"));
        QCOMPARE(engine.request("POST", QStringLiteral("api/jobs/%1/hold").arg(first.id)).status, 200);
        QCOMPARE(wire::decode<Job>(engine.get(QStringLiteral("api/jobs/%1").arg(first.id)).body).state, QStringLiteral("held"));
        QCOMPARE(engine.send("POST", "api/jobs/reorder", {{"ids", QJsonArray{second.id, first.id}}}).status, 200);
        JobsResponse queue = wire::decode<JobsResponse>(engine.get("api/jobs").body);
        QCOMPARE(queue.paused, std::optional<bool>(true));
        QCOMPARE(queue.jobs.first().id, second.id);
        QCOMPARE(engine.request("POST", QStringLiteral("api/jobs/%1/cancel").arg(second.id)).status, 200);
        QCOMPARE(wire::decode<Job>(engine.get(QStringLiteral("api/jobs/%1").arg(second.id)).body).state, QStringLiteral("cancelled"));
        QCOMPARE(engine.request("POST", QStringLiteral("api/jobs/%1/cancel").arg(second.id)).status, 409);
        QCOMPARE(engine.request("POST", QStringLiteral("api/jobs/%1/resume").arg(first.id)).status, 200);
        QCOMPARE(engine.send("POST", "api/jobs/concurrency", {{"max", 3}}).status, 200);
        QCOMPARE(engine.send("POST", "api/jobs/pause", {{"paused", false}}).status, 200);
        QCOMPARE(standin::waitForJob(engine, first.id).value("state").toString(), QStringLiteral("done"));
        queue = wire::decode<JobsResponse>(engine.get("api/jobs").body);
        QCOMPARE(queue.maxConcurrent, std::optional<qint64>(3));
        QCOMPARE(engine.request("POST", "api/jobs/clear-finished").status, 200);
        QCOMPARE(wire::decode<JobsResponse>(engine.get("api/jobs").body).jobs.size(), 0);
    }

    void exactDuplicatesAreFoundAndDismissed()
    {
        const Job scan = wire::decode<Job>(engine().send("POST", "api/dedup/scan", {{"collection", 0}}).body);
        QCOMPARE(scan.kind, QStringLiteral("dedup"));
        QCOMPARE(standin::waitForJob(engine(), scan.id).value("state").toString(), QStringLiteral("done"));
        const DupReport report = wire::decode<DupReport>(engine().get("api/dedup/report").body);
        QCOMPARE(report.exactGroups, 1);
        QCOMPARE(report.duplicateFiles, 1);
        const DupGroupsResponse groups = wire::decode<DupGroupsResponse>(
            engine().get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body);
        QCOMPARE(groups.groups.size(), 1);
        const DupGroup group = groups.groups.first();
        QCOMPARE(group.kind, QStringLiteral("exact"));
        QCOMPARE(group.members.size(), 2);
        QCOMPARE(group.members.at(0).suggested, QStringLiteral("keep"));
        QVERIFY(group.members.at(0).path.endsWith("photo_0.jpg"));
        QCOMPARE(group.members.at(1).suggested, QStringLiteral("delete"));
        QCOMPARE(engine().send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{group.members.at(1).fileId}}, {"action", "keep"}}).status, 200);
        QCOMPARE(wire::decode<DupReport>(engine().get("api/dedup/report").body).flaggedFiles, 0);
        QCOMPARE(engine().send("POST", "api/dedup/dismiss",
                               {{"group_id", group.id}, {"file_ids", QJsonArray{group.members.at(0).fileId, group.members.at(1).fileId}}})
                     .status,
                 200);
        // Declared distinct: a new scan leaves them apart.
        const Job rescan = wire::decode<Job>(engine().send("POST", "api/dedup/scan", {{"collection", 0}}).body);
        standin::waitForJob(engine(), rescan.id);
        QCOMPARE(wire::decode<DupReport>(engine().get("api/dedup/report").body).exactGroups, 0);
    }

    // A new file named twice, and once more under another spelling, in one request to read files
    // again: one photo, read once.
    void aFileNamedTwiceIsReadOnce()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath("new.jpg");
        QVERIFY(fixtures::writePhoto(path, 40));
        StandinProcess twice(library.filePath("Twice.korimbel"));
        QVERIFY(twice.start());
        const QJsonArray paths{path, path, QStringLiteral("/proc/self/root") + path};
        const Job job = wire::decode<Job>(twice.send("POST", "api/reindex", {{"paths", paths}}).body);
        const QJsonObject ended = standin::waitForJob(twice, job.id);
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(ended.value("result").toString(), QStringLiteral("1 added"));
        QCOMPARE(wire::decode<ImagesResponse>(twice.get("api/images", standin::query({{"order", "name"}})).body).images.size(), 1);
    }

    // The same photos exported twice into one folder: the second finds them there and writes
    // nothing more, over nothing.
    void exportWritesFilesWithoutOverwriting()
    {
        QTemporaryDir out;
        const QJsonObject body{{"dest", out.path()}, {"format", "jpeg"}, {"quality", 80}, {"file_ids", QJsonArray{m_ids.at(1), m_ids.at(2)}}};
        QStringList results;
        for (int round = 0; round < 2; ++round) {
            const Job job = wire::decode<Job>(engine().send("POST", "api/export", body).body);
            QCOMPARE(job.kind, QStringLiteral("export"));
            const QJsonObject ended = standin::waitForJob(engine(), job.id);
            QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
            results << ended.value("result").toString();
        }
        QCOMPARE(results.last(), QStringLiteral("2 photos exported to %1 (2 already there)").arg(out.path()));
        const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.filter(QStringLiteral(" (2)")).isEmpty(), qPrintable(files.join(u", ")));
        const BackupEstimate estimate = wire::decode<BackupEstimate>(engine().send("POST", "api/export/estimate", {{"collection", 0}}).body);
        QCOMPARE(estimate.count, m_ids.size());
        QVERIFY(estimate.originalBytes > 0 && estimate.cacheBytes > 0);
    }

    void saveAsWritesAWorkingCopy()
    {
        QTemporaryDir target;
        const QString dest = target.filePath("Copy.korimbel");
        QCOMPARE(engine().send("POST", "api/library/save-as", {{"dest", dest}}).status, 200);
        StandinProcess copy(dest);
        QVERIFY(copy.start());
        const ImagesResponse images = wire::decode<ImagesResponse>(copy.get("api/images", standin::query({{"order", "name"}})).body);
        QCOMPARE(images.count, m_ids.size());
        for (const ImageItem &item : images.images) {
            QVERIFY(item.cachePath.startsWith(dest));
            QVERIFY(QFileInfo::exists(item.cachePath));
        }
    }

    void searchMatchesEveryWord()
    {
        const ImagesResponse hits = wire::decode<ImagesResponse>(engine().get("api/search", standin::query({{"q", " photo_2 "}})).body);
        QCOMPARE(hits.images.size(), 1);
        QVERIFY(hits.images.first().path.endsWith("photo_2.jpg"));
        QCOMPARE(wire::decode<ImagesResponse>(engine().get("api/search", standin::query({{"q", "photo copy"}})).body).images.size(), 1);
        // Wildcards are plain characters.
        QCOMPARE(wire::decode<ImagesResponse>(engine().get("api/search", standin::query({{"q", "%"}})).body).images.size(), 0);
        QCOMPARE(wire::decode<ImagesResponse>(engine().get("api/search", standin::query({{"q", ""}})).body).images.size(), 0);
    }

private:
    QList<std::tuple<const char *, QByteArray, QString, QString, QByteArray, std::function<void(const QByteArray &)>>> table() const
    {
        const QString one = QString::number(m_ids.value(0));
        return {
            {"images", "GET", "api/images", "order=name&limit=2", {}, decodes<ImagesResponse>()},
            {"image", "GET", "api/images/" + one, "", {}, decodes<ImageItem>()},
            {"stats", "GET", "api/stats", "", {}, decodes<CollectionStats>()},
            {"stats of collection 0", "GET", "api/stats", "collection=0", {}, decodes<CollectionStats>()},
            {"search", "GET", "api/search", "q=photo", {}, decodes<ImagesResponse>()},
            {"lightroom", "GET", "api/images/" + one + "/lightroom", "", {}, decodes<LightroomInfo>()},
            {"people of a photo", "GET", "api/images/" + one + "/people", "", {}, decodes<PersonsResponse>()},
            {"decision", "PUT", "api/images/" + one + "/decision", "", R"({"decision":"","stars":0})", decodes<ImageItem>()},
            {"rotate", "POST", "api/images/" + one + "/rotate", "", R"({"direction":"cw"})", decodes<ImageItem>()},
            {"rotate back", "POST", "api/images/" + one + "/rotate", "", R"({"direction":"ccw"})", decodes<ImageItem>()},
            {"develop off", "POST", "api/images/" + one + "/develop", "", R"({"apply":false})", decodes<ImageItem>()},
            {"learn", "POST", "api/learn", "", {}, decodes<LearnSummary>()},
            {"collections", "GET", "api/collections", "", {}, decodes<CollectionsResponse>()},
            {"smart collections", "GET", "api/smart-collections", "", {}, decodes<SmartCollectionsResponse>()},
            {"albums", "GET", "api/albums", "", {}, decodes<AlbumsResponse>()},
            {"bookmarks", "GET", "api/bookmarks", "collection=0", {}, decodes<Bookmarks>()},
            {"persons", "GET", "api/persons", "collection=0", {}, decodes<PersonsResponse>()},
            {"proposals", "GET", "api/persons/proposals", "", {}, decodes<NameProposalsResponse>()},
            {"faces status", "GET", "api/faces/status", "", {}, decodes<FacesStatus>()},
            {"dedup report", "GET", "api/dedup/report", "", {}, decodes<DupReport>()},
            {"dedup groups", "GET", "api/dedup/groups", "offset=0&limit=500", {}, decodes<DupGroupsResponse>()},
            {"jobs", "GET", "api/jobs", "", {}, decodes<JobsResponse>()},
            {"pending passes", "GET", "api/pending-passes", "", {}, decodes<PassesEnvelope>()},
            {"ollama", "GET", "api/ollama", "", {}, decodes<OllamaStatus>()},
            {"ollama start", "POST", "api/ollama/start", "", {}, decodes<OllamaStatus>()},
            {"models", "GET", "api/models", "", {}, decodes<ModelsResponse>()},
            {"estimate", "POST", "api/export/estimate", "", "{}", decodes<BackupEstimate>()},
            {"settings", "GET", "api/settings", "", {}, decodes<EngineSettings>()},
            {"usage", "GET", "api/usage", "", {}, decodes<UsageStats>()},
            {"compute", "GET", "api/compute", "", {}, decodes<ComputeProfile>()},
            {"throttle", "POST", "api/throttle", "", R"({"level":"high","app_active":true})", [](const QByteArray &) {}},
            {"relock", "POST", "api/collections/1/relock", "", {}, [](const QByteArray &) {}},
        };
    }
};

KORIMBEL_TEST_MAIN(StandinApiTest)
#include "tst_standinapi.moc"
