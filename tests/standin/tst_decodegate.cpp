// The stand-in's one way to decode a picture, in this process: the budget every decode reserves
// from (first come, first served, checked against a model of its queue), costs read by the formats'
// own decoders (stray bytes before a JPEG's frame hide none of its coefficients), refusals only
// when the smallest decode alone exceeds the whole budget, reduced decodes of every format and
// layout that hold about the reduced picture, damage told from a file cut short, orientation, and a
// look through the sources that finds any decode going around the gate.

#include "BadPictures.h"
#include "CameraPhotos.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "disk/DecodeBudget.h"
#include "disk/DecodeGate.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>

namespace {

constexpr qint64 gateMegabyte = DecodeBudget::megabyte;

// One client of a budget: it asks for its bytes on a thread of its own, which ends once they are
// granted.
struct BudgetClient
{
    qint64 bytes = 0;
    std::atomic<bool> granted{false};
    DecodeBudget::Lease lease;
    std::thread asking;

    void ask(DecodeBudget &budget)
    {
        asking = std::thread([this, &budget] {
            lease = budget.reserve(bytes);
            granted = true;
        });
    }
    void settle()
    {
        if (asking.joinable())
            asking.join();
    }
};

// Waits for the clients' threads to reach what the check asks (they only ask and take their
// grants), without a pause between looks; false past the hang guard.
template <typename Condition>
bool budgetSettles(Condition condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > testing::hangGuardMs)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Lets every client of a run go, granted or still waiting, so that no thread outlives the budget
// (also when a check fails half-way).
struct BudgetClients
{
    std::deque<std::unique_ptr<BudgetClient>> all;

    ~BudgetClients()
    {
        for (bool waiting = true; waiting;) {
            waiting = false;
            for (const auto &client : all) {
                if (client->granted) {
                    client->settle();
                    client->lease.release();
                } else {
                    waiting = true;
                }
            }
            if (waiting)
                std::this_thread::yield();
        }
    }
};

// What a picture's average colour over a block of the result should be near.
bool nearColour(QRgb got, QRgb wanted, int tolerance)
{
    return std::abs(qRed(got) - qRed(wanted)) <= tolerance && std::abs(qGreen(got) - qGreen(wanted)) <= tolerance
           && std::abs(qBlue(got) - qBlue(wanted)) <= tolerance;
}

// The colour the stored picture has under the result's pixel (x, y) of a picture of `made` size.
QRgb storedColourUnder(int x, int y, QSize made, QSize stored, quint32 seed)
{
    return cameraphotos::colourAt(int((x + 0.5) * stored.width() / made.width()), int((y + 0.5) * stored.height() / made.height()), stored,
                                  seed);
}

QString gateSourceDir()
{
    return qEnvironmentVariable("KORIMBEL_SOURCE_DIR");
}

} // namespace

class DecodeGateTest : public QObject {
    Q_OBJECT
private slots:
    // A small reservation that would fit waits behind a larger one asked first: the large one is
    // never overtaken for ever.
    void aReservationWaitsItsTurnBehindALargerOne()
    {
        DecodeBudget budget(100);
        DecodeBudget::Lease first = budget.reserve(60);
        BudgetClient large;
        large.bytes = 50;
        large.ask(budget);
        QTRY_COMPARE(budget.waiting(), 1);
        BudgetClient small;
        small.bytes = 10;
        small.ask(budget);
        QTRY_COMPARE(budget.waiting(), 2);
        QVERIFY(!large.granted && !small.granted);

        first.release();
        QTRY_VERIFY(large.granted && small.granted);
        large.settle();
        small.settle();
        QCOMPARE(budget.reserved(), 60);
        QCOMPARE(budget.mostReserved(), 60);
        // Shrinking gives back what the picture no longer holds.
        large.lease.shrinkTo(20);
        QCOMPARE(budget.reserved(), 30);
        small.lease = DecodeBudget::Lease();
        QCOMPARE(budget.reserved(), 20);
        // Never more than the whole budget, whatever is asked.
        large.lease.release();
        QCOMPARE(budget.reserve(1000).bytes(), 100);
        QCOMPARE(budget.reserved(), 0);
    }

