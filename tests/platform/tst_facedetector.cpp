#include "platform/FaceDetector.h"
#include "platform/FeaturePrinter.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

const QString portraitPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg");
const QString kittenPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg");
const QString messiPath = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");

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
    const QRect inner = portrait.rect().adjusted(portrait.width() / 20, portrait.height() / 20, -portrait.width() / 40,
                                                 -portrait.height() / 40);
    QImage frame = portrait.copy(inner).scaled(portrait.size() * 9 / 10, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(255, 255, 255, 18));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG", 85);
    return FaceDetector::decode(bytes);
}

} // namespace

class FaceDetectorTest : public QObject {
    Q_OBJECT
private slots:
    void cropRect_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected"); // null: rejected

        QTest::newRow("8 px wide is too small") << QRectF(0.1, 0.1, 0.08, 0.2) << QSize(100, 100) << QRect();
        QTest::newRow("8 px tall is too small") << QRectF(0.1, 0.1, 0.2, 0.08) << QSize(100, 100) << QRect();
        QTest::newRow("9 px both ways is kept") << QRectF(0.1, 0.1, 0.09, 0.09) << QSize(100, 100) << QRect(10, 10, 9, 9);
        QTest::newRow("rounded outwards") << QRectF(0.105, 0.115, 0.2, 0.2) << QSize(100, 100) << QRect(10, 11, 21, 21);
        QTest::newRow("clipped at the edges") << QRectF(-0.1, 0.9, 0.3, 0.3) << QSize(100, 100) << QRect(0, 90, 20, 10);
        QTest::newRow("clipped below 9 px") << QRectF(0.95, 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
        QTest::newRow("outside the image") << QRectF(1.2, 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
        QTest::newRow("not a number") << QRectF(qQNaN(), 0.5, 0.2, 0.2) << QSize(100, 100) << QRect();
    }
    void cropRect()
    {
        QFETCH(QRectF, box);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        const auto crop = FaceDetector::cropRect(box, size);
        if (expected.isNull()) {
            QVERIFY(!crop);
        } else {
            QVERIFY(crop);
            QCOMPARE(*crop, expected);
        }
    }

    void confidence()
    {
        QCOMPARE(FaceDetector::confidence(0), 0.0);
        QVERIFY(FaceDetector::confidence(3) < 0.5);
        QCOMPARE(FaceDetector::confidence(4), 0.5);
        QVERIFY(FaceDetector::confidence(12) >= 0.75);
        QVERIFY(FaceDetector::confidence(1000) < 1.0);
    }

    void printsAndDistances()
    {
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
        QVERIFY(FeaturePrinter::print(QImage()).isEmpty());

        const float never = std::numeric_limits<float>::max();
        QCOMPARE(FeaturePrinter::distance(print, print.first(print.size() - 1)), never);
        QCOMPARE(FeaturePrinter::distance({}, {}), never);
        FeaturePrint broken = print;
        broken[0] = qQNaN();
        QCOMPARE(FeaturePrinter::distance(print, broken), never);
    }

    void decodeOfNoPicture()
    {
        QVERIFY(FaceDetector::decode("<html>not found</html>").isNull());
        QVERIFY(FaceDetector::detect(QImage(), 0.5).isEmpty());
    }

    void missingCascadesFindNothing()
    {
        QTemporaryDir empty;
        qputenv("KORIMBEL_FACE_CASCADES", empty.path().toLocal8Bit());
        const auto restore = qScopeGuard([] { qunsetenv("KORIMBEL_FACE_CASCADES"); });
        QVERIFY(!FaceDetector::cascadesAvailable());
        const QImage portrait = readPhoto(portraitPath);
        if (portrait.isNull())
            QSKIP("opencv-doc's portrait is not installed");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("face cascade missing"));
        QVERIFY(FaceDetector::detect(portrait, 0.5).isEmpty());
    }

    void portraitHasOneHumanFace()
    {
        QVERIFY(FaceDetector::cascadesAvailable());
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
        QVERIFY(faces[0].box.width() > 0.3 && faces[0].box.width() < 0.9);
        QVERIFY(faces[0].quality >= 0.5);
    }

    void otherRealPhotos()
    {
        const QImage messi = readPhoto(messiPath);
        const QImage kitten = readPhoto(kittenPath);
        if (messi.isNull() || kitten.isNull())
            QSKIP("opencv-doc's photos are not installed");
        for (const auto &face : FaceDetector::detect(messi, 0.5))
            qInfo() << "messi5:" << face.kind << face.box << face.quality;
        const auto kittenFaces = FaceDetector::detect(kitten, 0.5);
        for (const auto &face : kittenFaces)
            qInfo() << "cat_det:" << face.kind << face.box << face.quality;
        // The cat cascade may miss the kitten; it must never take it for a human.
        QVERIFY(std::all_of(kittenFaces.begin(), kittenFaces.end(), [](const auto &f) { return f.kind == "pet"; }));
    }

    void sameFaceIsNearDifferentFacesAreFar()
    {
        const QImage portrait = readPhoto(portraitPath);
        const QImage messi = readPhoto(messiPath);
        if (portrait.isNull() || messi.isNull())
            QSKIP("opencv-doc's photos are not installed");
        const QImage frame = derivedFrame(portrait);
        const auto portraitFaces = FaceDetector::detect(portrait, 0.5);
        const auto frameFaces = FaceDetector::detect(frame, 0.5);
        const auto messiFaces = FaceDetector::detect(messi, 0.0);
        QCOMPARE(portraitFaces.size(), 1);
        QCOMPARE(frameFaces.size(), 1);
        QVERIFY(!messiFaces.isEmpty());
        const float same = FeaturePrinter::distance(portraitFaces[0].print, frameFaces[0].print);
        qInfo() << "distance portrait / derived frame:" << same;
        QVERIFY(same < 0.4f);
        for (const auto &face : messiFaces) {
            const float different = FeaturePrinter::distance(portraitFaces[0].print, face.print);
            qInfo() << "distance portrait / messi5" << face.box << face.quality << ":" << different;
            QVERIFY(different >= 0.5f);
        }
    }
};

KORIMBEL_TEST_MAIN(FaceDetectorTest)
#include "tst_facedetector.moc"
