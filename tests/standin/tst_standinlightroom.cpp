// Lightroom sidecars on the stand-in engine: what "api/images/<id>/lightroom" tells of a JPEG with
// a sidecar, the develop switch rendering the sidecar's crop, and the import applying the edits.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/TestMain.h"

#include "engine/WireCoding.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/LightroomInfo.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// Fills a fixed XMP packet: `description` lands inside the opening rdf:Description tag as
// attributes, `elements` between its tags as children, so a test can state the same property
// either way. Both go through one two-argument arg() call, which substitutes in a single pass, so
// a percent sign in either text is not taken for a placeholder.
QByteArray sidecarXml(const QString &description, const QString &elements = {})
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                       "  <rdf:Description rdf:about=\"\"\n"
                                       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                                       "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
                                       "    %1>%2</rdf:Description>\n"
                                       " </rdf:RDF>\n"
                                       "</x:xmpmeta>\n");
    return xml.arg(description, elements).toUtf8();
}

// The crop edges are fractions of the frame: 0.6 - 0.1 and 0.7 - 0.2 leave half of each side, so a
// 400 x 300 photo comes out at 200 x 150. The tests below rest on these numbers; change them
// together.
const QString croppedEdits = QStringLiteral("xmp:Rating=\"3\" xmp:Label=\"Red\" crs:Exposure2012=\"+0.50\" crs:Contrast2012=\"+10\" "
                                            "crs:HasCrop=\"True\" crs:CropLeft=\"0.1\" crs:CropTop=\"0.2\" crs:CropRight=\"0.6\" "
                                            "crs:CropBottom=\"0.7\" crs:CropAngle=\"0\"");

// QVERIFY returns from this helper only: a failed open is recorded as a test failure, but the
// caller runs on. The bytes are flushed when `file` goes out of scope, so they are on disk before
// an engine reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Asks the engine anew on each call, so the item shows the photo's state at that moment; an item
// fetched before a develop request stays as it was. Matches the bare file name, and a name not
// found gives a default ImageItem, which callers don't check.
ImageItem photoNamed(const StandinProcess &engine, const QString &name)
{
    const ImagesResponse all = wire::decode<ImagesResponse>(engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}})).body);
    for (const ImageItem &item : all.images)
        if (QFileInfo(item.path).fileName() == name)
            return item;
    return {};
}

// Measures the picture actually served rather than trusting reported dimensions. A width of 0
// leaves "w" out of the request. A reply that is no picture decodes to a null image of size 0 x 0,
// so an error answer fails the size comparisons.
QSize previewSize(const StandinProcess &engine, qint64 id, int width = 0)
{
    QUrlQuery query;
    if (width > 0)
        query.addQueryItem(QStringLiteral("w"), QString::number(width));
    const HttpResult reply = engine.get(QStringLiteral("api/images/%1/cache").arg(id), query);
    return QImage::fromData(reply.body).size();
}

// Three photos covering the sidecar cases: one with edits, one with a label and rating but no
// edits, one without a sidecar. `engine` is declared after `library` because its initialiser uses
// that folder, and it is destroyed before both folders are removed.
struct SidecarLibrary
{
    QTemporaryDir library;
    QTemporaryDir photos;
    StandinProcess engine{library.filePath("L.korimbel")};

    // Only writes files. The engine is left unstarted, so a test can add more photos or sidecars
    // before it starts and imports.
    SidecarLibrary()
    {
        fixtures::writePhoto(photos.filePath("edited.jpg"), 1, 400, 300);
        writeFile(photos.filePath("edited.xmp"), sidecarXml(croppedEdits));
        fixtures::writePhoto(photos.filePath("labelled.jpg"), 2, 400, 300);
        writeFile(photos.filePath("labelled.jpg.xmp"),
                  sidecarXml(QString(), QStringLiteral("<xmp:Label>Orange</xmp:Label><xmp:Rating>0</xmp:Rating>")));
        fixtures::writePhoto(photos.filePath("plain.jpg"), 3, 400, 300);
    }
};

} // namespace