    // Clients ask and let go in a seeded random order; after every step the granted clients, the
    // bytes reserved and the queue are the model's: grants in the order of asking, while the first in
    // line fits. KORIMBEL_BUDGET_SEED replays a seed; KORIMBEL_BUDGET_SEEDS and KORIMBEL_BUDGET_STEPS
    // run longer (scripts/decode-budget-model).
    void theBudgetFollowsAModelOfItsQueue()
    {
        const bool replay = qEnvironmentVariableIsSet("KORIMBEL_BUDGET_SEED");
        const quint32 firstSeed = replay ? quint32(qEnvironmentVariableIntValue("KORIMBEL_BUDGET_SEED")) : 1;
        const bool longer = qEnvironmentVariableIsSet("KORIMBEL_BUDGET_SEEDS");
        const int seeds = replay ? 1 : longer ? qEnvironmentVariableIntValue("KORIMBEL_BUDGET_SEEDS") : 10;
        const int steps = qEnvironmentVariableIsSet("KORIMBEL_BUDGET_STEPS") ? qEnvironmentVariableIntValue("KORIMBEL_BUDGET_STEPS") : 60;
        for (quint32 seed = firstSeed; seed < firstSeed + quint32(seeds); ++seed) {
            QRandomGenerator random(seed);
            const qint64 total = 100;
            DecodeBudget budget(total);
            BudgetClients clients;
            QList<BudgetClient *> queue; // the model's: asked, not granted
            QList<BudgetClient *> holding; // the model's: granted, not let go
            qint64 reserved = 0;
            for (int step = 0; step < steps; ++step) {
                const bool ask = holding.isEmpty() || (queue.size() < 6 && random.bounded(2) == 0);
                QString event;
                if (ask) {
                    clients.all.push_back(std::make_unique<BudgetClient>());
                    BudgetClient *client = clients.all.back().get();
                    client->bytes = random.bounded(1, int(total) + 1);
                    queue.append(client);
                    event = QStringLiteral("ask %1").arg(client->bytes);
                    client->ask(budget);
                } else {
                    BudgetClient *client = holding.takeAt(random.bounded(int(holding.size())));
                    reserved -= client->bytes;
                    event = QStringLiteral("let go %1").arg(client->bytes);
                    client->lease.release();
                }
                while (!queue.isEmpty() && reserved + queue.first()->bytes <= total) {
                    reserved += queue.first()->bytes;
                    holding.append(queue.takeFirst());
                }
                const QString where = QStringLiteral("seed %1, step %2 (%3)").arg(seed).arg(step).arg(event);
                QVERIFY2(budgetSettles([&] {
                             return budget.waiting() == queue.size()
                                    && std::all_of(holding.cbegin(), holding.cend(), [](BudgetClient *c) { return c->granted.load(); });
                         }),
                         qPrintable(where));
                for (BudgetClient *client : std::as_const(queue))
                    QVERIFY2(!client->granted, qPrintable(where));
                QVERIFY2(budget.reserved() == reserved, qPrintable(where));
                QVERIFY2(budget.mostReserved() <= total, qPrintable(where));
            }
        }
    }

    // Two stray bytes before a progressive 4:4:4 JPEG's frame: libjpeg reads past them, and so does
    // the cost, which holds the whole picture's coefficients (3 × 24 million × 2 bytes).
    void junkBeforeTheFrameHidesNoCoefficients()
    {
        const QSize size(6000, 4000);
        cameraphotos::Jpeg style;
        style.progressive = true;
        style.subsampled = false;
        style.junkBeforeFrame = 2;
        const QByteArray bytes = cameraphotos::jpeg(size, style, 5);
        QVERIFY(!bytes.isEmpty());
        const qint64 coefficients = qint64(size.width()) * size.height() / 64 * 128 * 3;

        DecodeBudget small(128 * gateMegabyte);
        const DecodeGate::Decoded refused = DecodeGate::decode(bytes, {2048}, small);
        QCOMPARE(refused.refusal, DecodeGate::Refusal::tooLarge);
        QVERIFY2(refused.reason.startsWith(u"too large to decode (6000×4000 pixels would take about "_qs), qPrintable(refused.reason));
        QVERIFY2(refused.reason.endsWith(u", at most 128 MB)"_qs), qPrintable(refused.reason));
        QCOMPARE(small.mostReserved(), 0);

        DecodeBudget enough(DecodeBudget::defaultTotal);
        const DecodeGate::Decoded decoded = DecodeGate::decode(bytes, {2048}, enough);
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
        QCOMPARE(decoded.picture.size(), QSize(2048, 1365));
        QVERIFY(enough.mostReserved() >= coefficients);
        QVERIFY(nearColour(decoded.picture.pixel(1000, 700), storedColourUnder(1000, 700, decoded.picture.size(), size, 5), 16));
    }

