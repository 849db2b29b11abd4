// The generic JSON mapping, seen through real wire models: key rules, integer exactness, input that
// is not a document at all, and equality over texts and doubles.

#include "engine/WireCoding.h"
#include "engine/models/Album.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/DupMember.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/UsageStats.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>

namespace {

// JSON written with single quotes, to keep the tables readable.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QString decodeFailure(const QByteArray &body)
{
    try {
        (void)wire::decode<ImagesResponse>(body);
    } catch (const DecodeError &e) {
        return e.description().isEmpty() ? QStringLiteral("empty description") : QString();
    }
    return QStringLiteral("no DecodeError");
}

QByteArray estimateWithCount(const QByteArray &count)
{
    return json("{'count': ") + count + json(", 'original_bytes': 1, 'cache_bytes': 2, 'cloud_count': 0}");
}

Album album(const QString &name)
{
    return Album{.id = 7, .parentId = 0, .name = name, .fileCount = 3};
}

} // namespace

class WireCodingTest : public QObject {
    Q_OBJECT

private slots:
    void keyRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::newRow("two words") << "fileIds" << "file_ids";
        QTest::newRow("three words") << "backupIntervalMinutes" << "backup_interval_minutes";
        QTest::newRow("one word") << "phash" << "phash";
        QTest::newRow("short word") << "externalAi" << "external_ai";
    }
    void keyRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QCOMPARE(wire::snakeCaseKey(field), key);
        QCOMPARE(wire::fieldNameForKey(key), field);
    }

    void keysToFieldNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("snake") << "collection_id" << "collectionId";
        QTest::newRow("already camel") << "collectionId" << "collectionId";
        QTest::newRow("leading underscore stays") << "_collection_id" << "_collectionId";
        QTest::newRow("trailing underscores stay") << "collection_id__" << "collectionId__";
        QTest::newRow("only underscores") << "___" << "___";
        QTest::newRow("double underscore inside") << "a__b" << "aB";
    }
    void keysToFieldNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QCOMPARE(wire::fieldNameForKey(key), field);
    }

    void integersStayExact_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("above 2^53") << QByteArray("9007199254740993") << true << Q_INT64_C(9007199254740993);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("exponent beyond 2^53") << QByteArray("1e19") << false << qint64(0);
        QTest::newRow("far beyond 64 bits") << QByteArray("12345678901234567890123") << false << qint64(0);
        QTest::newRow("whole number written with a fraction") << QByteArray("3.0") << true << qint64(3);
        QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
        QTest::newRow("text") << QByteArray("\"12\"") << false << qint64(0);
        QTest::newRow("boolean") << QByteArray("true") << false << qint64(0);
    }
    void integersStayExact()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        try {
            const BackupEstimate estimate = wire::decode<BackupEstimate>(estimateWithCount(json));
            QVERIFY2(ok, "decoded a value that is not an exact integer");
            QCOMPARE(estimate.count, value);
        } catch (const DecodeError &) {
            QVERIFY2(!ok, "an exact integer failed to decode");
        }
    }

    void bigIntegersEncodeExactly()
    {
        const UsageStats usage{.dbBytes = Q_INT64_C(9007199254740993),
                               .cacheBytes = std::numeric_limits<qint64>::max(),
                               .originalsBytes = 0,
                               .originalsCount = 1,
                               .vectorBytes = std::nullopt,
                               .vectorCount = std::nullopt};
        const QByteArray body = wire::encode(usage);
        QVERIFY(body.contains("\"db_bytes\":9007199254740993"));
        QVERIFY(body.contains("\"cache_bytes\":9223372036854775807"));
        QCOMPARE(wire::decode<UsageStats>(body), usage);
    }

    void badInputIsADecodeError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << json("{'count': 1, 'images': [{'id': 1, 'pa");
        QTest::newRow("two documents") << json("{'count': 0, 'images': []} {}");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("array at the top") << QByteArray("[]");
        QTest::newRow("number at the top") << QByteArray("42");
        QTest::newRow("html") << QByteArray("<html><body>502 Bad Gateway</body></html>");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"count\": 0, \"images\": [], \"x\": \"a\xff\xfe\"}");
        QTest::newRow("NUL byte") << QByteArray("{\"count\": 0,\0 \"images\": []}", 27);
        QTest::newRow("10 MB of garbage") << QByteArray(10 * 1024 * 1024, 'x');
        QTest::newRow("10 MB unterminated text") << json("{'count': 0, 'images': [], 'x': '") + QByteArray(10 * 1024 * 1024, 'a');
        QTest::newRow("deeply nested, unterminated") << QByteArray(100000, '[');
        QTest::newRow("deeply nested, closed") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("nested arrays where photos belong")
            << json("{'count': 0, 'images': ") + QByteArray(500, '[') + QByteArray(500, ']') + "}";
    }
    void badInputIsADecodeError()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(decodeFailure(body), QString());
    }

    void listItemsAreCountedOffTheText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the text does not plainly say
        QTest::newRow("three") << json("{'groups': [1, 2, 3]}") << 3;
        QTest::newRow("empty list") << json("{'groups': []}") << 0;
        QTest::newRow("spaces and line breaks") << json(" {\n 'a' : 1 ,\t'groups' : [ {'x': [1, 2]} ,\r\n 'y,]}' ] } ") << 2;
        QTest::newRow("nested lists and objects") << json("{'groups': [[1, [2, 3]], {'a': {'b': []}}, null]}") << 3;
        QTest::newRow("quotes and backslashes in texts")
            << json("{'groups': ['a\\\\', 'b\\'],[', {'k': '\\\\\\''}]}") << 3;
        QTest::newRow("same key deeper first") << json("{'meta': {'groups': [1]}, 'groups': [1, 2]}") << 2;
        QTest::newRow("key inside a text") << json("{'note': '\\'groups\\': [1, 2]', 'groups': [5]}") << 1;
        QTest::newRow("no such key") << json("{'other': [1]}") << -1;
        QTest::newRow("empty object") << json("{}") << -1;
        QTest::newRow("list at the top") << json("[1, 2]") << -1;
        QTest::newRow("not a list") << json("{'groups': 3}") << -1;
        QTest::newRow("key with an escape") << json("{'gro\\u0075ps': [1]}") << -1;
        QTest::newRow("cut short") << json("{'groups': [1, 2") << -1;
        QTest::newRow("text cut short") << json("{'groups': ['a, 2]}") << -1;
        QTest::newRow("missing item") << json("{'groups': [1, , 2]}") << -1;
        QTest::newRow("empty body") << QByteArray() << -1;
        QTest::newRow("deeply nested, unterminated") << json("{'groups': [") + QByteArray(100000, '[') << -1;
    }
    void listItemsAreCountedOffTheText()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const std::optional<qsizetype> counted = wire::countListItems(body, QLatin1StringView("groups"));
        QCOMPARE(counted ? int(*counted) : -1, count);
        if (count >= 0) // the parse agrees
            QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("groups")).toArray().size(), count);
    }

    void largeValidBodyDecodes()
    {
        // A 10 MB text in a field the model does not know is read past, not refused.
        const QByteArray body = json("{'count': 0, 'images': [], 'note': '") + QByteArray(10 * 1024 * 1024, 'a') + "\"}";
        QCOMPARE(wire::decode<ImagesResponse>(body).count, 0);
    }

    void textsCompareCanonically()
    {
        const QString composed = QStringLiteral("Caf\u00e9");
        const QString decomposed = QStringLiteral("Cafe\u0301");
        QVERIFY(composed != decomposed);
        QCOMPARE(album(composed), album(decomposed));
        QCOMPARE(qHash(album(composed), 11), qHash(album(decomposed), 11));
        QVERIFY(!(album(composed) == album(QStringLiteral("Cafe"))));
    }

    void optionalsCompareByPresence()
    {
        DupMember a;
        DupMember b = a;
        a.captureAt = 0;
        QVERIFY(!(a == b));
        b.captureAt = 0;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(WireCodingTest)
#include "tst_wirecoding.moc"
