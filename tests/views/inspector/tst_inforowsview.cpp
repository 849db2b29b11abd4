// The inspector's label and value rows: a label that fits keeps to one line, a long one wraps, the
// rows of the next photo are laid out like those of a fresh view, and a changed row repaints its
// own band alone.

#include "views/common/TextStyle.h"
#include "views/inspector/InfoRowsView.h"
#include "views/common/PaintedRegion.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QtTest>

#include <cmath>

class InfoRowsViewTest : public QObject {
    Q_OBJECT
private slots:
    void aLabelThatFitsKeepsToOneLine_data()
    {
        QTest::addColumn<QString>("label");
        for (const char *label : {"Burst", "Rating", "Reasons", "Camera", "Taken", "Sharpness"})
            QTest::newRow(label) << QString::fromLatin1(label);
    }
    void aLabelThatFitsKeepsToOneLine()
    {
        QFETCH(QString, label);
        InfoRowsView rows;
        rows.setRows({InfoRowsView::pair(label, QStringLiteral("3 of 6"))});
        const int line = QFontMetrics(TextStyle::font(TextStyle::Font::callout)).height();
        QCOMPARE(rows.heightForWidth(205), line);
        rows.setRows({InfoRowsView::score(label, 0.5, QStringLiteral("0.50"))});
        QCOMPARE(rows.heightForWidth(205), line);
    }