// Each test builds its own SidecarLibrary, so no catalog or file carries over and the tests can
// run in any order.
class StandinLightroomTest : public QObject
{
    Q_OBJECT

private slots:
    void aSidecarShowsItsRatingLabelAndDevelopRows()
    {
        SidecarLibrary fixture;
        QVERIFY(fixture.engine.start());
        QCOMPARE(standin::importFolder(fixture.engine, fixture.photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem edited = photoNamed(fixture.engine, "edited.jpg");
        const LightroomInfo info =
            wire::decode<LightroomInfo>(fixture.engine.get(QStringLiteral("api/images/%1/lightroom").arg(edited.id)).body);
        QVERIFY(info.present);
        QCOMPARE(info.sidecarPath.value_or(QString()), fixture.photos.filePath("edited.xmp"));
        QCOMPARE(info.rating, std::optional<qint64>(3));
        QCOMPARE(info.label, std::optional<QString>(QStringLiteral("Red")));
        QList<QPair<QString, QString>> rows;
        for (const LightroomAdjustment &a : info.adjustments.value_or(QList<LightroomAdjustment>()))
            rows.append({a.label, a.value});
        // Rating and label have fields of their own and make no row here, and neither does the
        // zero crop angle. The four crop edges fold into one row giving the share of width and
        // height kept.
        QCOMPARE(rows, (QList<QPair<QString, QString>>{{"Exposure", "+0.50"}, {"Contrast", "+10"}, {"Crop", "50 × 50 %"}}));

        // The photo's own name with ".xmp" after it counts as well; element values read like attributes.
        const LightroomInfo labelled = wire::decode<LightroomInfo>(
            fixture.engine.get(QStringLiteral("api/images/%1/lightroom").arg(photoNamed(fixture.engine, "labelled.jpg").id)).body);
        QVERIFY(labelled.present);
        QCOMPARE(labelled.label, std::optional<QString>(QStringLiteral("Orange")));
        // A rating of 0 written in the sidecar must arrive as 0, distinct from no rating at all.
        QCOMPARE(labelled.rating, std::optional<qint64>(0));
        // The fallback holds one row on purpose: a reply that leaves the list out fails, and only
        // a list that is present and empty passes.
        QVERIFY(labelled.adjustments.value_or(QList<LightroomAdjustment>{{"x", "y"}}).isEmpty());

        const LightroomInfo none = wire::decode<LightroomInfo>(
            fixture.engine.get(QStringLiteral("api/images/%1/lightroom").arg(photoNamed(fixture.engine, "plain.jpg").id)).body);
        QVERIFY(!none.present);
    }

    void developRendersTheSidecarsCrop()
    {
        SidecarLibrary fixture;
        StandinProcess &engine = fixture.engine;
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, fixture.photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem edited = photoNamed(engine, "edited.jpg");
        QVERIFY(!edited.editsApplied.value_or(false));
        QCOMPARE(previewSize(engine, edited.id), QSize(400, 300));

        const HttpResult applied = engine.send("POST", QStringLiteral("api/images/%1/develop").arg(edited.id), {{"apply", true}});
        QCOMPARE(applied.status, 200);
        const ImageItem developed = wire::decode<ImageItem>(applied.body);
        QVERIFY(developed.editsApplied.value_or(false));
        // The version must rise by exactly one with the switch; a missing version counts as 0 on
        // both sides.
        QCOMPARE(developed.cacheVersion.value_or(0), edited.cacheVersion.value_or(0) + 1);
        // Left 0.1 to right 0.6 of 400, top 0.2 to bottom 0.7 of 300.
        QCOMPARE(previewSize(engine, edited.id), QSize(200, 150));
        // 100 becomes 256, and the crop is only 200 wide, so it is served at its own size and not
        // enlarged.
        const QSize small = previewSize(engine, edited.id, 100); // asked widths round up to 256
        QCOMPARE(small, QSize(200, 150));

        const HttpResult dropped = engine.send("POST", QStringLiteral("api/images/%1/develop").arg(edited.id), {{"apply", false}});
        QCOMPARE(dropped.status, 200);
        // Falls back to true, so the reply has to say false outright; a missing field fails.
        QVERIFY(!wire::decode<ImageItem>(dropped.body).editsApplied.value_or(true));
        QCOMPARE(previewSize(engine, edited.id), QSize(400, 300));

        // Nothing to render: refused, the photo unchanged.
        const ImageItem plain = photoNamed(engine, "plain.jpg");
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/%1/develop").arg(plain.id), {{"apply", true}}).status, 409);
        // A sidecar alone is not enough: this one carries just a label and a rating, and is
        // refused like the photo without any.
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/%1/develop").arg(photoNamed(engine, "labelled.jpg").id),
                             {{"apply", true}})
                     .status,
                 409);
    }

    // The option travels with the import request, and the cropped preview must be there without
    // any develop call. Photos with nothing to apply keep the flag off.
    void theImportAppliesTheEditsWhenAsked()
    {
        SidecarLibrary fixture;
        QVERIFY(fixture.engine.start());
        const QJsonObject extra{{QStringLiteral("apply_lightroom_edits"), true}};
        QCOMPARE(standin::importFolder(fixture.engine, fixture.photos.path(), extra).value("state").toString(),
                 QStringLiteral("done"));
        const ImageItem edited = photoNamed(fixture.engine, "edited.jpg");
        QVERIFY(edited.editsApplied.value_or(false));
        QCOMPARE(previewSize(fixture.engine, edited.id), QSize(200, 150));
        QVERIFY(!photoNamed(fixture.engine, "plain.jpg").editsApplied.value_or(false));
        QVERIFY(!photoNamed(fixture.engine, "labelled.jpg").editsApplied.value_or(false));
    }

    void aHostileOrHugeSidecarIsHarmless()
    {
        SidecarLibrary fixture;
        // Five MiB of the letter x, which is not XML, beside the photo the fixture leaves without
        // a sidecar. It must be written before the import below.
        writeFile(fixture.photos.filePath("plain.xmp"), QByteArray(int(5 * 1024 * 1024), 'x'));
        fixtures::writePhoto(fixture.photos.filePath("bomb.jpg"), 4, 100, 80);
        // Nested entities: a is 10 characters, b is 8 times a (80), c is 8 times b (640), and the
        // body's three c make 1920.
        writeFile(fixture.photos.filePath("bomb.xmp"),
                  "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><x>&c;&c;&c;</x>");
        QVERIFY(fixture.engine.start());
        QCOMPARE(standin::importFolder(fixture.engine, fixture.photos.path()).value("state").toString(), QStringLiteral("done"));
        for (const QString &name : {QStringLiteral("plain.jpg"), QStringLiteral("bomb.jpg")}) {
            const HttpResult reply = fixture.engine.get(QStringLiteral("api/images/%1/lightroom").arg(photoNamed(fixture.engine, name).id));
            QCOMPARE(reply.status, 200);
            const LightroomInfo info = wire::decode<LightroomInfo>(reply.body);
            // The sidecar still counts as present, though no rating or adjustment comes out of it.
            QVERIFY(info.present);
            QVERIFY(!info.rating);
            QVERIFY(info.adjustments.value_or(QList<LightroomAdjustment>()).isEmpty());
        }
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinLightroomTest)
#include "tst_standinlightroom.moc"
