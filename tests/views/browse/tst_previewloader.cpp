// Decoding full previews: the copy fitted to the view, EXIF quarter turns, and bytes that hold no
// picture.

#include "views/browse/PreviewLoader.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

namespace {

// Only sizes and the format are checked later, so one flat colour is enough. The transformation
// must be set before write(), which produces the whole file in one go.
QByteArray previewJpeg(const QSize &stored, QImageIOHandler::Transformations turn)
{
    QImage image(stored, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(turn);
    writer.write(image);
    return bytes;
}

} // namespace

class PreviewLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void fittedAndFull_data()
    {
        QTest::addColumn<QSize>("stored");
        // The turn travels as a plain int and is cast back to the transformation flags in the
        // test.
        QTest::addColumn<int>("turn");
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("fitted");
        // 1200 x 800 into 600 x 600 is halved to 600 x 400, keeping the proportions.
        QTest::newRow("landscape") << QSize(1200, 800) << int(QImageIOHandler::TransformationNone) << QSize(600, 600)
                                   << QSize(1200, 800) << QSize(600, 400);
        // The quarter turn swaps the sides first: the full size is 800 x 1200, and fitting that
        // gives 400 x 600.
        QTest::newRow("quarter turn") << QSize(1200, 800) << int(QImageIOHandler::TransformationRotate90)
                                      << QSize(600, 600) << QSize(800, 1200) << QSize(400, 600);
        // The fit is an upper bound only: 300 x 200 stays as it is and is not enlarged to 600 x
        // 400.
        QTest::newRow("smaller than the view") << QSize(300, 200) << int(QImageIOHandler::TransformationNone)
                                               << QSize(600, 600) << QSize(300, 200) << QSize(300, 200);
    }

    void fittedAndFull()
    {
        QFETCH(QSize, stored);
        QFETCH(int, turn);
        QFETCH(QSize, fit);
        QFETCH(QSize, full);
        QFETCH(QSize, fitted);
        const QByteArray bytes = previewJpeg(stored, QImageIOHandler::Transformations(turn));
        QSize fullSize;
        const QImage copy = PreviewLoader::decodeFitted(bytes, fit, &fullSize);
        QCOMPARE(copy.size(), fitted);
        QCOMPARE(fullSize, full);
        const QImage picture = PreviewLoader::decodeFull(bytes);
        QCOMPARE(picture.size(), full);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
    }

    void bytesWithoutAPicture()
    {
        // An arbitrary non-empty size, so that the check below can tell that a failed decode
        // leaves the caller's value untouched.
        QSize fullSize(7, 7);
        const QByteArray page = R"({"error":"no preview"})";
        QVERIFY(PreviewLoader::decodeFitted(page, QSize(600, 600), &fullSize).isNull());
        QCOMPARE(fullSize, QSize(7, 7));
        QVERIFY(PreviewLoader::decodeFull(page).isNull());
        // An empty byte array gives a null image too, like bytes in another format.
        QVERIFY(PreviewLoader::decodeFull({}).isNull());
    }
};

KORIMBEL_TEST_MAIN(PreviewLoaderTest)
#include "tst_previewloader.moc"
