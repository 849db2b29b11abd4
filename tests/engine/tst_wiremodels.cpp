// The engine's wire models: strict decoding of each reply type, the settings document that travels
// both ways, equality and identity, and the display helpers.

#include "engine/models/AlbumsResponse.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DateFormatters.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FaceScanPayload.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/ModelsResponse.h"
#include "engine/models/NameProposalsResponse.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/PersonsResponse.h"
#include "engine/models/SmartCollectionsResponse.h"
#include "engine/models/SuggestionsResponse.h"
#include "engine/models/UsageStats.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// JSON written with single quotes, to keep the fixtures readable.
QJsonObject object(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text).replace('\'', '"'));
    Q_ASSERT(document.isObject());
    return document.object();
}

QJsonObject imageObject()
{
    return object("{'id': 12, 'path': '/photos/a.jpg', 'collection_id': 3, 'cache_path': 'c/12.jpg',"
                  " 'width': 6000, 'height': 4000, 'user_rotation': 90, 'edits_applied': true, 'cache_version': 2,"
                  " 'phash': 'f0e1d2c3b4a59687', 'vlm_rating': 3.5, 'vlm_reason': 'nice light',"
                  " 'vlm_flags': 'motion_blur', 'sharpness': 0.8, 'exposure': 0.5, 'noise': 0.1,"
                  " 'motion_blur': 0.2, 'aesthetic': 0.7, 'cluster_id': 'c9', 'rank_in_cluster': 1,"
                  " 'cluster_size': 4, 'representative': false, 'stars': 4, 'soft_score': 0.66,"
                  " 'hard_reject': false, 'reasons': 'sharp', 'user_decision': 'keep', 'user_stars': 5,"
                  " 'make': 'Canon', 'model': 'EOS R5', 'datetime_original': '2024-05-17T14:03:22Z',"
                  " 'iso': 200, 'fnumber': 2.8, 'exposure_time': 0.004, 'focal_length': 35,"
                  " 'latitude': 48.1, 'longitude': 11.5, 'source_ref': 'applephotos:ABC/L0/001'}");
}

QJsonObject personObject()
{
    return object("{'id': 5, 'name': 'Ana', 'kind': 'human', 'count': 12, 'cover_face_id': 40,"
                  " 'cover_file_id': 12, 'cover_bbox': [0.1, 0.2, 0.3, 0.4], 'distance': 0.25}");
}

QJsonObject memberObject()
{
    return object("{'file_id': 12, 'path': '/p/a.jpg', 'collection_id': 3, 'cache_path': 'c/12.jpg',"
                  " 'width': 10, 'height': 20, 'size': 9007199254740993, 'mod_time': 1700000000000000000,"
                  " 'capture_at': 1700000000, 'suggested': 'keep', 'action': 'keep', 'reason': 'largest',"
                  " 'source_ref': 'applephotos:X'}");
}

QJsonObject jobObject()
{
    return object("{'id': 1, 'kind': 'pull', 'label': 'Import', 'state': 'running', 'done': 3,"
                  " 'total': 10, 'eta_seconds': 12.5, 'error': null}");
}

QJsonObject settingsObject()
{
    return object("{'name': 'Holiday', 'backup_enabled': true, 'backup_dir': '/backups',"
                  " 'backup_interval_minutes': 30, 'backup_keep': 5, 'theme': 'birds',"
                  " 'checks': {'sharpness': true, 'exposure': false, 'noise': true, 'motion_blur': true,"
                  "            'faces': true, 'aesthetic': false, 'semantic': true, 'duplicates': true},"
                  " 'external_ai': {'enabled': false, 'provider': 'claude', 'model': ''}}");
}

QJsonObject with(QJsonObject base, const QString &key, const QJsonValue &value)
{
    base.insert(key, value);
    return base;
}

QJsonObject without(QJsonObject base, const QString &key)
{
    base.remove(key);
    return base;
}

QJsonObject listOf(const QString &key, const QJsonArray &items)
{
    return QJsonObject{{key, items}};
}

template <class T>
void decodeAs(const QByteArray &body)
{
    (void)wire::decode<T>(body);
}

using Decoder = void (*)(const QByteArray &);

