// Bad input is bounded on the real stand-in engine: request bodies past 32 MiB, names past 1,024
// characters, every other kept text past 4,096 and lone surrogate escapes are refused without
// touching the catalog, and long id lists delete or add only what is really there, in one statement.

#include "SlowJobs.h"

#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// How many characters a kept text other than a name may hold.
constexpr int keptTextLength = 4096;

// Adds up catalog.sqlite and its write-ahead log, because SQLite can keep committed pages in the
// "-wal" file until a checkpoint; the main file alone could hide a large write. QFileInfo gives 0
// for a file that does not exist, so a missing log adds nothing. The tests compare two of these
// sums, one before and one after the refused requests.
qint64 catalogBytes(const QString &library)
{
    qint64 bytes = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal")})
        bytes += QFileInfo(library + QStringLiteral("/catalog.sqlite") + suffix).size();
    return bytes;
}

// Returned as raw bytes for request(). The collections route is given the same body, and parent_id
// stays 0 so that the name is the only thing that varies.
QByteArray albumBody(const QString &name)
{
    return QJsonDocument(QJsonObject{{"name", name}, {"parent_id", 0}}).toJson(QJsonDocument::Compact);
}

// Asks the engine over HTTP instead of opening the catalog, so it also shows that the engine still
// answers. An answer without an "albums" array counts as 0.
int albumCount(const StandinProcess &engine)
{
    return int(engine.get("api/albums").object().value("albums").toArray().size());
}

// Only the make and the time vary. The other fields hold short fixed values, so a refusal naming
// "make" or "datetime_original" comes from the text under test.
QJsonObject exifBody(const QString &make, const QString &taken)
{
    return {{"make", make},           {"model", ""},          {"iso", 100},         {"datetime_original", taken},
            {"fnumber", 2.8},         {"exposure_time", 0.01}, {"focal_length", 35}, {"latitude", 0},
            {"longitude", 0}};
}

// The search is the varying text, and a caller testing "show" passes an empty search with it. That
// way one body has one overlong text, and the expected error can name it exactly.
QJsonObject smartBody(const QString &search, const QString &show = QStringLiteral("all"))
{
    return {{"name", "S"}, {"show", show}, {"min_ai", 0}, {"min_user", 0}, {"search", search}};
}

// One photo imported, for the routes about a photo.
struct OnePhotoLibrary
{
    // Declared before the engine, whose initializer calls dir.filePath(): members are built in
    // this order. They are destroyed in reverse, so the engine goes before the folders are
    // removed.
    QTemporaryDir dir;
    QTemporaryDir photos;
    StandinProcess engine{dir.filePath("L.korimbel"), standin::slowJobs(0)};
    // Stays 0 until start() has succeeded; the routes and bodies that need a photo id are built
    // after that.
    qint64 photo = 0;

    // Writes the photo first, then starts the engine, imports the folder and takes the id of the
    // first listed image. An import that ends in another state than "done" gives false. So does an
    // empty image list: at(0) is then undefined, its id reads as 0, and the last check fails.
    bool start()
    {
        standin::writePhotos(photos.path(), 1, 70);
        if (!engine.start() || standin::importFolder(engine, photos.path()).value("state").toString() != u"done")
            return false;
        photo = engine.get("api/images").object().value("images").toArray().at(0)["id"].toInteger();
        return photo > 0;
    }
    QString photoPath() const { return QDir(photos.path()).filePath("p000.jpg"); }
};

} // namespace

// Each test starts its own engine on fresh temporary folders, so no catalog state passes from one
// to another. A refusal is checked from outside in three ways: the status or error text, what the
// engine lists afterwards, and how much the catalog files grew.
class StandinBoundsTest : public QObject {
    Q_OBJECT
private slots:
    void hugeBodiesAndNamesAreRefused()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath("L.korimbel");
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        // Taken once the engine has started, so that creating the catalog is not counted as growth
        // caused by the requests.
        const qint64 before = catalogBytes(library);