    // A short value takes one line of the text's own fonts: a character from another script may
    // come from a taller font, and the row grows with it.
    void aValueTakesTheHeightOfItsOwnLine_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("latin") << QStringLiteral("Canon EOS R5");
        QTest::newRow("stars") << QStringLiteral("3.5★");
        QTest::newRow("other script") << QStringLiteral("東京タワー");
    }
    void aValueTakesTheHeightOfItsOwnLine()
    {
        QFETCH(QString, value);
        const QFont callout = TextStyle::font(TextStyle::Font::callout);
        const auto lineOf = [&](const QString &text) {
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), callout);
            return int(std::ceil(laid.size().height()));
        };
        InfoRowsView rows;
        rows.setRows({InfoRowsView::pair(QStringLiteral("Camera"), value)});
        QCOMPARE(rows.heightForWidth(600), std::max(lineOf(QStringLiteral("Camera")), lineOf(value)));
    }

    void aLongLabelWraps()
    {
        InfoRowsView rows;
        rows.setRows({InfoRowsView::pair(QStringLiteral("A label far longer than half of the column"), QStringLiteral("1"))});
        const int line = QFontMetrics(TextStyle::font(TextStyle::Font::callout)).height();
        QVERIFY(rows.heightForWidth(205) > line);
    }

    // Texts kept from the photos before lay the next one out as a fresh view would.
    void theNextPhotoIsLaidOutAsAFreshViewWould()
    {
        const QList<InfoRowsView::Row> first{InfoRowsView::pair(QStringLiteral("Camera"), QStringLiteral("Nikon Z 6II")),
                                             InfoRowsView::note(QStringLiteral("A long caption that wraps over a few lines of the column, "
                                                                               "as descriptions do."),
                                                                true, false, false)};
        const QList<InfoRowsView::Row> second{InfoRowsView::pair(QStringLiteral("Camera"), QStringLiteral("Canon EOS R5")),
                                              InfoRowsView::note(QStringLiteral("Short."), true, false, false)};
        InfoRowsView followed;
        InfoRowsView fresh;
        for (const int width : {205, 120, 205}) {
            followed.setRows(first);
            followed.heightForWidth(width);
            followed.setRows(second);
            fresh.setRows(second);
            QCOMPARE(followed.heightForWidth(width), fresh.heightForWidth(width));
            followed.setRows(first);
            InfoRowsView again;
            again.setRows(first);
            QCOMPARE(followed.heightForWidth(width), again.heightForWidth(width));
        }
    }

    // The next photo's rows of the same heights: only the rows whose text changed are painted again,
    // and of a row under the same label only its value.
    void aChangedRowRepaintsItsOwnBand_data()
    {
        QTest::addColumn<int>("changed");
        QTest::addColumn<bool>("relabelled");
        QTest::newRow("pair") << 1 << false;
        QTest::newRow("score") << 2 << false;
        QTest::newRow("pair under another label") << 1 << true;
    }
    void aChangedRowRepaintsItsOwnBand()
    {
        QFETCH(int, changed);
        QFETCH(bool, relabelled);
        const QList<InfoRowsView::Row> first{InfoRowsView::pair(QStringLiteral("Rating"), QStringLiteral("3★")),
                                             InfoRowsView::pair(QStringLiteral("Camera"), QStringLiteral("Canon EOS R5")),
                                             InfoRowsView::score(QStringLiteral("Sharpness"), 0.5, QStringLiteral("0.50")),
                                             InfoRowsView::score(QStringLiteral("Noise"), 0.2, QStringLiteral("0.20"))};
        QList<InfoRowsView::Row> second = first;
        second[changed].text = QStringLiteral("0.71");
        if (second[changed].kind == InfoRowsView::Row::Kind::score)
            second[changed].score = 0.71;
        if (relabelled)
            second[changed].label = QStringLiteral("Lens");
        InfoRowsView rows;
        const QRegion painted = repaintedFor(rows, first, second);
        QVERIFY(!painted.isEmpty());
        QCOMPARE(rows.heightForWidth(240), rows.height());
        const QFont callout = TextStyle::font(TextStyle::Font::callout);
        const int line = QFontMetrics(callout).height();
        const QRect band(0, changed * (line + InfoRowsView::spacing), 240, line);
        QVERIFY2(band.contains(painted.boundingRect()), "more than the changed row was painted");
        // The label is painted again only when it is another one.
        const QRect label(QPoint(0, band.top()), QSize(QFontMetrics(callout).horizontalAdvance(first.at(changed).label), line));
        QCOMPARE(painted.intersects(label), relabelled);
    }

    // Painting the changed values alone leaves the same pixels as painting the rows whole.
    void valuesPaintedAloneMatchTheWholeRows()
    {
        const QList<InfoRowsView::Row> first{InfoRowsView::pair(QStringLiteral("Camera"), QStringLiteral("Canon EOS R5")),
                                             InfoRowsView::score(QStringLiteral("Sharpness"), 0.5, QStringLiteral("0.50")),
                                             InfoRowsView::pair(QStringLiteral("Lens"), QStringLiteral("RF 24-70mm"))};
        QList<InfoRowsView::Row> second = first;
        second[0].text = QStringLiteral("Nikon Z 8");
        second[1].text = QStringLiteral("0.90");
        second[1].score = 0.9;
        InfoRowsView rows;
        const QRegion painted = repaintedFor(rows, first, second);
        QVERIFY(!painted.isEmpty());
        // What the window shows: the repainted pieces of the second rows over the first rows.
        QImage onScreen = rendered(first, rows.size());
        {
            QPainter p(&onScreen);
            p.setClipRegion(painted);
            p.drawImage(0, 0, rendered(second, rows.size()));
        }
        QCOMPARE(onScreen, rendered(second, rows.size()));
    }

private:
    // Shows `first` 240 points wide, then hands over `second`: what was painted again (nothing when
    // the rows could not be shown).
    static QRegion repaintedFor(InfoRowsView &rows, const QList<InfoRowsView::Row> &first,
                                const QList<InfoRowsView::Row> &second)
    {
        rows.setRows(first);
        rows.resize(240, rows.heightForWidth(240));
        if (!testing::shownAndPainted(&rows))
            return {};
        testing::PaintedRegion painted(&rows);
        rows.setRows(second);
        testing::eventually([&] { return !painted.region.isEmpty(); });
        return painted.region;
    }
    static QImage rendered(const QList<InfoRowsView::Row> &list, QSize size)
    {
        InfoRowsView rows;
        rows.setRows(list);
        rows.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        rows.render(&image);
        return image;
    }
};

KORIMBEL_TEST_MAIN(InfoRowsViewTest)
#include "tst_inforowsview.moc"
