// What an import computes of every photo, made cheaper without a change the catalog would see: the
// SHA-256 of a file's bytes and of its decoded picture are those QCryptographicHash gives (a stored
// digest of an earlier import still matches), and a decoder's picture in pages mapped for it behaves
// as any QImage does.

#include "support/TestMain.h"

#include "base/Sha256.h"
#include "disk/ContentHash.h"
#include "disk/PicturePages.h"
#include "pictures/PhotoAnalyzer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

namespace {

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QByteArray qtSha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The digest of a picture as the catalog has stored it from the start: its size, then its rows of
// 32-bit pixels.
QString storedPixelDigest(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes = "korimbel pixels\n" + QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + '\n';
    for (int y = 0; y < pixels.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), qsizetype(pixels.width()) * 4);
    return QString::fromLatin1(qtSha256(bytes).toHex());
}

QImage pattern(QSize size, QImage::Format format, quint32 seed)
{
    QImage picture(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate();
    }
    return picture.convertToFormat(format);
}

} // namespace

class ImportDigestsTest : public QObject
{
    Q_OBJECT

private slots:
    // Bytes in pieces of every kind: empty, within a block, across blocks, larger than a file piece.
    void sha256IsQtsDigest_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece");
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("55 bytes, the most one block pads") << 55 << 7;
        QTest::newRow("56 bytes, padded into a second block") << 56 << 56;
        QTest::newRow("a block in odd pieces") << 64 << 13;
        QTest::newRow("a few file pieces, whole") << int(3 * ContentHash::pieceBytes + 17) << int(3 * ContentHash::pieceBytes + 17);
        QTest::newRow("a few file pieces, in pieces") << int(3 * ContentHash::pieceBytes + 17) << 100003;
    }
    void sha256IsQtsDigest()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        const QByteArray bytes = noise(size, quint32(size));
        Sha256 hash;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            hash.addData(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(piece, bytes.size() - at)));
        QCOMPARE(hash.result(), qtSha256(bytes));
    }

    void sha256OfAKnownText()
    {
        Sha256 hash;
        hash.addData("abc");
        QCOMPARE(hash.result().toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // From where the device stands to its end, over several pieces.
    void aFileIsHashedPieceByPiece()
    {
        const QByteArray bytes = noise(2 * ContentHash::pieceBytes + 5, 7);
        QBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const std::optional<ContentHash> whole = ContentHash::of(device);
        QVERIFY(whole);
        QCOMPARE(whole->bytes, bytes.size());
        QCOMPARE(whole->hex, QString::fromLatin1(qtSha256(bytes).toHex()));
        QVERIFY(device.seek(100));
        const std::optional<ContentHash> rest = ContentHash::of(device);
        QVERIFY(rest);
        QCOMPARE(rest->bytes, bytes.size() - 100);
        QCOMPARE(rest->hex, QString::fromLatin1(qtSha256(bytes.mid(100)).toHex()));
    }

    // The digest of a picture's pixels is the one the catalog stored before: of its RGB32 pixels,
    // whatever format it came in, with no padding of its rows.
    void thePixelDigestIsTheStoredOne_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("rgb32") << pattern({64, 48}, QImage::Format_RGB32, 1);
        QTest::newRow("alpha, premultiplied") << pattern({33, 20}, QImage::Format_ARGB32_Premultiplied, 2);
        QTest::newRow("grey, padded rows") << pattern({31, 9}, QImage::Format_Grayscale8, 3);
        QImage mapped = PicturePages::make({1024, 600}, QImage::Format_RGB32);
        mapped.fill(qRgb(12, 200, 99));
        QTest::newRow("in pages of its own") << mapped;
    }
    void thePixelDigestIsTheStoredOne()
    {
        QFETCH(QImage, picture);
        QCOMPARE(PhotoAnalyzer::pixelDigest(picture), storedPixelDigest(picture));
    }

    // A digest stored by an earlier import, of a picture of four pixels.
    void aStoredPixelDigestStillMatches()
    {
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.setPixel(0, 0, qRgb(10, 20, 30));
        picture.setPixel(1, 0, qRgb(40, 50, 60));
        picture.setPixel(0, 1, qRgb(70, 80, 90));
        picture.setPixel(1, 1, qRgb(255, 0, 128));
        QCOMPARE(PhotoAnalyzer::pixelDigest(picture), u"f9d47b4fde9e05db2cc03f71b977832e3db66e27c9afd30dd68f55249e0314bc"_qs);
    }

    // Small ones from the heap, large ones mapped (in huge pages from 4 MB): the same rows, bytes and
    // sharing as a QImage of their size.
    void aPictureInPagesIsAQImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::newRow("small, from the heap") << QSize(40, 30) << int(QImage::Format_RGB32);
        QTest::newRow("a preview") << QSize(2048, 1536) << int(QImage::Format_RGB32);
        QTest::newRow("just over a megabyte, premultiplied") << QSize(520, 512) << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("grey, odd width") << QSize(1001, 1500) << int(QImage::Format_Grayscale8);
        QTest::newRow("one row") << QSize(300000, 1) << int(QImage::Format_RGB32);
    }
    void aPictureInPagesIsAQImage()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        const auto imageFormat = QImage::Format(format);
        const QImage usual(size, imageFormat);
        QImage picture = PicturePages::make(size, imageFormat);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.format(), imageFormat);
        QCOMPARE(picture.bytesPerLine(), usual.bytesPerLine());
        QCOMPARE(picture.sizeInBytes(), usual.sizeInBytes());
        const QImage drawn = pattern(size, imageFormat, 5);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(picture.scanLine(y), drawn.constScanLine(y), size_t(picture.bytesPerLine()));
        QCOMPARE(picture, drawn);
        // A copy shares the pixels until one of them is written to.
        const QImage copy = picture;
        QCOMPARE(copy.constBits(), picture.constBits());
        picture.setPixel(0, 0, imageFormat == QImage::Format_Grayscale8 ? 7 : qRgb(1, 2, 3));
        QVERIFY(copy.constBits() != picture.constBits());
        QCOMPARE(copy, drawn);
        QVERIFY(picture != drawn);
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32).size(), size);
    }

    void anEmptyPictureIsNull()
    {
        QVERIFY(PicturePages::make({0, 10}, QImage::Format_RGB32).isNull());
        QVERIFY(PicturePages::make({10, 0}, QImage::Format_RGB32).isNull());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ImportDigestsTest)
#include "tst_importdigests.moc"