        // 100 million characters: past the body limit, answered before it is read whole.
        const HttpResult huge = engine.request("POST", "api/albums", {}, albumBody(QString(100'000'000, u'x')), 120000);
        // Either status will do, but the error text checked next must be the same for both. The
        // body is about 100,000,000 bytes against a limit of 33,554,432.
        QVERIFY2(huge.status == 413 || huge.status == 400, qPrintable(QString::number(huge.status)));
        QCOMPARE(huge.object().value("error").toString(), u"the request is larger than 32 MiB"_qs);
        // The engine still answers on new connections, and nothing was stored.
        QCOMPARE(albumCount(engine), 0);
        // The slack of 65,536 bytes leaves room for small bookkeeping writes, yet is far below the
        // 100 million bytes a stored name would add.
        QVERIFY(catalogBytes(library) - before < 64 * 1024);

        // Within the body limit a name is still held to 1,024 characters.
        const HttpResult tooLong = engine.request("POST", "api/albums", {}, albumBody(QString(1025, u'n')));
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.object().value("error").toString(), u"\"name\" may hold at most 1024 characters"_qs);
        // Two million ASCII letters are about 2 MB, well within the 32 MiB body limit, so it is
        // not the size of the body that refuses this one.
        QCOMPARE(engine.request("POST", "api/collections", {}, albumBody(QString(2'000'000, u'n'))).status, 400);
        // Written out here because smartBody() gives its collection the fixed name "S".
        QCOMPARE(engine.request("POST", "api/smart-collections", {},
                                QJsonDocument(QJsonObject{{"name", QString(1025, u'n')}, {"show", ""}, {"min_ai", 0}, {"min_user", 0},
                                                          {"search", ""}})
                                    .toJson())
                     .status,
                 400);
        QCOMPARE(albumCount(engine), 0);
        // 1,024 characters, each two UTF-16 units, are a name.
        QString emoji;
        // U+1F600 lies outside the basic plane, so the finished string has a size() of 2048 and
        // takes 4096 bytes in UTF-8. An engine counting either of those instead of characters
        // would refuse it.
        for (int i = 0; i < 1024; ++i)
            emoji += QString::fromUcs4(U"\U0001F600", 1);
        QCOMPARE(engine.request("POST", "api/albums", {}, albumBody(emoji)).status, 200);
        QCOMPARE(albumCount(engine), 1);
        // The engine's own settings are sent back with one field changed, so the long name is the
        // only difference.
        QJsonObject settings = engine.get("api/settings").object();
        settings.insert("name", QString(1025, u'n'));
        QCOMPARE(engine.send("PUT", "api/settings", settings).status, 400);
    }

    // Runs a table of refusals against one engine, then reads each kind of data back to show that
    // none of it was kept, and only then stores texts exactly at the bound. The order matters: the
    // last step changes the settings that the read-back compares.
    void keptTextsAreBounded()
    {
        OnePhotoLibrary lib;
        QVERIFY(lib.start());
        StandinProcess &engine = lib.engine;
        const QString tooLong(keptTextLength + 1, u'x');
        QJsonObject settings = engine.get("api/settings").object();
        // Works on a copy, so "settings" stays as the engine first gave it and can serve as the
        // expected value after the refusals.
        const auto settingsWith = [&](const QString &key, const QJsonValue &value) {
            QJsonObject changed = settings;
            changed.insert(key, value);
            return changed;
        };
        // Each text of 4,000 characters passes the bound of 4,096 on its own. Together the 80 hold
        // 320,000 characters, more than the 262,144 bytes allowed for the settings as a whole, so
        // only the total can refuse them.
        QJsonObject manyKeys = settings;
        for (int i = 0; i < 80; ++i)
            manyKeys.insert(QStringLiteral("extra%1").arg(i), QString(4000, u'k'));
        // 65,540 bytes are 16,385 floats of four bytes, one more than the 16,384 allowed. The
        // length is a whole number of floats, so it is the count that is wrong and not the shape.
        const QString longEmbedding = QString::fromLatin1(QByteArray(64 * 1024 + 4, '\0').toBase64());
        const struct
        {
            const char *what;
            QByteArray method;
            QString path;
            QJsonObject body;
            // Compared in full, so a body refused for some other reason fails its row. Nested
            // fields are named by their path, such as "extra.deep" or "people"[0]."faces"[0].
            QString error;
        } rows[] = {
            {"a smart collection's search", "POST", "api/smart-collections", smartBody(tooLong), "\"search\" may hold at most 4096 characters"},
            {"a smart collection's show", "POST", "api/smart-collections", smartBody("", tooLong), "\"show\" may hold at most 4096 characters"},
            {"an EXIF make", "PUT", QStringLiteral("api/images/%1/exif").arg(lib.photo), exifBody(tooLong, ""),
             "\"make\" may hold at most 4096 characters"},
            {"an EXIF time", "PUT", QStringLiteral("api/images/%1/exif").arg(lib.photo),
             exifBody("", "2024-05-17T14:30:05." + QString(5000, u'0') + "Z"), "\"datetime_original\" may hold at most 4096 characters"},
            {"a bookmark", "PUT", "api/bookmarks", {{"collection", 0}, {"kind", "group"}, {"ref", tooLong}},
             "\"ref\" may hold at most 4096 characters"},
            {"a description theme", "POST", "api/describe", {{"model", "m:7b"}, {"theme", tooLong}, {"all", true}, {"redo", true}},
             "\"theme\" may hold at most 4096 characters"},
            {"a model", "POST", "api/models/pull", {{"model", tooLong}}, "\"model\" may hold at most 4096 characters"},
            {"a gallery title", "POST", "api/web-publish",
             {{"file_ids", QJsonArray{lib.photo}}, {"subdomain", "g"}, {"title", tooLong}, {"include_originals", false},
              {"password", ""}, {"watermark", false}, {"watermark_text", ""}, {"server_url", "http://127.0.0.1:9"},
              {"publish_token", ""}},
             "\"title\" may hold at most 4096 characters"},
            {"a source reference", "POST", "api/source-refs", {{"refs", QJsonArray{QJsonObject{{"path", lib.photoPath()}, {"ref", tooLong}}}}},
             "\"ref\" may hold at most 4096 characters"},
            {"the settings' theme", "PUT", "api/settings", settingsWith("theme", tooLong), "\"theme\" may hold at most 4096 characters"},
            {"a settings text the engine does not know", "PUT", "api/settings", settingsWith("extra", QJsonObject{{"deep", tooLong}}),
             "\"extra.deep\" may hold at most 4096 characters"},
            {"settings of many texts", "PUT", "api/settings", manyKeys, "the settings may hold at most 256 KiB"},
            {"a face print", "POST", "api/faces/import",
             {{"people", QJsonArray{QJsonObject{{"kind", "human"}, {"cover", 0},
                                                {"faces", QJsonArray{QJsonObject{{"file_id", lib.photo}, {"kind", "human"},
                                                                                 {"bbox", QJsonArray{0.1, 0.1, 0.2, 0.2}},
                                                                                 {"quality", 0.5}, {"embedding", longEmbedding}}}}}}}},
             "\"people\"[0].\"faces\"[0]: \"embedding\" may hold at most 16384 floats"},
        };
        // Measured after the import, whose writes would otherwise count as growth.
        const qint64 before = catalogBytes(lib.dir.filePath("L.korimbel"));
        for (const auto &row : rows) {
            const HttpResult refused = engine.send(row.method, row.path, row.body);
            // A failure here prints which row it was; the next check prints the error the engine
            // really gave.
            QVERIFY2(refused.status == 400, row.what);
            QVERIFY2(refused.object().value("error").toString() == row.error, qPrintable(refused.object().value("error").toString()));
        }
        // Nothing of it was kept.
        QVERIFY(engine.get("api/smart-collections").object().value("smart_collections").toArray().isEmpty());
        // Asks for the collection the refused bookmark named; a "group" that is absent or empty
        // both read as an empty string.
        QCOMPARE(engine.get("api/bookmarks", standin::query({{"collection", "0"}})).object().value("group").toString(), QString());
        // The whole object is compared, so a theme, an unknown key or one of the 80 extra texts
        // left behind would show.
        QCOMPARE(engine.get("api/settings").object(), settings);
        QCOMPARE(engine.get(QStringLiteral("api/images/%1").arg(lib.photo)).object().value("make").toString(), QString());
        QCOMPARE(engine.get("api/faces/status").object().value("faces").toInteger(), 0);
        // The describe, model pull and web-publish rows would each start work if accepted, so a
        // second job means a refusal came too late.
        QVERIFY(engine.get("api/jobs").object().value("jobs").toArray().size() <= 1); // the import's
        QVERIFY(catalogBytes(lib.dir.filePath("L.korimbel")) - before < 64 * 1024);

        // At the bound they are kept, counted in characters.
        QString atBound;
        // 4,096 characters here are 8,192 UTF-16 units. The answers must echo the text whole,
        // which also rules out silent shortening.
        for (int i = 0; i < keptTextLength; ++i)
            atBound += QString::fromUcs4(U"\U0001F600", 1);
        QCOMPARE(engine.send("POST", "api/smart-collections", smartBody(atBound)).object().value("search").toString(), atBound);
        QCOMPARE(engine.send("PUT", "api/settings", settingsWith("theme", atBound)).object().value("theme").toString(), atBound);
    }

    // A lone surrogate escape would be read as one made-up character together with what follows
    // it: every body that holds one is refused before anything is read from it.
    void loneSurrogatesAreRefused_data()
    {
        // The doubled backslash in the source is one backslash in the body, so the engine receives
        // the escape itself and not the character it stands for.
        QTest::addColumn<QByteArray>("text"); // inside a JSON string
        // The offset counts from zero in the album body: {"name":" takes bytes 0 to 8, so the text
        // starts at byte 9.
        QTest::addColumn<QString>("error");
        QTest::newRow("first half, then a letter")
            << QByteArray("\\ud800x") << "the escape \\ud800 at byte 9 is the first half of a surrogate pair without its second";
        QTest::newRow("second half alone")
            << QByteArray("\\udc00") << "the escape \\udc00 at byte 9 is the second half of a surrogate pair without its first";
        // The second escape is no second half, so the first is the one reported, at byte 9 and not
        // at 15.
        QTest::newRow("two first halves")
            << QByteArray("\\ud800\\ud800") << "the escape \\ud800 at byte 9 is the first half of a surrogate pair without its second";
        // DBFF is the last value of the first-half range. Two letters stand before it, hence byte
        // 11, and the error writes the escape in lower case whatever the body used.
        QTest::newRow("first half at the end")
            << QByteArray("ab\\uDBFF") << "the escape \\udbff at byte 11 is the first half of a surrogate pair without its second";
    }

    void loneSurrogatesAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString library = dir.filePath("L.korimbel");
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const QJsonObject settings = engine.get("api/settings").object();
        const qint64 before = catalogBytes(library);

        // A name, a kept text and the settings: every body is read by the one reader.
        const HttpResult album = engine.request("POST", "api/albums", {}, "{\"name\":\"" + text + "\",\"parent_id\":0}");
        QCOMPARE(album.status, 400);
        QCOMPARE(album.object().value("error").toString(), "the body is not valid JSON: " + error);
        // Put together by hand, as QJsonDocument would escape the backslash. Only the status is
        // checked: the text starts at another byte here than in the album body, so the row's error
        // would not match.
        const QByteArray smart = "{\"search\":\"" + text + "\",\"name\":\"S\",\"show\":\"all\",\"min_ai\":0,\"min_user\":0}";
        QCOMPARE(engine.request("POST", "api/smart-collections", {}, smart).status, 400);
        QJsonObject withTheme = settings;
        // A placeholder that is swapped for the raw escape once the settings are serialized. The
        // replacement hits each value that is exactly "@", so no other setting may hold that.
        withTheme.insert("theme", "@");
        const QByteArray settingsBody = QJsonDocument(withTheme).toJson(QJsonDocument::Compact).replace("\"@\"", "\"" + text + "\"");
        QCOMPARE(engine.request("PUT", "api/settings", {}, settingsBody).status, 400);

        QCOMPARE(albumCount(engine), 0);
        QVERIFY(engine.get("api/smart-collections").object().value("smart_collections").toArray().isEmpty());
        QCOMPARE(engine.get("api/settings").object(), settings);
        QVERIFY(catalogBytes(library) - before < 64 * 1024);

        // A whole pair is one character, and an escaped backslash before "u" is no escape.
        const HttpResult pair = engine.request("POST", "api/albums", {}, "{\"name\":\"\\ud83d\\ude00 \\\\ud800\",\"parent_id\":0}");
        QCOMPARE(pair.status, 200);
        // The refused albums left none behind, so this one is at index 0. Its name reads back as
        // the emoji, a space, one backslash and the plain letters ud800.
        QCOMPARE(engine.get("api/albums").object().value("albums").toArray().at(0)["name"].toString(),
                 QString::fromUcs4(U"\U0001F600 \\ud800"));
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
        // The checks below index this list from 0 to 2, so all three photos must be there.
        QCOMPARE(known.size(), 3);

        // A million ids the catalog never had: nothing was deleted, and the answer says so. (Its
        // speed is bench_standin's to show.)
        QJsonArray unknown;
        // The ids run from 10,000,000 to 10,999,999, far from those of three freshly imported
        // photos.
        for (qint64 id = 0; id < 1'000'000; ++id)
            unknown.append(10'000'000 + id);
        // Indented, each id takes about 18 bytes, so the body is some 18 MB and stays within the
        // 32 MiB limit.
        const HttpResult none = engine.request("POST", "api/images/delete", {}, QJsonDocument(QJsonObject{{"ids", unknown}}).toJson(), 120000);
        QCOMPARE(none.status, 200);
        QCOMPARE(none.object(), (QJsonObject{{"deleted", 0}}));

        const qint64 album = engine.send("POST", "api/albums", {{"name", "A"}, {"parent_id", 0}}).object().value("id").toInteger();
        // The unknown id stands between two known ones. Adding is all or nothing: the album must
        // still be empty afterwards, although the first id in the list was good.
        const HttpResult missing = engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album),
                                               {{"file_ids", QJsonArray{known.at(0), 10'000'001, known.at(1)}}});
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.object().value("error").toString(), u"no photo with id 10000001"_qs);
        QVERIFY(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().isEmpty());
        // The third photo is listed twice but added once, so the count is 2. The album then keeps
        // the order in which the ids first appeared: third photo, first photo.
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album),
                             {{"file_ids", QJsonArray{known.at(2), known.at(0), known.at(2)}}})
                     .object(),
                 (QJsonObject{{"added", 2}}));
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray(),
                 (QJsonArray{known.at(2), known.at(0)}));

        // Unlike adding to an album, deleting passes over ids it does not find. Of these four, one
        // is unknown and one is a repeat, so 2 are deleted and 1 of the 3 photos is left.
        const HttpResult some =
            engine.send("POST", "api/images/delete", {{"ids", QJsonArray{known.at(0), 10'000'001, known.at(1), known.at(0)}}});
        QCOMPARE(some.object(), (QJsonObject{{"deleted", 2}}));
        QCOMPARE(engine.get("api/images").object().value("count").toInteger(), 1);
        // The album held the third and first photos; deleting the first takes it out of the album
        // too.
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray(),
                 (QJsonArray{known.at(2)}));
    }
};

KORIMBEL_TEST_MAIN(StandinBoundsTest)
#include "tst_standinbounds.moc"
