// A sibling's cell picture: the preview cut to a rounded square, its outline green for the keeper,
// and the same for the placeholder; the shapes drawn once serve every later picture.

#include "views/inspector/SiblingCellPainter.h"
#include "views/common/SystemColor.h"
#include "support/TestMain.h"

#include <QColor>
#include <cmath>
#include <QImage>
#include <QtTest>

class SiblingCellPainterTest : public QObject {
    Q_OBJECT
private slots:
    void thePreviewIsCutToARoundedSquare_data()
    {
        QTest::addColumn<bool>("keeper");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("another frame") << false << 1.0;
        QTest::newRow("the keeper") << true << 1.0;
        QTest::newRow("the keeper at scale 2") << true << 2.0;
    }
    void thePreviewIsCutToARoundedSquare()
    {
        QFETCH(bool, keeper);
        QFETCH(qreal, dpr);
        const QSize pixels = (QSizeF(72, 72) * dpr).toSize();
        // A wide preview: it fills the square's height and is cut at the sides.
        QImage preview(144, 72, QImage::Format_RGB32);
        preview.fill(Qt::blue);
        SiblingCellPainter cells;
        const QColor placeholder(Qt::gray);
        for (int twice = 0; twice < 2; ++twice) {
            const QImage cell = cells.picture(preview, keeper, pixels, dpr, placeholder);
            QCOMPARE(cell.size(), pixels);
            QCOMPARE(cell.devicePixelRatio(), dpr);
            QCOMPARE(qAlpha(cell.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(cell.pixel(pixels.width() - 1, pixels.height() - 1)), 0);
            QCOMPARE(cell.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(Qt::blue));
            // The outline crosses the middle of the left edge.
            const QColor edge = cell.pixelColor(0, pixels.height() / 2);
            if (keeper)
                QVERIFY2(edge.green() > edge.blue(), qPrintable(edge.name()));
            else
                QVERIFY2(edge.red() > 0 && edge.blue() > edge.red(), qPrintable(edge.name()));
        }
    }

    void thePlaceholderIsAGreySquare()
    {
        SiblingCellPainter cells;
        const QImage cell = cells.picture(QImage(), false, QSize(72, 72), 1.0, QColor(Qt::gray));
        QCOMPARE(qAlpha(cell.pixel(0, 0)), 0);
        const QColor middle = cell.pixelColor(36, 36);
        QCOMPARE(middle.alpha(), 38);
        QVERIFY(std::abs(middle.red() - 128) <= 2 && middle.red() == middle.green() && middle.green() == middle.blue());
    }
};

KORIMBEL_TEST_MAIN(SiblingCellPainterTest)
#include "tst_siblingcellpainter.moc"
