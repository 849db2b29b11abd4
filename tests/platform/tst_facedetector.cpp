/*
 * Tests the face pipeline from the bottom up: crop arithmetic and confidence curves on bare
 * numbers, alignment and prints on drawn pictures, then whole detection on the photos of
 * opencv-doc. Detection yields faces with a kind, a quality, a print and a box given in fractions
 * of the picture; two prints are compared by their distance. The photo tests decode through
 * FaceDetector::decode and skip when a picture is absent. Model locations come from environment
 * variables that one test redirects, so it has to undo that before the next test runs.
 */
#include "platform/FaceAligner.h"
#include "platform/FaceDetector.h"
#include "platform/FeaturePrinter.h"
#include "support/FaceSet.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <complex>
#include <limits>

namespace {

// These come with the opencv-doc package. A test that needs an absent one skips instead of
// failing.
const QString portraitPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg");
const QString kittenPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg");
const QString messiPath = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");
// The distance under which the scanner puts two human faces in one group.
constexpr float humanThreshold = 0.4f;

// Gives a null image both for a file that cannot be opened and for bytes that are no picture, so a
// single isNull() check in the caller covers both.
QImage readPhoto(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FaceDetector::decode(file.readAll());
}

// A second frame of the portrait: a little closer, a little brighter, re-encoded.
QImage derivedFrame(const QImage &portrait)
{
    // Cuts 1/20 off the left and top but 1/40 off the right and bottom, which also shifts the
    // face. A 400 x 400 portrait leaves 370 x 370, scaled to 360 x 360, so the face fills about
    // 1.08 times as much of the frame as before.
    const QRect inner = portrait.rect().adjusted(portrait.width() / 20, portrait.height() / 20, -portrait.width() / 40,
                                                 -portrait.height() / 40);
    // RGB32 gives the painter a format it can draw on; QPainter refuses indexed images, for
    // example.
    QImage frame = portrait.copy(inner).scaled(portrait.size() * 9 / 10, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&frame);
    // White at alpha 18 of 255 lifts each channel by about 7% of its distance to white: 0 becomes
    // 18, 100 becomes about 111.
    painter.fillRect(frame.rect(), QColor(255, 255, 255, 18));
    painter.end();
    // The trip through JPEG adds compression loss, so the frame differs from the portrait in fine
    // detail too, and it comes back through the same decoder as a photo read from disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG", 85);
    return FaceDetector::decode(bytes);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name.
class FaceDetectorTest : public QObject {
    Q_OBJECT
private slots:
    // Boxes are fractions of the picture. On 100 x 100 pixels a fraction of 0.09 is 9 pixels, the
    // smallest side that is accepted.
    void cropRect_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected"); // null: rejected

        QTest::newRow("8 px wide is too small") << QRectF(0.1, 0.1, 0.08, 0.2) << QSize(100, 100) << QRect();
        QTest::newRow("8 px tall is too small") << QRectF(0.1, 0.1, 0.2, 0.08) << QSize(100, 100) << QRect();
        QTest::newRow("9 px both ways is kept") << QRectF(0.1, 0.1, 0.09, 0.09) << QSize(100, 100) << QRect(10, 10, 9, 9);
        // The left edge 10.5 goes down to 10 and the right edge 30.5 up to 31, giving a width of
        // 21; vertically 11.5 to 31.5 becomes 11 to 32.
        QTest::newRow("rounded outwards") << QRectF(0.105, 0.115, 0.2, 0.2) << QSize(100, 100) << QRect(10, 11, 21, 21);
        // Across, -10 to 20 is cut to 0 to 20; down, 90 to 120 is cut to 90 to 100.
        QTest::newRow("clipped at the edges") << QRectF(-0.1, 0.9, 0.3, 0.3) << QSize(100, 100) << QRect(0, 90, 20, 10);
        // The size limit applies after clipping: 95 to 115 is 20 pixels wide, but just 5 of them
        // lie in the picture.
        QTest::newRow("clipped below 9 px") << QRectF(0.95, 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
        QTest::newRow("outside the image") << QRectF(1.2, 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
        // NaN has to be rejected explicitly, because it compares false with everything and its
        // conversion to int is undefined.
        QTest::newRow("not a number") << QRectF(qQNaN(), 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
    }
    void cropRect()
    {
        QFETCH(QRectF, box);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        // The result is an optional. QVERIFY returns from the test when it is empty, so the
        // dereference further down is reached with a value.
        const auto crop = FaceDetector::cropRect(box, size);
        if (expected.isNull()) {
            QVERIFY(!crop);
        } else {
            QVERIFY(crop);
            QCOMPARE(*crop, expected);
        }
    }

    // Both curves pass through 0.5 at their own acceptance limit, the score floor for people and
    // the neighbour count for pets. That way one threshold of 0.5 means "just accepted" for either
    // kind.
    void confidence()
    {
        QCOMPARE(FaceDetector::humanConfidence(FaceDetector::humanScoreFloor), 0.5);
        QVERIFY(FaceDetector::humanConfidence(FaceDetector::humanScoreFloor - 0.01) < 0.5);
        QVERIFY(FaceDetector::humanConfidence(1.0) > 0.8);
        // Scores far above the usual must stay within the scale, and NaN must become 0 rather than
        // spread into later comparisons.
        QVERIFY(FaceDetector::humanConfidence(50.0) <= 1.0);
        QCOMPARE(FaceDetector::humanConfidence(qQNaN()), 0.0);

        QCOMPARE(FaceDetector::petConfidence(0), 0.0);
        QVERIFY(FaceDetector::petConfidence(FaceDetector::petNeighbours - 1) < 0.5);
        QCOMPARE(FaceDetector::petConfidence(FaceDetector::petNeighbours), 0.5);
        QVERIFY(FaceDetector::petConfidence(1000) < 1.0);
    }

    // Two eyes on a tilted line come out level, a fixed distance apart and at a fixed place.
    void alignerLevelsTheEyes_data()
    {
        QTest::addColumn<QPointF>("left");
        QTest::addColumn<QPointF>("right");
        QTest::newRow("tilted down, small") << QPointF(40, 50) << QPointF(70, 62);
        QTest::newRow("tilted up, large") << QPointF(100, 300) << QPointF(380, 180);
        QTest::newRow("level") << QPointF(60, 80) << QPointF(140, 80);
    }
    // Draws two white dots as eyes on black, aligns the picture, then measures where the dots
    // ended up.
    void alignerLevelsTheEyes()
    {
        QFETCH(QPointF, left);
        QFETCH(QPointF, right);
        QImage picture(480, 400, QImage::Format_Grayscale8);
        picture.fill(0);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The dots grow with the eye distance, so they have about the same size after alignment in
        // each row: 8 pixels of radius for eyes 80 pixels apart.
        const double radius = std::hypot(right.x() - left.x(), right.y() - left.y()) / 10;
        painter.drawEllipse(left, radius, radius);
        painter.drawEllipse(right, radius, radius);
        painter.end();

        // The other three points where a face with those eyes has them.
        const FaceAligner::Points target = FaceAligner::target();
        // Dividing one eye-to-eye vector by the other, as complex numbers, gives the scale as the
        // modulus and the rotation as the argument of a single factor z.
        const std::complex<double> z = std::complex<double>(right.x() - left.x(), right.y() - left.y())
                                       / std::complex<double>(target.rightEye.x() - target.leftEye.x(), target.rightEye.y() - target.leftEye.y());
        // Takes a point of the target layout relative to its left eye, turns and scales it by z,
        // and moves it to the drawn left eye. All five points then agree on one similarity
        // transform, so the alignment has nothing to compromise on.
        const auto placed = [&](QPointF t) {
            const std::complex<double> p = std::complex<double>(left.x(), left.y())
                                           + z * std::complex<double>(t.x() - target.leftEye.x(), t.y() - target.leftEye.y());
            return QPointF(p.real(), p.imag());
        };
        const QImage face = FaceAligner::align(picture, {left, right, placed(target.nose), placed(target.mouthLeft), placed(target.mouthRight)});
        // This check must come before the measuring, which reads columns up to FaceAligner::side
        // and would run past the row of a narrower picture.
        QCOMPARE(face.size(), QSize(FaceAligner::side, FaceAligner::side));
        // The brightness centre of each half is where that eye went.
        const auto centre = [&face](int from, int to) {
            // A mean of the pixel positions weighted by brightness. The black background weighs
            // nothing, so the dot alone decides the result.
            double sum = 0, x = 0, y = 0;
            for (int row = 0; row < face.height(); ++row)
                for (int column = from; column < to; ++column) {
                    // Indexing the scan line by column relies on the aligned face having one byte
                    // per pixel.
                    const double value = face.constScanLine(row)[column];
                    sum += value;
                    x += value * column;
                    y += value * row;
                }
            // Adding 0.5 turns a pixel index into the coordinate of that pixel's centre. If a half
            // is entirely black, sum is 0 and the result NaN, which fails the checks below.
            return QPointF(x / sum + 0.5, y / sum + 0.5);
        };
        const QPointF leftEye = centre(0, FaceAligner::side / 2);
        const QPointF rightEye = centre(FaceAligner::side / 2, FaceAligner::side);
        const double side = FaceAligner::side;
        // Level eyes, the height of their line, their distance and their midpoint together fix
        // both eyes, each to within a pixel.
        QVERIFY2(std::abs(leftEye.y() - rightEye.y()) < 1.0, qPrintable(QStringLiteral("%1 / %2").arg(leftEye.y()).arg(rightEye.y())));
        QVERIFY(std::abs((leftEye.y() + rightEye.y()) / 2 - FaceAligner::eyeLineY * side) < 1.0);
        QVERIFY(std::abs(rightEye.x() - leftEye.x() - FaceAligner::eyeDistance * side) < 1.0);
        QVERIFY(std::abs((leftEye.x() + rightEye.x()) / 2 - side / 2) < 1.0);
    }

    // The intact face is aligned first, so that the null results after it come from the one thing
    // changed in each case.
    void alignerRefusesWhatIsNoFace()
    {
        QImage picture(100, 100, QImage::Format_Grayscale8);
        picture.fill(0);
        const FaceAligner::Points face{{30, 40}, {60, 40}, {45, 55}, {35, 70}, {55, 70}};
        QVERIFY(!FaceAligner::align(picture, face).isNull());
        QVERIFY(FaceAligner::align(QImage(), face).isNull());
        // With all points on one spot the eye distance is zero, so no scale or rotation can be
        // derived.
        const QPointF spot(40, 40);
        QVERIFY(FaceAligner::align(picture, {spot, spot, spot, spot, spot}).isNull());
        FaceAligner::Points broken = face;
        broken.nose = QPointF(qQNaN(), 40);
        QVERIFY(FaceAligner::align(picture, broken).isNull());
    }

    void printsAndDistances()
    {
        // The two ellipses sit slightly off centre, so the mirrored crop is a different picture
        // and the comparison below is a real one.
        QImage crop(40, 50, QImage::Format_RGB32);
        crop.fill(Qt::gray);
        QPainter painter(&crop);
        painter.setBrush(Qt::black);
        painter.drawEllipse(8, 10, 10, 8);
        painter.drawEllipse(24, 10, 10, 8);
        painter.end();
        const FeaturePrint print = FeaturePrinter::print(crop);
        QCOMPARE(print.size(), FeaturePrinter::printLength);
        QCOMPARE(FeaturePrinter::distance(print, print), 0.0f);
        // A mirrored crop prints alike.
        QVERIFY(FeaturePrinter::distance(print, FeaturePrinter::print(crop.mirrored(true, false))) < 1e-5f);
        QVERIFY(FeaturePrinter::print(QImage()).isEmpty());

        // Prints that cannot be compared are as far apart as a float allows. That keeps them above
        // any grouping threshold, whereas a distance of 0 for two empty prints would make them a
        // perfect match.
        const float never = std::numeric_limits<float>::max();
        QCOMPARE(FeaturePrinter::distance(print, print.first(print.size() - 1)), never);
        QCOMPARE(FeaturePrinter::distance({}, {}), never);
        FeaturePrint broken = print;
        // A single NaN would otherwise make the whole distance NaN, which is neither below nor
        // above a threshold.
        broken[0] = qQNaN();
        QCOMPARE(FeaturePrinter::distance(print, broken), never);
    }

    // An error page saved in place of a photo yields a null image, and detect() takes such an
    // image and finds nothing.
    void decodeOfNoPicture()
    {
        QVERIFY(FaceDetector::decode("<html>not found</html>").isNull());
        QVERIFY(FaceDetector::detect(QImage(), 0.5).isEmpty());
    }

    // Without the cat cascade no pet is found; without the landmark model the faces are still
    // found, printed from their plain crops.
    void missingModels()
    {
        // Read before the environment is touched, so a skip leaves nothing to restore.
        const QImage portrait = readPhoto(portraitPath);
        if (portrait.isNull())
            QSKIP("opencv-doc's portrait is not installed");
        QTemporaryDir empty;
        qputenv("KORIMBEL_FACE_CASCADES", empty.path().toLocal8Bit());
        qputenv("KORIMBEL_FACE_LANDMARKS", empty.filePath(QStringLiteral("none.dat")).toLocal8Bit());
        // The guard also runs when a check fails and returns early. Without it the tests that
        // follow would search without their models.
        const auto restore = qScopeGuard([] {
            qunsetenv("KORIMBEL_FACE_CASCADES");
            qunsetenv("KORIMBEL_FACE_LANDMARKS");
        });
        // The warnings are part of what is tested: QtTest fails the test if an announced message
        // does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("face cascade missing"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("face landmark model missing"));
        QVERIFY(!FaceDetector::modelsAvailable());
        const auto faces = FaceDetector::detect(portrait, 0.5);
        QCOMPARE(faces.size(), 1);
        QCOMPARE(faces[0].kind, QStringLiteral("human"));
        // The print from a plain crop is as long as any other, so distance() can still compare it.
        QCOMPARE(faces[0].print.size(), FeaturePrinter::printLength);
    }

    void portraitHasOneHumanFace()
    {
        QVERIFY(FaceDetector::modelsAvailable());
        const QImage portrait = readPhoto(portraitPath);
        if (portrait.isNull())
            QSKIP("opencv-doc's portrait is not installed");
        const auto faces = FaceDetector::detect(portrait, 0.5);
        for (const auto &face : faces)
            qInfo() << "portrait:" << face.kind << face.box << face.quality;
        QCOMPARE(faces.size(), 1);
        QCOMPARE(faces[0].kind, QStringLiteral("human"));
        // The face sits in the middle of the picture.
        QVERIFY(faces[0].box.contains(QPointF(0.5, 0.5)));
        // The box is in fractions, so these limits mean 30% to 90% of the picture's width.
        QVERIFY(faces[0].box.width() > 0.3 && faces[0].box.width() < 0.9);
        QVERIFY(faces[0].quality >= 0.5);
    }

    // The hand-marked set keeps its figures: precision 0.95 and more, frontal recall 0.85 and
    // more at an overlap of 0.4, no face at all on the photos without one, and no pet on a person.
    void labelledSet()
    {
        QString error;
        const QList<FaceSet::Photo> photos = FaceSet::load(&error);
        QVERIFY2(!photos.isEmpty(), qPrintable(error));
        // One absent photo skips the whole test, since the figures below hold for the complete
        // set.
        for (const FaceSet::Photo &photo : photos) {
            if (!QFile::exists(photo.path))
                QSKIP(qPrintable(photo.path + QStringLiteral(" is not installed (opencv-doc)")));
        }
        // The photos are searched side by side, as the scanner does.
        struct Result {
            int longSide = 0;
            QList<FaceSet::Found> found;
        };
        // blockingMapped keeps the order of its input, so result i belongs to photo i. The lambda
        // runs on worker threads and only returns data; the checks stay in the test's own thread.
        const QList<Result> results = QtConcurrent::blockingMapped(photos, [](const FaceSet::Photo &photo) {
            const QImage image = readPhoto(photo.path);
            Result result{std::max(image.width(), image.height()), {}};
            for (const FaceDetector::Face &face : FaceDetector::detect(image, 0.5)) {
                const QRectF &b = face.box;
                // Turns fractions into pixels: x 0.25 and width 0.5 on a picture 640 wide become
                // 160 and 320.
                result.found.append({QRectF(b.x() * image.width(), b.y() * image.height(), b.width() * image.width(),
                                            b.height() * image.height()),
                                     face.kind});
            }
            return result;
        });
        FaceSet::Tally tally;
        for (qsizetype i = 0; i < photos.size(); ++i) {
            const FaceSet::Photo &photo = photos.at(i);
            const QList<FaceSet::Found> &found = results.at(i).found;
            // Compared per photo: a pet may be reported only where at least one is marked.
            const bool petMarked = std::any_of(photo.faces.cbegin(), photo.faces.cend(), [](const auto &f) { return f.kind == u"pet"; });
            const bool petFound = std::any_of(found.cbegin(), found.cend(), [](const auto &f) { return f.kind == u"pet"; });
            QVERIFY2(petMarked || !petFound, qPrintable(photo.path));
            FaceSet::score(photo, results.at(i).longSide, found, tally);
        }
        qInfo("precision %.3f, frontal recall %.3f (%d of %d), %d false faces on photos without faces", tally.precision(),
              tally.frontalRecall(), tally.frontalFound, tally.frontalFaces, tally.falseOnFaceless);
        // Keeps the recall meaningful if the set is ever cut down: with 20 faces, one miss already
        // costs 0.05.
        QVERIFY(tally.frontalFaces >= 20);
        QVERIFY(tally.precision() >= 0.95);
        QVERIFY(tally.frontalRecall() >= 0.85);
        QCOMPARE(tally.falseOnFaceless, 0);
    }

    void sameFaceIsNearDifferentFacesAreFar()
    {
        const QImage portrait = readPhoto(portraitPath);
        const QImage messi = readPhoto(messiPath);
        if (portrait.isNull() || messi.isNull())
            QSKIP("opencv-doc's photos are not installed");
        // Each picture must give exactly one face before the prints are compared, because the code
        // below takes element 0 of each list.
        const QImage frame = derivedFrame(portrait);
        const auto portraitFaces = FaceDetector::detect(portrait, 0.5);
        const auto frameFaces = FaceDetector::detect(frame, 0.5);
        const QImage flipped = portrait.mirrored(true, false);
        const auto messiFaces = FaceDetector::detect(messi, 0.5);
        QCOMPARE(portraitFaces.size(), 1);
        QCOMPARE(frameFaces.size(), 1);
        const auto flippedFaces = FaceDetector::detect(flipped, 0.5);
        QCOMPARE(flippedFaces.size(), 1);
        QCOMPARE(messiFaces.size(), 1);
        const float same = FeaturePrinter::distance(portraitFaces[0].print, frameFaces[0].print);
        const float mirrored = FeaturePrinter::distance(portraitFaces[0].print, flippedFaces[0].print);
        const float different = FeaturePrinter::distance(portraitFaces[0].print, messiFaces[0].print);
        qInfo() << "distance portrait / derived frame:" << same << "/ flipped:" << mirrored << "/ messi5:" << different;
        // The threshold itself counts as different, so the two sides use < and >=.
        QVERIFY(same < humanThreshold);
        QVERIFY(mirrored < humanThreshold);
        QVERIFY(different >= humanThreshold);
    }
};

KORIMBEL_TEST_MAIN(FaceDetectorTest)
#include "tst_facedetector.moc"