const QHash<QString, Decoder> &decoders()
{
    static const QHash<QString, Decoder> table{
        {QStringLiteral("ImageItem"), &decodeAs<ImageItem>},
        {QStringLiteral("ImagesResponse"), &decodeAs<ImagesResponse>},
        {QStringLiteral("LearnSummary"), &decodeAs<LearnSummary>},
        {QStringLiteral("CollectionStats"), &decodeAs<CollectionStats>},
        {QStringLiteral("CollectionsResponse"), &decodeAs<CollectionsResponse>},
        {QStringLiteral("SmartCollectionsResponse"), &decodeAs<SmartCollectionsResponse>},
        {QStringLiteral("AlbumsResponse"), &decodeAs<AlbumsResponse>},
        {QStringLiteral("Bookmarks"), &decodeAs<Bookmarks>},
        {QStringLiteral("LightroomInfo"), &decodeAs<LightroomInfo>},
        {QStringLiteral("BackupEstimate"), &decodeAs<BackupEstimate>},
        {QStringLiteral("UsageStats"), &decodeAs<UsageStats>},
        {QStringLiteral("PersonsResponse"), &decodeAs<PersonsResponse>},
        {QStringLiteral("SuggestionsResponse"), &decodeAs<SuggestionsResponse>},
        {QStringLiteral("NameProposalsResponse"), &decodeAs<NameProposalsResponse>},
        {QStringLiteral("FacesStatus"), &decodeAs<FacesStatus>},
        {QStringLiteral("DupReport"), &decodeAs<DupReport>},
        {QStringLiteral("DupGroupsResponse"), &decodeAs<DupGroupsResponse>},
        {QStringLiteral("JobsResponse"), &decodeAs<JobsResponse>},
        {QStringLiteral("InterruptedPass"), &decodeAs<InterruptedPass>},
        {QStringLiteral("EngineSettings"), &decodeAs<EngineSettings>},
        {QStringLiteral("ComputeProfile"), &decodeAs<ComputeProfile>},
        {QStringLiteral("OllamaStatus"), &decodeAs<OllamaStatus>},
        {QStringLiteral("ModelsResponse"), &decodeAs<ModelsResponse>},
    };
    return table;
}

ImageItem image()
{
    return wire::decode<ImageItem>(QJsonValue(imageObject()));
}

ImageItem exifImage(const QString &make, const QString &model, qint64 iso, double fnumber, double exposureTime,
                    double focalLength, const QString &datetimeOriginal)
{
    ImageItem item = image();
    item.make = make;
    item.model = model;
    item.iso = iso;
    item.fnumber = fnumber;
    item.exposureTime = exposureTime;
    item.focalLength = focalLength;
    item.datetimeOriginal = datetimeOriginal;
    return item;
}

QStringList rowTexts(const QList<std::pair<QString, QString>> &rows)
{
    QStringList out;
    for (const auto &[label, value] : rows)
        out.append(label + u'=' + value);
    return out;
}

DupMember datedMember(std::optional<qint64> captureAt, std::optional<qint64> modTime)
{
    DupMember member = wire::decode<DupMember>(QJsonValue(memberObject()));
    member.captureAt = captureAt;
    member.modTime = modTime;
    return member;
}

} // namespace

class WireModelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The locale formatters take the locale and zone current at their first use.
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ok");

        const QJsonObject image = imageObject();
        QTest::newRow("photo") << "ImageItem" << image << true;
        QTest::newRow("photo, unknown key") << "ImageItem" << with(image, "lens", "50mm") << true;
        QTest::newRow("photo, position null") << "ImageItem"
                                              << with(with(image, "latitude", QJsonValue::Null), "longitude", QJsonValue::Null)
                                              << true;
        QTest::newRow("photo, position absent") << "ImageItem" << without(without(image, "latitude"), "longitude") << true;
        QTest::newRow("photo, every optional absent")
            << "ImageItem"
            << without(without(without(without(without(without(without(image, "edits_applied"), "cache_version"),
                                                                 "vlm_reason"), "vlm_flags"), "latitude"), "longitude"),
                       "source_ref")
            << true;
        QTest::newRow("photo without phash") << "ImageItem" << without(image, "phash") << false;
        QTest::newRow("photo, phash null") << "ImageItem" << with(image, "phash", QJsonValue::Null) << false;
        QTest::newRow("photo, empty phash") << "ImageItem" << with(image, "phash", "") << true;
        QTest::newRow("photo, id as text") << "ImageItem" << with(image, "id", "12") << false;
        QTest::newRow("photo, width with a fraction") << "ImageItem" << with(image, "width", 1.5) << false;
        QTest::newRow("photo, stars as boolean") << "ImageItem" << with(image, "stars", true) << false;
        QTest::newRow("photo, rating as text") << "ImageItem" << with(image, "vlm_rating", "3.5") << false;
        QTest::newRow("photo, optional of the wrong type") << "ImageItem" << with(image, "latitude", "48.1") << false;
        QTest::newRow("photo, decision null") << "ImageItem" << with(image, "user_decision", QJsonValue::Null) << false;
        QTest::newRow("photo, key in field-name form") << "ImageItem"
                                                       << with(without(image, "collection_id"), "collectionId", 3) << true;

        const QJsonObject page{{"count", 2}, {"images", QJsonArray{image, image}}};
        QTest::newRow("page") << "ImagesResponse" << page << true;
        QTest::newRow("page, one photo without phash")
            << "ImagesResponse" << with(page, "images", QJsonArray{image, without(image, "phash")}) << false;
        QTest::newRow("page, a null photo") << "ImagesResponse" << with(page, "images", QJsonArray{image, QJsonValue::Null}) << false;
        QTest::newRow("page, photos as an object") << "ImagesResponse" << with(page, "images", image) << false;
        QTest::newRow("page without count") << "ImagesResponse" << without(page, "count") << false;

        QTest::newRow("learn summary") << "LearnSummary"
                                       << object("{'samples': 10, 'keepers': 6, 'deletes': 4, 'old_floor': 0.3,"
                                                 " 'new_floor': 0.35, 'survivors': 80, 'learned': true}")
                                       << true;
        QTest::newRow("stats without ai_rejects")
            << "CollectionStats" << object("{'total': 5, 'survivors': 4, 'kept': 1, 'rejects': 1}") << false;

        const QJsonObject collection = object("{'id': 1, 'parent_id': 0, 'source_id': 2, 'name': 'Trip',"
                                              " 'dir_path': '/t', 'file_count': 9}");
        QTest::newRow("collection without locked") << "CollectionsResponse" << listOf("collections", {collection}) << true;
        QTest::newRow("collection, locked text")
            << "CollectionsResponse" << listOf("collections", {with(collection, "locked", "yes")}) << false;
        QTest::newRow("smart collection, search null")
            << "SmartCollectionsResponse"
            << listOf("smart_collections", {object("{'id': 1, 'name': 'Best', 'show': 'kept', 'min_ai': 4,"
                                                   " 'min_user': 0, 'search': null}")})
            << true;
        QTest::newRow("album without file_count")
            << "AlbumsResponse" << listOf("albums", {object("{'id': 1, 'parent_id': 0, 'name': 'A'}")}) << false;
        QTest::newRow("bookmarks, empty texts") << "Bookmarks" << object("{'group': '', 'photo': ''}") << true;
        QTest::newRow("bookmarks, photo as number") << "Bookmarks" << object("{'group': '', 'photo': 12}") << false;

        QTest::newRow("sidecar, nothing but present") << "LightroomInfo" << object("{'present': false}") << true;
        QTest::newRow("sidecar, adjustments null") << "LightroomInfo" << object("{'present': true, 'adjustments': null}")
                                                   << true;
        QTest::newRow("sidecar, adjustment without value")
            << "LightroomInfo" << object("{'present': true, 'adjustments': [{'label': 'Exposure', 'value': '+0.3'},"
                                         " {'label': 'Contrast'}]}")
            << false;
        QTest::newRow("estimate") << "BackupEstimate"
                                  << object("{'count': 3, 'original_bytes': 9007199254740993, 'cache_bytes': 0,"
                                            " 'cloud_count': 1}")
                                  << true;
        QTest::newRow("usage without the index")
            << "UsageStats" << object("{'db_bytes': 1, 'cache_bytes': 2, 'originals_bytes': 3, 'originals_count': 4}") << true;

        const QJsonObject person = personObject();
        QTest::newRow("person") << "PersonsResponse" << listOf("persons", {person}) << true;
        QTest::newRow("person without distance") << "PersonsResponse" << listOf("persons", {without(person, "distance")})
                                                 << true;
        QTest::newRow("person, distance null")
            << "SuggestionsResponse" << listOf("suggestions", {with(person, "distance", QJsonValue::Null)}) << true;
        QTest::newRow("person, box of three numbers")
            << "PersonsResponse" << listOf("persons", {with(person, "cover_bbox", QJsonArray{0.1, 0.2, 0.3})}) << true;
        QTest::newRow("person, box with a text")
            << "PersonsResponse" << listOf("persons", {with(person, "cover_bbox", QJsonArray{0.1, "0.2", 0.3, 0.4})}) << false;
        const QJsonObject proposal{{"person", person}, {"named_id", 9}, {"name", "Ana"}, {"distance", 0.31}};
        QTest::newRow("name proposal") << "NameProposalsResponse" << listOf("proposals", {proposal}) << true;
        QTest::newRow("name proposal, its person without kind")
            << "NameProposalsResponse" << listOf("proposals", {with(proposal, "person", without(person, "kind"))}) << false;
        QTest::newRow("faces status without engine_recognition")
            << "FacesStatus" << object("{'faces': 0, 'scanned': false}") << false;

        QTest::newRow("duplicate report")
            << "DupReport"
            << object("{'exact_groups': 1, 'optical_groups': 2, 'duplicate_files': 3, 'reclaimable_bytes': 4,"
                      " 'flagged_files': 5, 'flagged_bytes': 6}")
            << true;
        const QJsonObject member = memberObject();
        const QJsonObject group{{"id", 1}, {"kind", "exact"}, {"via_cache", false}, {"members", QJsonArray{member, member}}};
        QTest::newRow("duplicate groups") << "DupGroupsResponse" << listOf("groups", {group}) << true;
        QTest::newRow("copy without optionals")
            << "DupGroupsResponse"
            << listOf("groups", {with(group, "members",
                                      QJsonArray{without(without(without(member, "collection_id"), "mod_time"), "capture_at")})})
            << true;
        QTest::newRow("one copy without suggested")
            << "DupGroupsResponse" << listOf("groups", {with(group, "members", QJsonArray{member, without(member, "suggested")})})
            << false;

        const QJsonObject job = jobObject();
        QTest::newRow("jobs without paused and max_concurrent") << "JobsResponse" << listOf("jobs", {job}) << true;
        QTest::newRow("jobs, one without eta_seconds")
            << "JobsResponse" << listOf("jobs", {job, without(job, "eta_seconds")}) << false;
        QTest::newRow("jobs, paused as number") << "JobsResponse" << with(listOf("jobs", {}), "paused", 1) << false;
        QTest::newRow("interrupted pass") << "InterruptedPass" << object("{'id': 3, 'kind': 'faces', 'label': 'Faces'}")
                                          << true;

        const QJsonObject settings = settingsObject();
        QTest::newRow("settings") << "EngineSettings" << settings << true;
        QTest::newRow("settings, checks without semantic")
            << "EngineSettings" << with(settings, "checks", without(settings["checks"].toObject(), "semantic")) << false;
        QTest::newRow("settings without external_ai") << "EngineSettings" << without(settings, "external_ai") << false;
        QTest::newRow("settings, interval as text") << "EngineSettings" << with(settings, "backup_interval_minutes", "30")
                                                    << false;
        QTest::newRow("compute profile")
            << "ComputeProfile"
            << object("{'os': 'linux', 'arch': 'amd64', 'cpus': 8, 'cpu_brand': '', 'memory_gb': 15.5,"
                      " 'accelerator': 'cpu', 'gpu_name': ''}")
            << true;
        QTest::newRow("ollama without cpu") << "OllamaStatus" << object("{'installed': true, 'running': true}") << true;
        QTest::newRow("ollama, cpu null") << "OllamaStatus" << object("{'installed': true, 'running': true, 'cpu': null}")
                                          << true;
        QTest::newRow("ollama without running") << "OllamaStatus" << object("{'installed': true}") << false;
        QTest::newRow("models, size beyond 2^53")
            << "ModelsResponse" << listOf("models", {object("{'name': 'qwen2.5vl:7b', 'size': 9007199254740993}")}) << true;
        QTest::newRow("models, size with a fraction")
            << "ModelsResponse" << listOf("models", {object("{'name': 'm', 'size': 1.5}")}) << false;
    }
    void decodingIsStrict()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, json);
        QFETCH(bool, ok);
        const Decoder decode = decoders().value(type);
        QVERIFY2(decode, qPrintable(type));
        const QByteArray body = QJsonDocument(json).toJson(QJsonDocument::Compact);
        try {
            decode(body);
            QVERIFY2(ok, "decoded a reply that breaks the rules");
        } catch (const DecodeError &e) {
            QVERIFY2(!ok, qPrintable(e.description()));
            QVERIFY(!e.description().isEmpty());
        }
    }

    void photoFieldsComeFromTheirKeys()
    {
        const ImageItem item = image();
        QCOMPARE(item.id, 12);
        QCOMPARE(item.collectionId, 3);
        QCOMPARE(item.cachePath, QStringLiteral("c/12.jpg"));
        QCOMPARE(item.userRotation, 90);
        QCOMPARE(item.editsApplied, std::optional<bool>(true));
        QCOMPARE(item.cacheVersion, std::optional<qint64>(2));
        QCOMPARE(item.motionBlur, 0.2);
        QCOMPARE(item.datetimeOriginal, QStringLiteral("2024-05-17T14:03:22Z"));
        QCOMPARE(item.focalLength, 35.0);
        QCOMPARE(item.sourceRef, std::optional<QString>(QStringLiteral("applephotos:ABC/L0/001")));

        const ImageItem bare = wire::decode<ImageItem>(QJsonValue(with(without(imageObject(), "longitude"), "latitude", QJsonValue::Null)));
        QVERIFY(!bare.latitude);
        QVERIFY(!bare.longitude);

        const DupMember member = wire::decode<DupMember>(QJsonValue(memberObject()));
        QCOMPARE(member.size, Q_INT64_C(9007199254740993));
        QCOMPARE(member.modTime, std::optional<qint64>(Q_INT64_C(1700000000000000000)));
    }

    void equalityAndHashing()
    {
        const ImageItem a = image();
        ImageItem b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));

        b.reasons = QStringLiteral("Cafe\u0301");
        ImageItem c = a;
        c.reasons = QStringLiteral("Caf\u00e9");
        QCOMPARE(b, c);
        QCOMPARE(qHash(b, 3), qHash(c, 3));

        b = a;
        b.vlmRating = -0.0;
        c = a;
        c.vlmRating = 0.0;
        QCOMPARE(b, c);
        QCOMPARE(qHash(b), qHash(c));

        b.vlmRating = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!(b == b));

        b = a;
        b.latitude = std::nullopt;
        QVERIFY(!(a == b));

        Person p = wire::decode<Person>(QJsonValue(personObject()));
        Person q = p;
        q.coverBbox.removeLast();
        QVERIFY(!(p == q));
        q = p;
        q.distance = -0.0;
        p.distance = 0.0;
        QCOMPARE(p, q);
        QCOMPARE(qHash(p), qHash(q));
    }

    void groupsWithReorderedMembersDiffer()
    {
        DupMember first = wire::decode<DupMember>(QJsonValue(memberObject()));
        DupMember second = first;
        second.fileId = 13;
        const DupGroup group{.id = 1, .kind = QStringLiteral("exact"), .viaCache = false, .members = {first, second}};
        DupGroup reordered = group;
        reordered.members = {second, first};
        QVERIFY(!(group == reordered));
        QCOMPARE(group, DupGroup(group));
        QCOMPARE(qHash(group), qHash(DupGroup(group)));
    }

    void identities()
    {
        const Person person = wire::decode<Person>(QJsonValue(personObject()));
        const NameProposal one{.person = person, .namedId = 9, .name = QStringLiteral("Ana"), .distance = 0.2};
        const NameProposal other{.person = person, .namedId = 10, .name = QStringLiteral("Eva"), .distance = 0.4};
        QCOMPARE(one.id(), person.id);
        QCOMPARE(one.id(), other.id());
        QCOMPARE(wire::decode<DupMember>(QJsonValue(memberObject())).id(), 12);
        QCOMPARE(LightroomAdjustment({QStringLiteral("Exposure"), QStringLiteral("+0.3")}).id(), QStringLiteral("Exposure"));
        QCOMPARE(OllamaModel({QStringLiteral("llava:7b"), 1}).id(), QStringLiteral("llava:7b"));
    }

    void settingsCompareEveryField()
    {
        const EngineSettings settings = wire::decode<EngineSettings>(QJsonValue(settingsObject()));
        EngineSettings changed = settings;
        QCOMPARE(changed, settings);
        changed.checks.noise = false;
        QVERIFY(!(changed == settings));
        changed = settings;
        changed.externalAi.model = QStringLiteral("x");
        QVERIFY(!(changed == settings));
        // A document whose only change is a key this program does not know is a new document.
        changed = settings;
        changed.unknownKeys.insert(QStringLiteral("gpu_slots"), 2);
        QVERIFY(!(changed == settings));
    }

    void settingsRoundTripWithUnknownKeys()
    {
        QJsonObject document = settingsObject();
        document.insert(QStringLiteral("gpu_slots"), 2);
        document.insert(QStringLiteral("_internal_"), QJsonObject{{QStringLiteral("a_b"), QJsonArray{1, 2}}});
        document.insert(QStringLiteral("huge_id"), QJsonValue(Q_INT64_C(9007199254740993)));
        QJsonObject checks = document[QStringLiteral("checks")].toObject();
        checks.insert(QStringLiteral("horizon"), true);
        document.insert(QStringLiteral("checks"), checks);
        QJsonObject external = document[QStringLiteral("external_ai")].toObject();
        external.insert(QStringLiteral("endpoint"), QStringLiteral("https://example.invalid/v1"));
        document.insert(QStringLiteral("external_ai"), external);

        const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Compact);
        EngineSettings settings = wire::decode<EngineSettings>(body);
        QCOMPARE(settings.name, QStringLiteral("Holiday"));
        QCOMPARE(settings.backupIntervalMinutes, 30);
        QCOMPARE(settings.checks.exposure, false);
        QCOMPARE(settings.unknownKeys.size(), 3);

        const QByteArray written = wire::encode(settings);
        QCOMPARE(QJsonDocument::fromJson(written).object(), document);
        QVERIFY(written.contains("9007199254740993"));

        // A change the program makes is written beside the keys it keeps.
        settings.theme = QStringLiteral("weddings");
        settings.checks.semantic = false;
        const QJsonObject rewritten = wire::encodeObject(settings);
        QCOMPARE(rewritten[QStringLiteral("theme")].toString(), QStringLiteral("weddings"));
        QCOMPARE(rewritten[QStringLiteral("checks")][QStringLiteral("semantic")].toBool(), false);
        QCOMPARE(rewritten[QStringLiteral("checks")][QStringLiteral("horizon")].toBool(), true);
        QCOMPARE(rewritten[QStringLiteral("gpu_slots")].toInt(), 2);
    }

    void placeholderSettings()
    {
        const QJsonObject written = wire::encodeObject(EngineSettings::placeholder());
        QCOMPARE(written,
                 object("{'name': '', 'backup_enabled': false, 'backup_dir': '', 'backup_interval_minutes': 60,"
                        " 'backup_keep': 7, 'theme': '',"
                        " 'checks': {'sharpness': true, 'exposure': true, 'noise': true, 'motion_blur': true,"
                        "            'faces': true, 'aesthetic': true, 'semantic': true, 'duplicates': true},"
                        " 'external_ai': {'enabled': false, 'provider': 'claude', 'model': ''}}"));
        QCOMPARE(wire::decode<EngineSettings>(QJsonValue(written)), EngineSettings::placeholder());
    }

    void absentOptionalsAreLeftOut()
    {
        const FaceScanPayload wholeLibrary{.people = {{.kind = QStringLiteral("pet"), .cover = 0, .faces = {}}},
                                           .collection = std::nullopt,
                                           .fileIds = std::nullopt};
        QCOMPARE(wire::encodeObject(wholeLibrary),
                 QJsonObject({{QStringLiteral("people"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("pet")},
                                                                                {QStringLiteral("cover"), 0},
                                                                                {QStringLiteral("faces"), QJsonArray()}}}}}));

        const FaceScanPayload someFiles{.people = {}, .collection = std::nullopt, .fileIds = QList<qint64>{3, Q_INT64_C(9007199254740993)}};
        const QByteArray body = wire::encode(someFiles);
        QCOMPARE(body, QByteArray("{\"file_ids\":[3,9007199254740993],\"people\":[]}"));

        ImageItem item = image();
        item.latitude = std::nullopt;
        item.vlmReason = std::nullopt;
        const QJsonObject written = wire::encodeObject(item);
        QVERIFY(!written.contains(QStringLiteral("latitude")));
        QVERIFY(!written.contains(QStringLiteral("vlm_reason")));
        QVERIFY(written.contains(QStringLiteral("longitude")));
        QCOMPARE(wire::decode<ImageItem>(QJsonValue(written)), item);
    }

    void shutterText_data()
    {
        QTest::addColumn<double>("exposureTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "";
        QTest::newRow("negative") << -0.5 << "";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
        QTest::newRow("long") << 2.5 << "2.5s";
        QTest::newRow("exactly one second") << 1.0 << "1.0s";
        QTest::newRow("1/250") << 0.004 << "1/250s";
        QTest::newRow("reciprocal 2.5 rounds away from zero") << 0.4 << "1/3s";
        QTest::newRow("half") << 0.5 << "1/2s";
    }
    void shutterText()
    {
        QFETCH(double, exposureTime);
        QFETCH(QString, text);
        ImageItem item = image();
        item.exposureTime = exposureTime;
        QCOMPARE(item.shutterText(), text);
        QCOMPARE(rowTexts(item.exifRows()).filter(QStringLiteral("Shutter=")).size(), text.isEmpty() ? 0 : 1);
    }

    void extremeValuesStillGiveAText()
    {
        ImageItem item = image();
        item.exposureTime = 1e-300;
        QVERIFY(item.shutterText().startsWith(QStringLiteral("1/")));
        item.exposureTime = std::numeric_limits<double>::denorm_min();
        QVERIFY(!item.shutterText().isEmpty());
        item.vlmRating = 1e300;
        QVERIFY(item.aiStarsText().endsWith(u'★'));
        item.vlmRating = std::numeric_limits<double>::infinity();
        QVERIFY(item.aiStarsText().endsWith(u'★'));
        item.vlmRating = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(item.aiStarsText().endsWith(u'★'));
    }

    void aiStarsText_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 4.0 << "4★";
        QTest::newRow("half") << 3.5 << "3.5★";
        QTest::newRow("zero") << 0.0 << "0★";
        QTest::newRow("negative zero") << -0.0 << "0★";
        QTest::newRow("fraction rounds to one place") << 2.04 << "2.0★";
    }
    void aiStarsText()
    {
        QFETCH(double, rating);
        QFETCH(QString, text);
        ImageItem item = image();
        item.vlmRating = rating;
        QCOMPARE(item.aiStarsText(), text);
    }

    void exifRows_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QStringList>("rows");
        const QString taken = QStringLiteral("2024-05-17T14:03:22Z");
        QTest::newRow("everything")
            << exifImage("Canon", "EOS R5", 200, 2.8, 0.004, 35, taken)
            << QStringList{"Camera=Canon EOS R5", "ISO=200", "Aperture=ƒ/2.8", "Shutter=1/250s", "Focal=35mm",
                           "Taken=2024-05-17 14:03:22"};
        QTest::newRow("nothing") << exifImage("", "", 0, 0, 0, 0, "") << QStringList{};
        QTest::newRow("make without model") << exifImage("Canon", "", 0, 0, 0, 0, "") << QStringList{};
        QTest::newRow("model without make") << exifImage("", "X100V", 0, 0, 0, 0, "") << QStringList{"Camera=X100V"};
        QTest::newRow("negative values") << exifImage("", "", -100, -2, -1, -35, "") << QStringList{};
        QTest::newRow("focal rounds") << exifImage("", "", 0, 0, 0, 23.6, "") << QStringList{"Focal=24mm"};
        QTest::newRow("taken without zone") << exifImage("", "", 0, 0, 0, 0, "2024-05-17T14:03:22")
                                            << QStringList{"Taken=2024-05-17 14:03:22"};
        QTest::newRow("taken, date only") << exifImage("", "", 0, 0, 0, 0, "2024-05-17") << QStringList{"Taken=2024-05-17"};
        QTest::newRow("taken, nine characters") << exifImage("", "", 0, 0, 0, 0, "2024-05-1") << QStringList{};
        QTest::newRow("taken, with offset cut at 19")
            << exifImage("", "", 0, 0, 0, 0, "2024-05-17T14:03:22+02:00") << QStringList{"Taken=2024-05-17 14:03:22"};
        QTest::newRow("taken, year one") << exifImage("", "", 0, 0, 0, 0, "0001-01-01T00:00:00Z") << QStringList{};
    }
    void exifRows()
    {
        QFETCH(ImageItem, item);
        QFETCH(QStringList, rows);
        QCOMPARE(rowTexts(item.exifRows()), rows);
    }

    void exifLine_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QString>("line");
        QTest::newRow("everything") << exifImage("Canon", "EOS R5", 200, 2.8, 0.004, 35, "")
                                    << QStringLiteral("ISO 200  ƒ2.8  1/250s  35mm");
        QTest::newRow("nothing") << exifImage("Canon", "EOS R5", 0, 0, 0, 0, "") << "";
        QTest::newRow("focal only") << exifImage("", "", 0, 0, 0, 50, "") << "50mm";
        QTest::newRow("aperture and long shutter") << exifImage("", "", 0, 11, 2.5, 0, "") << QStringLiteral("ƒ11.0  2.5s");
    }
    void exifLine()
    {
        QFETCH(ImageItem, item);
        QFETCH(QString, line);
        QCOMPARE(item.exifLine(), line);
    }

    void captureDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("dateText");
        const QDateTime none;
        QTest::newRow("utc") << "2024-05-17T14:03:22Z" << QDateTime(QDate(2024, 5, 17), QTime(14, 3, 22), Qt::UTC)
                             << "17 May 2024";
        QTest::newRow("offset") << "2024-05-17T01:03:22+02:00"
                                << QDateTime(QDate(2024, 5, 16), QTime(23, 3, 22), Qt::UTC) << "16 May 2024";
        QTest::newRow("negative offset") << "2024-05-17T23:30:00-01:30"
                                         << QDateTime(QDate(2024, 5, 18), QTime(1, 0), Qt::UTC) << "18 May 2024";
        QTest::newRow("without zone") << "2024-05-17T14:03:22" << none << "";
        QTest::newRow("date only") << "2024-05-17" << none << "";
        QTest::newRow("year one") << "0001-01-01T00:00:00Z" << none << "";
        QTest::newRow("empty") << "" << none << "";
        QTest::newRow("fractional seconds") << "2024-05-17T14:03:22.5Z" << none << "";
        QTest::newRow("space for T") << "2024-05-17 14:03:22Z" << none << "";
        QTest::newRow("no such day") << "2024-02-30T10:00:00Z" << none << "";
        QTest::newRow("hour 24") << "2024-05-17T24:00:00Z" << none << "";
        QTest::newRow("offset minutes 60") << "2024-05-17T10:00:00+01:60" << none << "";
        QTest::newRow("other digits") << QStringLiteral("٢٠٢٤-05-17T10:00:00Z") << none << "";
        QTest::newRow("half-hour offset") << "2024-05-17T10:00:00+05:30"
                                          << QDateTime(QDate(2024, 5, 17), QTime(4, 30), Qt::UTC) << "17 May 2024";
        QTest::newRow("offset without colon") << "2024-05-17T10:00:00+0200" << none << "";
        QTest::newRow("lower-case z") << "2024-05-17T10:00:00z" << none << "";
        QTest::newRow("sign in the year") << "-024-05-17T10:00:00Z" << none << "";
        QTest::newRow("letters in the time") << "2024-05-17T1a:00:00Z" << none << "";
        QTest::newRow("trailing text") << "2024-05-17T10:00:00Zjunk" << none << "";
    }
    void captureDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QFETCH(QString, dateText);
        ImageItem item = image();
        item.datetimeOriginal = text;
        const std::optional<QDateTime> parsed = item.captureDate();
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed)
            QCOMPARE(*parsed, date);
        QCOMPARE(item.captureDateText().value_or(QString()), dateText);
        QCOMPARE(item.captureDateText().has_value(), !dateText.isEmpty());
    }

    void dupMemberDateText_data()
    {
        QTest::addColumn<std::optional<qint64>>("captureAt");
        QTest::addColumn<std::optional<qint64>>("modTime");
        QTest::addColumn<QString>("text");
        const QString moment = QStringLiteral("Nov 14, 2023 10:13 PM"); // 1.7e9 s after 1970, in UTC
        using T = std::optional<qint64>;
        QTest::newRow("capture time") << T(Q_INT64_C(1700000000)) << T() << moment;
        QTest::newRow("capture time wins") << T(Q_INT64_C(1700000000)) << T(Q_INT64_C(1000000000000000000)) << moment;
        QTest::newRow("capture 0, modification time")
            << T(0) << T(Q_INT64_C(1700000000000000000)) << moment;
        QTest::newRow("negative capture, modification time")
            << T(-5) << T(Q_INT64_C(1700000000999999999)) << moment;
        QTest::newRow("neither") << T() << T() << QStringLiteral("—");
        QTest::newRow("both zero") << T(0) << T(0) << QStringLiteral("—");
        QTest::newRow("negative modification time") << T() << T(-1) << QStringLiteral("—");
    }
    void dupMemberDateText()
    {
        QFETCH(std::optional<qint64>, captureAt);
        QFETCH(std::optional<qint64>, modTime);
        QFETCH(QString, text);
        QCOMPARE(datedMember(captureAt, modTime).dateText(), text);
    }

    void dupMemberDateTextOutOfRange()
    {
        // A time beyond what a date can hold still gives a text and no crash.
        (void)datedMember(std::numeric_limits<qint64>::max(), std::nullopt).dateText();
        (void)datedMember(std::nullopt, std::numeric_limits<qint64>::max()).dateText();
    }

    void mediumDatePattern_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("en_US") << "en_US" << "MMM d, yyyy";
        QTest::newRow("en_GB") << "en_GB" << "d MMM yyyy";
        QTest::newRow("de_DE") << "de_DE" << "d. MMM yyyy";
        QTest::newRow("es_ES, quoted words") << "es_ES" << "d 'de' MMM 'de' yyyy";
        QTest::newRow("ja_JP, weekday at the end") << "ja_JP" << "yyyy年M月d日";
        QTest::newRow("hu_HU, weekday after a comma") << "hu_HU" << "yyyy. MMM d.";
    }
    void mediumDatePattern()
    {
        QFETCH(QString, locale);
        QFETCH(QString, pattern);
        QCOMPARE(::mediumDatePattern(QLocale(locale)), pattern);
    }

    void acceleratorLabel_data()
    {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("gpuName");
        QTest::addColumn<QString>("label");
        QTest::newRow("apple") << "apple" << "" << "Neural Engine + GPU";
        QTest::newRow("nvidia with a name") << "nvidia" << "RTX 4090" << "RTX 4090";
        QTest::newRow("nvidia without a name") << "nvidia" << "" << "NVIDIA GPU";
        QTest::newRow("other case") << "Apple" << "" << "CPU";
        QTest::newRow("surrounding spaces") << " nvidia" << "RTX 4090" << "CPU";
        QTest::newRow("empty") << "" << "RTX 4090" << "CPU";
    }
    void acceleratorLabel()
    {
        QFETCH(QString, accelerator);
        QFETCH(QString, gpuName);
        QFETCH(QString, label);
        ComputeProfile profile;
        profile.accelerator = accelerator;
        profile.gpuName = gpuName;
        QCOMPARE(profile.acceleratorLabel(), label);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(WireModelsTest)
#include "tst_wiremodels.moc"
