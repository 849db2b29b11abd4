/*
 * Checks how detected faces are grouped, how a group becomes a person entry, and how the result is
 * encoded as JSON. The faces are synthetic: each test chooses the distances between prints
 * directly, and file ids act as labels for reading the groups back. Functions ending in _data
 * supply rows, and Qt Test runs the matching test once per row.
 */
#include "store/FaceScanner.h"
#include "support/TestMain.h"

#include "engine/WireCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

namespace {

using Detected = FaceScanner::Detected;

// A face whose print sits at `x` on one axis: two faces are exactly |x1 - x2| apart.
Detected faceAt(qint64 file, const QString &kind, float x, double quality = 0.8)
{
    // The second value stays 0, so only x adds to a distance. It also makes each print two floats
    // long, which the unequal-length test and the expected embedding bytes depend on.
    return {file, kind, {0.0, 0.25, 0.5, 0.5}, quality, FeaturePrint{x, 0.0f}};
}

// Keeps group order, so comparing the result checks the order of members as well as who belongs.
QList<qint64> filesOf(const QList<Detected> &group)
{
    QList<qint64> files;
    for (const Detected &face : group)
        files.append(face.fileId);
    return files;
}

} // namespace

class FaceScannerTest : public QObject {
    Q_OBJECT
private slots:
    void thresholdsSplit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<float>("distance");
        QTest::addColumn<int>("groups");
        QTest::newRow("human at 0.4") << QStringLiteral("human") << 0.4f << 2;
        // nextafter gives the closest float under the limit, so this pair of rows pins the limit
        // as exclusive: 0.4 splits, one step less joins.
        QTest::newRow("human just below 0.4") << QStringLiteral("human") << std::nextafter(0.4f, 0.0f) << 1;
        QTest::newRow("pet at 0.5") << QStringLiteral("pet") << 0.5f << 2;
        QTest::newRow("pet just below 0.5") << QStringLiteral("pet") << std::nextafter(0.5f, 0.0f) << 1;
        // 0.45 lies between the two limits, so swapping them or sharing one would break this row
        // or the next.
        QTest::newRow("human at 0.45") << QStringLiteral("human") << 0.45f << 2;
        QTest::newRow("pet at 0.45") << QStringLiteral("pet") << 0.45f << 1;
    }
    void thresholdsSplit()
    {
        QFETCH(QString, kind);
        QFETCH(float, distance);
        QFETCH(int, groups);
        QCOMPARE(FeaturePrinter::distance(faceAt(1, kind, 0).print, faceAt(2, kind, distance).print), distance);
        QCOMPARE(FaceScanner::cluster({faceAt(1, kind, 0), faceAt(2, kind, distance)}).size(), groups);
    }

    void petsNeverJoinHumans()
    {
        // All prints are identical, so only the kind can separate them. Face 3 must also find the
        // first group again after the pet has opened another.
        const auto groups = FaceScanner::cluster({faceAt(1, "human", 0), faceAt(2, "pet", 0), faceAt(3, "human", 0)});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(filesOf(groups[0]), (QList<qint64>{1, 3}));
        QCOMPARE(groups[1][0].kind, QStringLiteral("pet"));
    }

    void leaderIsKept()
    {
        // B is near A, C near B but not near A: C starts a group of its own.
        const auto groups = FaceScanner::cluster({faceAt(1, "human", 0), faceAt(2, "human", 0.3f), faceAt(3, "human", 0.6f)});
        // Steps of 0.3 are under the human limit of 0.4, but face 3 is 0.6 from face 1. Joining
        // through any near member would give one group.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(filesOf(groups[0]), (QList<qint64>{1, 2}));
        QCOMPARE(filesOf(groups[1]), (QList<qint64>{3}));
    }

    void unequalPrintsNeverMatch()
    {
        Detected shorter = faceAt(2, "human", 0);
        // The one shared value is equal, so comparing only the common length would give distance 0
        // and merge the faces.
        shorter.print = {0.0f};
        QCOMPARE(FaceScanner::cluster({faceAt(1, "human", 0), shorter}).size(), 2);
    }

    void cover_data()
    {
        QTest::addColumn<QList<double>>("qualities");
        QTest::addColumn<int>("cover");
        QTest::newRow("one face") << QList<double>{0.6} << 0;
        // A tie goes to the earliest face, here index 1.
        QTest::newRow("second and third share the best") << QList<double>{0.6, 0.9, 0.9} << 1;
        QTest::newRow("first is best") << QList<double>{0.9, 0.6, 0.9} << 0;
        QTest::newRow("last is best") << QList<double>{0.5, 0.6, 0.7} << 2;
    }
    void cover()
    {
        QFETCH(QList<double>, qualities);
        QFETCH(int, cover);
        QList<Detected> group;
        // Ids start at 1 while cover counts from 0, so returning a file id would fail.
        for (qsizetype i = 0; i < qualities.size(); ++i)
            group.append(faceAt(i + 1, "pet", 0, qualities[i]));
        const FaceScanPayload::PersonGroup made = FaceScanner::personGroup(group);
        QCOMPARE(made.cover, cover);
        QCOMPARE(made.kind, QStringLiteral("pet"));
        QCOMPARE(made.faces.size(), qualities.size());
    }

    void emptyScanIsPeopleAlone()
    {
        QCOMPARE(wire::encode(FaceScanner::makePayload({})), QByteArray(R"({"people":[]})"));
    }

    void payloadKeys()
    {
        const FaceScanPayload payload = FaceScanner::makePayload({{faceAt(7, "human", 0.5f, 0.75)}});
        const QByteArray body = wire::encode(payload);
        QVERIFY(!body.contains("null"));
        QVERIFY(!body.contains("fileId"));
        const QJsonObject face = QJsonDocument::fromJson(body).object()["people"][0]["faces"][0].toObject();
        QCOMPARE(face["file_id"].toInteger(), 7);
        QCOMPARE(face["kind"].toString(), QStringLiteral("human"));
        QCOMPARE(face["bbox"].toArray(), (QJsonArray{0.0, 0.25, 0.5, 0.5}));
        QCOMPARE(face["quality"].toDouble(), 0.75);
        // 0.5f and 0.0f, little-endian.
        QCOMPARE(face["embedding"].toString(), QString::fromLatin1(QByteArray::fromHex("0000003f00000000").toBase64()));
    }

    void embeddingLength_data()
    {
        QTest::addColumn<int>("values");
        // Counts 0 to 2 cover each remainder of the byte length modulo 3, and so each base64
        // padding case.
        for (int n : {0, 1, 2, 3, 944})
            QTest::addRow("%d values", n) << n;
    }
    void embeddingLength()
    {
        QFETCH(int, values);
        const QString text = FaceScanner::embeddingText(FeaturePrint(values, 0.25f));
        // Padded base64 writes 4 characters per started 3 bytes: one value is 4 bytes, (4 + 2) / 3
        // = 2 blocks, 8 characters.
        QCOMPARE(text.size(), 4 * ((4 * values + 2) / 3));
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()).size(), 4 * values);
    }

    void nonFiniteNumbersFailToEncode()
    {
        FaceScanPayload payload = FaceScanner::makePayload({{faceAt(7, "human", 0)}});
        // Set after makePayload, so the failure has to come from encoding. JSON has no form for
        // NaN.
        payload.people[0].faces[0].quality = qQNaN();
        bool failed = false;
        try {
            wire::encode(payload);
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(FaceScannerTest)
#include "tst_facescanner.moc"
