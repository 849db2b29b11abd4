// Photos at the sizes cameras and editors make them, on the real stand-in engine: progressive JPEGs
// of 24 and 45 megapixels, a baseline one of 102, 8- and 16-bit TIFFs and a PNG of 24 import; 50 and
// 61 megapixel photos export at full size as JPEG and TIFF; a face scan reads a 61 megapixel original
// whose preview is gone and names the photo it could not read; the duplicate scan names a picture
// swapped in that its decode budget refuses; and stray bytes before a JPEG's frame hide none of what
// its decode holds.

#include "BadPictures.h"
#include "CameraPhotos.h"
#include "CatalogRows.h"
#include "SlowJobs.h"
#include "StandinProcess.h"

#include "support/TestMain.h"

#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using standin::StandinProcess;

namespace {

// Big pictures take a while to decode on a busy machine with the sanitizers.
constexpr int cameraJobMs = 600000;

// Every photo of the library by its file name: its id, width and height.
struct CameraPhoto
{
    qint64 id = 0;
    QSize size;
};
QMap<QString, CameraPhoto> cameraPhotos(const StandinProcess &engine)
{
    QMap<QString, CameraPhoto> photos;
    const QJsonArray images =
        engine.get(QStringLiteral("api/images"), standin::query({{"limit", "1000"}})).object().value(QStringLiteral("images")).toArray();
    for (const QJsonValue &image : images) {
        photos.insert(QFileInfo(image[QStringLiteral("path")].toString()).fileName(),
                      {image[QStringLiteral("id")].toInteger(),
                       QSize(image[QStringLiteral("width")].toInt(), image[QStringLiteral("height")].toInt())});
    }
    return photos;
}

QProcessEnvironment withDecodeBudget(int megabytes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORIMBEL_DECODE_BUDGET_MB"), QString::number(megabytes));
    return environment;
}

// Removes every preview the library keeps, as when its cache was cleared.
bool removePreviews(const QString &library)
{
    bool removed = true;
    for (const QVariantList &row : standin::catalogRows(library, QStringLiteral("SELECT cache_path FROM files")))
        removed = QFile::remove(library + QStringLiteral("/cache/previews/") + row.value(0).toString()) && removed;
    return removed;
}

// The portrait of opencv-doc, smoothly enlarged into the middle of a picture of `size`, grey around.
std::function<QRgb(int, int)> enlargedPortrait(const QImage &portrait, QSize size)
{
    const int side = size.height();
    const int left = (size.width() - side) / 2;
    return [portrait, side, left](int x, int y) -> QRgb {
        const double u = (x - left + 0.5) * portrait.width() / side - 0.5;
        const double v = (y + 0.5) * portrait.height() / side - 0.5;
        if (u < 0 || v < 0 || u > portrait.width() - 1 || v > portrait.height() - 1)
            return qRgb(128, 128, 128);
        const int x0 = int(u);
        const int y0 = int(v);
        const int x1 = std::min(x0 + 1, portrait.width() - 1);
        const int y1 = std::min(y0 + 1, portrait.height() - 1);
        const double fx = u - x0;
        const double fy = v - y0;
        const auto mix = [&](auto channel) {
            const double top = channel(portrait.pixel(x0, y0)) * (1 - fx) + channel(portrait.pixel(x1, y0)) * fx;
            const double bottom = channel(portrait.pixel(x0, y1)) * (1 - fx) + channel(portrait.pixel(x1, y1)) * fx;
            return int(std::lround(top * (1 - fy) + bottom * fy));
        };
        return qRgb(mix([](QRgb p) { return qRed(p); }), mix([](QRgb p) { return qGreen(p); }), mix([](QRgb p) { return qBlue(p); }));
    };
}

} // namespace

class StandinCameraFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Every one of them was refused as "too large to read" by a fixed bound of 128 MB a decode.
    void photosOfEveryCameraImport()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        struct Made
        {
            QString name;
            QSize size;
        };
        const QList<Made> made = {
            {"progressive-444-24mp.jpg", {6000, 4000}}, {"progressive-420-45mp.jpg", {8192, 5464}},
            {"baseline-102mp.jpg", {11648, 8736}},      {"lzw-8bit-24mp.tif", {6000, 4000}},
            {"plain-16bit-24mp.tif", {6000, 4000}},     {"camera-24mp.png", {6000, 4000}},
        };
        cameraphotos::Jpeg progressive444;
        progressive444.progressive = true;
        progressive444.subsampled = false;
        cameraphotos::Jpeg progressive420;
        progressive420.progressive = true;
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(made[0].name), made[0].size, progressive444, 1));
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(made[1].name), made[1].size, progressive420, 2));
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(made[2].name), made[2].size, {}, 3));
        QVERIFY(cameraphotos::writeTiff(photos.filePath(made[3].name), made[3].size, {}, 4));
        cameraphotos::Tiff deep;
        deep.bits = 16;
        deep.lzw = false;
        QVERIFY(cameraphotos::writeTiff(photos.filePath(made[4].name), made[4].size, deep, 5));
        QVERIFY(cameraphotos::writePng(photos.filePath(made[5].name), made[5].size, {}, 6));

        StandinProcess engine(library.filePath(QStringLiteral("C.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(engine.send("POST", QStringLiteral("api/throttle"), {{"level", "full"}, {"app_active", false}}).status, 200);
        const qint64 job = standin::startImport(engine, photos.path());
        const QJsonObject ended = standin::waitForJob(engine, job, cameraJobMs);
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(ended.value("result").toString(), QStringLiteral("6 added"));
        const QMap<QString, CameraPhoto> imported = cameraPhotos(engine);
        for (const Made &photo : made)
            QCOMPARE(imported.value(photo.name).size, photo.size);
        // The largest has its preview.
        const standin::HttpResult preview = engine.get(QStringLiteral("api/images/%1/cache").arg(imported.value(made[2].name).id));
        QCOMPARE(preview.status, 200);
        QCOMPARE(QImage::fromData(preview.body).size(), QSize(2048, 1536));
    }

    // Exported at full size, as JPEG and as TIFF: Qt's reader once kept its own limit of 128 MB a
    // picture, and the export said they were damaged.
    void fiftyAndSixtyOneMegapixelPhotosExportAtFullSize()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QTemporaryDir out;
        const QSize fifty(8688, 5792);
        const QSize sixtyOne(9504, 6336);
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(QStringLiteral("fifty.jpg")), fifty, {}, 11));
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(QStringLiteral("sixtyone.jpg")), sixtyOne, {}, 12));
        StandinProcess engine(library.filePath(QStringLiteral("E.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::waitForJob(engine, standin::startImport(engine, photos.path()), cameraJobMs).value("result").toString(),
                 QStringLiteral("2 added"));
        const QMap<QString, CameraPhoto> imported = cameraPhotos(engine);
        const QJsonArray ids{imported.value(QStringLiteral("fifty.jpg")).id, imported.value(QStringLiteral("sixtyone.jpg")).id};
        for (const QString &format : {QStringLiteral("jpeg"), QStringLiteral("tiff")}) {
            const QString dest = out.filePath(format);
            QVERIFY(QDir().mkpath(dest));
            const standin::HttpResult started =
                engine.send("POST", QStringLiteral("api/export"), {{"dest", dest}, {"format", format}, {"quality", 90}, {"file_ids", ids}});
            QCOMPARE(started.status, 200);
            const QJsonObject ended = standin::waitForJob(engine, started.object().value("id").toInteger(), cameraJobMs);
            QVERIFY2(ended.value("state").toString() == u"done", qPrintable(ended.value("error").toString()));
            const QString extension = format == u"jpeg" ? QStringLiteral("jpg") : QStringLiteral("tif");
            QCOMPARE(QImageReader(QDir(dest).filePath(QStringLiteral("fifty.") + extension)).size(), fifty);
            QCOMPARE(QImageReader(QDir(dest).filePath(QStringLiteral("sixtyone.") + extension)).size(), sixtyOne);
        }
    }

    // With the previews gone the scan reads the originals: the 61 megapixel portrait's face is found
    // (a full-size decode past Qt's own limit once left it out and said nothing), and a photo whose
    // file is no longer a picture is named.
    void aFaceScanReadsALargeOriginalAndNamesWhatItCannotRead()
    {
        const QImage portrait(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"));
        QVERIFY(!portrait.isNull());
        QTemporaryDir library;
        QTemporaryDir photos;
        const QSize size(9504, 6336);
        QVERIFY(cameraphotos::writeBytes(photos.filePath(QStringLiteral("portrait.jpg")),
                                         cameraphotos::jpeg(size, {}, enlargedPortrait(portrait.convertToFormat(QImage::Format_RGB32), size))));
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(QStringLiteral("later-damaged.jpg")), QSize(640, 480), {}, 21));
        const QString libraryPath = library.filePath(QStringLiteral("F.korimbel"));
        StandinProcess engine(libraryPath, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::waitForJob(engine, standin::startImport(engine, photos.path()), cameraJobMs).value("result").toString(),
                 QStringLiteral("2 added"));
        const QMap<QString, CameraPhoto> imported = cameraPhotos(engine);
        QVERIFY(removePreviews(libraryPath));
        const QString damaged = photos.filePath(QStringLiteral("later-damaged.jpg"));
        QVERIFY(badpictures::write(damaged, "a shopping list, not a photo\n"));

        const qint64 scan = engine.send("POST", QStringLiteral("api/faces/scan"), QJsonObject{}).object().value("id").toInteger();
        const QJsonObject ended = standin::waitForJob(engine, scan, cameraJobMs);
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        const QJsonArray persons = engine.get(QStringLiteral("api/images/%1/people").arg(imported.value(QStringLiteral("portrait.jpg")).id))
                                       .object()
                                       .value(QStringLiteral("persons"))
                                       .toArray();
        QVERIFY(!persons.isEmpty());
        QCOMPARE(ended.value("result").toString(), QStringLiteral("1 photo could not be read"));
        QCOMPARE(standin::namedUnreadable(ended), QStringList{damaged});
    }

    // A photo's file replaced in place by a few kilobytes declaring a picture whose decode would
    // take more than the budget: the scan's rehash refuses it from its header and names it.
    void theDuplicateScanNamesAPictureItsBudgetRefuses()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        standin::writePhotos(photos.path(), 3, 60);
        StandinProcess engine(library.filePath(QStringLiteral("D.korimbel")), withDecodeBudget(256));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("3 added"));
        // Its coefficients alone would take about 400 MB.
        const QString swapped = photos.filePath(QStringLiteral("p001.jpg"));
        QVERIFY(badpictures::write(swapped, badpictures::jpegDeclaring(12000, 12000, true)));

        const qint64 scan = engine.send("POST", QStringLiteral("api/dedup/scan"), {{"collection", 0}}).object().value("id").toInteger();
        const QJsonObject ended = standin::waitForJob(engine, scan, cameraJobMs);
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        QVERIFY2(ended.value("result").toString().endsWith(QStringLiteral(", 1 changed files hashed again, 1 too large to read")),
                 qPrintable(ended.value("result").toString()));
        QCOMPARE(standin::namedUnreadable(ended), QStringList{swapped});
    }

    // Two stray bytes before a 24 megapixel progressive 4:4:4 JPEG's frame: libjpeg reads past them
    // and so does the cost of its decode, which keeps every coefficient (144 MB). Over a budget of
    // 128 MB it is refused and named; within the engine's own it comes in.
    void strayBytesBeforeTheFrameHideNoCost()
    {
        QTemporaryDir photos;
        cameraphotos::Jpeg style;
        style.progressive = true;
        style.subsampled = false;
        style.junkBeforeFrame = 2;
        const QString stray = photos.filePath(QStringLiteral("stray.jpg"));
        QVERIFY(cameraphotos::writeJpeg(stray, QSize(6000, 4000), style, 31));
        QVERIFY(cameraphotos::writeJpeg(photos.filePath(QStringLiteral("small.jpg")), QSize(800, 600), {}, 32));
        {
            QTemporaryDir library;
            StandinProcess engine(library.filePath(QStringLiteral("S.korimbel")), withDecodeBudget(128));
            QVERIFY(engine.start());
            const QJsonObject ended = standin::waitForJob(engine, standin::startImport(engine, photos.path()), cameraJobMs);
            QCOMPARE(ended.value("result").toString(), QStringLiteral("1 added, 1 too large to read"));
            QCOMPARE(standin::namedUnreadable(ended), QStringList{stray});
        }
        QTemporaryDir library;
        StandinProcess engine(library.filePath(QStringLiteral("T.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::waitForJob(engine, standin::startImport(engine, photos.path()), cameraJobMs).value("result").toString(),
                 QStringLiteral("2 added"));
        QCOMPARE(cameraPhotos(engine).value(QStringLiteral("stray.jpg")).size, QSize(6000, 4000));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinCameraFilesTest)
#include "tst_standincamerafiles.moc"
