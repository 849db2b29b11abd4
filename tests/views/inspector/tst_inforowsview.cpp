// The inspector's label and value rows: a label that fits keeps to one line, a long one wraps, and
// the rows of the next photo are laid out like those of a fresh view.

#include "views/common/TextStyle.h"
#include "views/inspector/InfoRowsView.h"
#include "support/TestMain.h"

#include <QFontMetrics>
#include <QtTest>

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
};

KORIMBEL_TEST_MAIN(InfoRowsViewTest)
#include "tst_inforowsview.moc"