    // Refused only when the decode alone would not fit the whole budget, named with its pixel size
    // and what it would take.
    void aPictureIsRefusedOnlyWhenItCannotFitAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("longSide");
        QTest::addColumn<qint64>("budgetMegabytes");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("pixels");
        // Its coefficients alone: about 2.6 GB.
        QTest::newRow("progressive bomb") << badpictures::jpegDeclaring(30000, 30000, true) << 2048 << qint64(1024) << true
                                          << "30000×30000";
        const QByteArray full = cameraphotos::jpeg(QSize(3000, 2000), {}, 3);
        QTest::newRow("a full-size decode over a small budget") << full << 0 << qint64(20) << true << "3000×2000";
        QTest::newRow("its preview within it") << full << 1024 << qint64(20) << false << QString();
    }
    void aPictureIsRefusedOnlyWhenItCannotFitAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, longSide);
        QFETCH(qint64, budgetMegabytes);
        QFETCH(bool, refused);
        QFETCH(QString, pixels);
        DecodeBudget budget(budgetMegabytes * gateMegabyte);
        const DecodeGate::Decoded decoded = DecodeGate::decode(bytes, {longSide}, budget);
        QCOMPARE(decoded.refusal == DecodeGate::Refusal::tooLarge, refused);
        if (refused) {
            QVERIFY(decoded.picture.isNull());
            QVERIFY2(decoded.reason.contains(pixels + QStringLiteral(" pixels would take about ")), qPrintable(decoded.reason));
            QCOMPARE(budget.mostReserved(), 0);
        } else {
            QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
        }
    }

    // A baseline JPEG of 102 megapixels decoded for its preview reserves about the preview, not the
    // picture (which would be 400 MB).
    void aReducedDecodeHoldsAboutItsPreview()
    {
        const QSize size(11648, 8736);
        const QByteArray bytes = cameraphotos::jpeg(size, {}, 9);
        QVERIFY(!bytes.isEmpty());
        DecodeBudget budget(DecodeBudget::defaultTotal);
        {
            const DecodeGate::Decoded decoded = DecodeGate::decode(bytes, {2048}, budget);
            QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
            QCOMPARE(decoded.picture.size(), QSize(2048, 1536));
            QCOMPARE(decoded.storedSize, size);
            QVERIFY2(budget.mostReserved() < 48 * gateMegabyte + bytes.size(), qPrintable(QString::number(budget.mostReserved())));
            // What stays reserved is the picture.
            QCOMPARE(budget.reserved(), decoded.picture.sizeInBytes());
        }
        QCOMPARE(budget.reserved(), 0);
    }

    // Every format and layout a camera or an editor writes, decoded reduced: the size asked and the
    // colours of the picture.
    void everyLayoutDecodesReducedToItsColours_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = {"jpeg baseline 4:2:0", "jpeg progressive 4:4:4", "jpeg grey", "jpeg cmyk", "tiff 8-bit lzw",
                                   "tiff 16-bit", "tiff cmyk", "tiff palette", "tiff alpha", "tiff tiles", "png 8-bit",
                                   "png 16-bit alpha", "png interlaced"};
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyLayoutDecodesReducedToItsColours()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture"));
        const QSize size(960, 640);
        const quint32 seed = 77;
        bool gray = false;
        bool written = false;
        if (name.startsWith(u"jpeg")) {
            cameraphotos::Jpeg style;
            style.progressive = name.contains(u"progressive");
            style.subsampled = !name.contains(u"4:4:4");
            style.gray = gray = name.contains(u"grey");
            style.cmyk = name.contains(u"cmyk");
            style.quality = 95;
            written = cameraphotos::writeJpeg(path, size, style, seed);
        } else if (name.startsWith(u"tiff")) {
            cameraphotos::Tiff style;
            style.bits = name.contains(u"16-bit") ? 16 : 8;
            style.lzw = name.contains(u"lzw");
            style.cmyk = name.contains(u"cmyk");
            style.palette = gray = name.contains(u"palette");
            style.alpha = name.contains(u"alpha");
            style.tile = name.contains(u"tiles") ? 256 : 0;
            written = cameraphotos::writeTiff(path, size, style, seed);
        } else {
            cameraphotos::Png style;
            style.bits = name.contains(u"16-bit") ? 16 : 8;
            style.alpha = name.contains(u"alpha");
            style.interlaced = name.contains(u"interlaced");
            written = cameraphotos::writePng(path, size, style, seed);
        }
        QVERIFY(written);
        DecodeBudget budget(DecodeBudget::defaultTotal);
        const DecodeGate::Decoded decoded = DecodeGate::decode(path, {300}, budget);
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
        QCOMPARE(decoded.storedSize, size);
        QCOMPARE(decoded.picture.size(), QSize(300, 200));
        for (const QPoint at : {QPoint(10, 10), QPoint(150, 100), QPoint(290, 20), QPoint(20, 190), QPoint(280, 180)}) {
            QRgb wanted = storedColourUnder(at.x(), at.y(), decoded.picture.size(), size, seed);
            if (gray)
                wanted = qRgb(qGray(wanted), qGray(wanted), qGray(wanted));
            const QRgb got = decoded.picture.pixel(at);
            QVERIFY2(nearColour(got, wanted, 14), qPrintable(QStringLiteral("at %1,%2: got %3, wanted %4")
                                                                  .arg(at.x()).arg(at.y())
                                                                  .arg(got, 8, 16, QLatin1Char('0'))
                                                                  .arg(wanted, 8, 16, QLatin1Char('0'))));
        }
    }

    // At full size a picture keeps what its format holds: a grey JPEG stays grey, a 16-bit TIFF
    // keeps its 16 bits.
    void aFullSizeDecodeKeepsTheDepth()
    {
        QTemporaryDir dir;
        const QString tiff = dir.filePath(QStringLiteral("deep.tif"));
        cameraphotos::Tiff deep;
        deep.bits = 16;
        QVERIFY(cameraphotos::writeTiff(tiff, QSize(400, 300), deep, 4));
        const DecodeGate::Decoded wide = DecodeGate::decode(tiff, {});
        QVERIFY2(wide.ok(), qPrintable(wide.reason));
        QCOMPARE(wide.picture.size(), QSize(400, 300));
        QVERIFY(wide.picture.depth() == 64);

        cameraphotos::Jpeg grey;
        grey.gray = true;
        const DecodeGate::Decoded flat = DecodeGate::decode(cameraphotos::jpeg(QSize(400, 300), grey, 4), {});
        QVERIFY2(flat.ok(), qPrintable(flat.reason));
        QCOMPARE(flat.picture.format(), QImage::Format_Grayscale8);
    }

    // The picture comes upright as its file's orientation says, or as stored when asked.
    void theOrientationTurnsThePicture_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("longSide");
        QTest::newRow("jpeg, reduced") << "jpeg" << 300;
        QTest::newRow("jpeg, full size") << "jpeg" << 0;
        QTest::newRow("tiff, reduced") << "tiff" << 300;
        QTest::newRow("tiff, full size") << "tiff" << 0;
    }
    void theOrientationTurnsThePicture()
    {
        QFETCH(QString, format);
        QFETCH(int, longSide);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("turned"));
        const QSize size(600, 400);
        if (format == u"jpeg") {
            cameraphotos::Jpeg style;
            style.orientation = 6;
            style.quality = 95;
            QVERIFY(cameraphotos::writeJpeg(path, size, style, 2));
        } else {
            cameraphotos::Tiff style;
            style.orientation = 6;
            QVERIFY(cameraphotos::writeTiff(path, size, style, 2));
        }
        const DecodeGate::Decoded decoded = DecodeGate::decode(path, {longSide});
        QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
        QCOMPARE(decoded.transformation, QImageIOHandler::TransformationRotate90);
        QCOMPARE(decoded.uprightSize(), size.transposed());
        const QImage &picture = decoded.picture;
        QCOMPARE(picture.size(), longSide > 0 ? QSize(200, 300) : size.transposed());
        // Turned a quarter clockwise: the stored bottom-left corner is at the top left, the stored
        // top-left corner at the top right.
        QVERIFY(nearColour(picture.pixel(2, 2), cameraphotos::colourAt(2, size.height() - 3, size, 2), 16));
        QVERIFY(nearColour(picture.pixel(picture.width() - 3, 2), cameraphotos::colourAt(2, 2, size, 2), 16));

        const DecodeGate::Decoded stored = DecodeGate::decode(path, {longSide, false});
        QCOMPARE(stored.picture.size(), longSide > 0 ? QSize(300, 200) : size);
    }

    // What the decoder cannot read is damage; a JPEG whose file ends early is cut short, and its
    // picture is what came. A JPEG bomb, far too short for the picture it declares, is damaged before
    // anything is decoded; a byte gone wrong in the data is read as libjpeg reads it.
    void damageIsToldFromAFileCutShort_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("cutShort");
        const QByteArray whole = cameraphotos::jpeg(QSize(800, 600), {}, 8);
        const qsizetype scan = whole.indexOf("\xFF\xDA");
        QTest::newRow("words") << QByteArray("a shopping list, not a photo\n") << false << false;
        QTest::newRow("nothing") << QByteArray() << false << false;
        QTest::newRow("jpeg cut in its header") << whole.left(scan) << false << true;
        QTest::newRow("jpeg cut in its picture") << whole.left(whole.size() * 2 / 3) << true << true;
        QTest::newRow("jpeg without its end") << whole.chopped(2) << true << true;
        QTest::newRow("baseline bomb") << badpictures::jpegDeclaring(30000, 30000, false) << false << false;
        QTest::newRow("progressive bomb within the budget") << badpictures::jpegDeclaring(8000, 8000, true) << false << false;
        QByteArray flipped = whole;
        flipped[flipped.size() / 2] = char(flipped.at(flipped.size() / 2) ^ 0x5a);
        QTest::newRow("jpeg with a byte gone wrong") << flipped << true << false;
        QTest::newRow("png bomb") << badpictures::pngDeclaring(30000, 30000) << false << false;
        QTemporaryDir dir;
        cameraphotos::writeTiff(dir.filePath(QStringLiteral("t.tif")), QSize(800, 600), {}, 8);
        QFile tiff(dir.filePath(QStringLiteral("t.tif")));
        tiff.open(QIODevice::ReadOnly);
        QTest::newRow("tiff cut short") << tiff.readAll().left(20000) << false << false;
    }
    void damageIsToldFromAFileCutShort()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, picture);
        QFETCH(bool, cutShort);
        const DecodeGate::Decoded decoded = DecodeGate::decode(bytes, {1024});
        QCOMPARE(decoded.ok(), picture);
        QCOMPARE(decoded.cutShort, cutShort);
        if (!picture) {
            QCOMPARE(decoded.refusal, DecodeGate::Refusal::damaged);
            QVERIFY2(decoded.reason.startsWith(u"damaged ("_qs), qPrintable(decoded.reason));
        }
    }

    // Every decode of the stand-in, and of the platform layer it shares, goes through the gate: a
    // decoder called anywhere else in their sources is found here, named with its file and line.
    void everyDecodeGoesThroughTheGate()
    {
        const QString source = gateSourceDir();
        QVERIFY2(QFileInfo(source + QStringLiteral("/standin/disk/DecodeGate.cpp")).exists(), qPrintable(source));
        // What decodes a picture: Qt's readers and loaders, OpenCV's, the formats' libraries, and the
        // platform detector's own decode.
        const QRegularExpression decoder(QStringLiteral(
            R"(\bQImageReader\b|\bQImage\s*::\s*fromData\b|\bloadFromData\b|\bQImage\s*\(\s*(QString|QStringLiteral|u"|")|\bQPixmap\b|)"
            R"(\bQImage\s*::\s*load\b|\.load\s*\(\s*(path|file|fileName|QString)|\bimread\b|\bimdecode\b|\bjpeg_read_header\b|)"
            R"(\bjpeg_create_decompress\b|\bpng_create_read_struct\b|\bpng_read_|\bTIFFClientOpen|\bTIFFOpen\b|\bTIFFReadRGBA|)"
            R"(\bFaceDetector\s*::\s*decode\b)"));
        // The gate's own readers; and the platform detector's decode, which only the application
        // calls on the engine's previews (the engine is held to the gate above: it never calls it).
        const QStringList allowed = {
            "standin/disk/DecodeGate.cpp", "standin/disk/QtPictureReader.cpp", "standin/disk/JpegPictureReader.cpp",
            "standin/disk/PngPictureReader.cpp", "standin/disk/TiffPictureReader.cpp", "src/platform/FaceDetector.cpp",
        };
        QStringList found;
        int files = 0;
        for (const QString &folder : {QStringLiteral("standin"), QStringLiteral("src/platform")}) {
            QDirIterator it(source + u'/' + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(source).relativeFilePath(path);
                ++files;
                if (allowed.contains(relative))
                    continue;
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                int line = 0;
                while (!file.atEnd()) {
                    const QString text = QString::fromUtf8(file.readLine());
                    ++line;
                    const QString code = text.section(QStringLiteral("//"), 0, 0);
                    if (const QRegularExpressionMatch match = decoder.match(code); match.hasMatch())
                        found << QStringLiteral("%1:%2: %3").arg(relative).arg(line).arg(match.captured(0));
                }
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("decodes around the gate:\n  ") + found.join(QStringLiteral("\n  "))));
        // The application's detector decodes in its own file only.
        QFile detector(source + QStringLiteral("/src/platform/FaceDetector.cpp"));
        QVERIFY(detector.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(detector.readAll()).count(QStringLiteral("QImageReader reader(")), 1);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(DecodeGateTest)
#include "tst_decodegate.moc"
