// The inspector's own labels take the size a plain label would: the path cut into lines that fit,
// the one-line file name, and the wrapping label that remembers its heights until its text changes.

#include "views/common/TextStyle.h"
#include "views/inspector/FileNameLabel.h"
#include "views/inspector/PathLinesLabel.h"
#include "views/inspector/WrappingLabel.h"
#include "support/TestMain.h"

#include <QFontMetrics>
#include <QtTest>

// Compares the inspector's three label classes with plain QLabels that have the same text and
// font, so a height they work out themselves must equal the one Qt gives. The path tests also
// measure each line against the width handed to setPath, and cut the path again after a change of
// width or font. The wrapping label is asked for the same widths repeatedly while its text, font
// and margin change, which would show a height kept too long.
class InspectorLabelsTest : public QObject {
    Q_OBJECT
private slots:
    void aPathIsCutIntoLinesThatFit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("/Photos/IMG_0001.CR3") << false;
        QTest::newRow("several lines") << QStringLiteral("/Volumes/Photos/2023/Shoot 12/Day two, afternoon/IMG_000123.CR3") << false;
        // Four lines of 200 points hold 800 points, so 400 letters would fit only if each were at
        // most two points wide; this path has to lose its middle.
        QTest::newRow("cut in the middle") << (QStringLiteral("/Volumes/") + QString(400, u'x') + QStringLiteral("/IMG_9.CR3")) << true;
        QTest::newRow("other scripts") << QStringLiteral("/写真/二〇二三年/東京/IMG_0042.jpg") << false;
        QTest::newRow("accented Latin") << QStringLiteral("/Fotos/Ærøskøbing/Łódź/ŝtrand/Große Straße/IMG_0042.jpg") << false;
    }
    void aPathIsCutIntoLinesThatFit()
    {
        QFETCH(QString, path);
        QFETCH(bool, cut);
        PathLinesLabel label(4);
        // The lines are measured in the label's font, so the font is set before the path.
        TextStyle::apply(&label, TextStyle::Font::caption);
        label.setPath(path, 200);
        const QStringList shown = label.text().split(u'\n');
        QVERIFY(shown.size() <= 4);
        // Each line is as full as it can be: the next one's first character would not have fitted.
        const QFontMetrics metrics(label.font());
        // Two points of tolerance apply both ways. A line of 199 followed by a character of 6
        // passes, as 205 is more than 198; a line of 150 before the same character fails, as 156
        // shows it was broken too early. The last line has no next one and may be short.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY2(metrics.horizontalAdvance(shown.at(i)) <= 200 + 2, qPrintable(shown.at(i)));
            if (i + 1 < shown.size())
                QVERIFY(metrics.horizontalAdvance(shown.at(i) + shown.at(i + 1).front()) > 200 - 2);
        }
        if (cut) {
            QCOMPARE(shown.size(), 4);
            QVERIFY(label.text().contains(QStringLiteral("…")));
            QVERIFY(shown.last().endsWith(QStringLiteral("IMG_9.CR3")));
        } else {
            // Joining without a separator must give back the path exactly, so cutting adds line
            // breaks and neither drops nor adds a character.
            QCOMPARE(shown.join(QString()), path);
        }
        // As tall as a plain label showing the same lines.
        QLabel plain(label.text());
        plain.setFont(label.font());
        QCOMPARE(label.sizeHint().height(), plain.sizeHint().height());
        // The minimum is held to the plain label's full size hint, so a layout cannot squeeze the
        // lines.
        QCOMPARE(label.minimumSizeHint().height(), plain.sizeHint().height());
    }

    void aPathIsCutAgainForAnotherWidthOrFont()
    {
        const QString path = QStringLiteral("/Volumes/Photos/2023/Shoot 12/Day two, afternoon/IMG_000123.CR3");
        PathLinesLabel label(4);
        label.setPath(path, 400);
        const QString wide = label.text();
        label.setPath(path, 120);
        QVERIFY(label.text().count(u'\n') > wide.count(u'\n'));
        const int narrowHeight = label.sizeHint().height();
        QFont larger = label.font();
        // pointSizeF() is -1 for a font sized in pixels, so doubling it relies on the default
        // label font having a point size.
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label.setFont(larger);
        // Path and width are those of the call before; only the font differs, and that alone must
        // lead to a new cut and a greater height.
        label.setPath(path, 120);
        QVERIFY(label.sizeHint().height() > narrowHeight);
    }

    void aFileNameTakesOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QStringLiteral("IMG_0001.CR3");
        QTest::newRow("cut") << (QString(300, u'n') + QStringLiteral(".jpg"));
        QTest::newRow("other scripts") << QStringLiteral("東京タワー.jpg");
        QTest::newRow("accented Latin") << QStringLiteral("Ærøskøbing_ŝtrand_Łódź.jpg");
        QTest::newRow("mixed") << QStringLiteral("Dusk 東京.jpg");
    }
    void aFileNameTakesOneLine()
    {
        QFETCH(QString, name);
        FileNameLabel label(Qt::ElideMiddle);
        TextStyle::apply(&label, TextStyle::Font::headline);
        // The width is set before the name, so there are 200 points to cut the name to.
        label.resize(200, 30);
        label.setFullText(name);
        // The plain label gets the text as shown, not the full name: characters that were cut out
        // must not influence the height.
        QLabel plain(label.text());
        plain.setFont(label.font());
        QCOMPARE(label.sizeHint().height(), plain.sizeHint().height());
        QCOMPARE(label.minimumSizeHint().height(), plain.minimumSizeHint().height());
        // The tooltip gives the full name only when the label shows something else; a name that
        // fits has none.
        QCOMPARE(label.toolTip(), label.text() == name ? QString() : name);
    }

    // Asked at alternating widths, with a text changed in between, it answers as QLabel does.
    void aWrappingLabelAnswersAsAPlainOne()
    {
        const QStringList texts{QStringLiteral("No AI description yet. Run the AI analysis to caption this photo."),
                                QStringLiteral("A quiet street at dusk."),
                                QStringLiteral("A quiet street at dusk, two cyclists passing a lit shop window, a dog "
                                               "watching them from a doorway.")};
        // Braces are needed: with parentheses this line would declare a function instead of a
        // label.
        WrappingLabel label{QString()};
        QLabel plain;
        plain.setWordWrap(true);
        for (const QString &text : texts) {
            label.setText(text);
            plain.setText(text);
            // 260 and 244 come back after other widths, so an answer may come from a kept height.
            // The next text starts with widths already asked for the previous one, where a height
            // not forgotten would differ from the plain label's.
            for (const int width : {260, 244, 260, 120, 244}) {
                QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
            }
        }
        QFont larger = label.font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        // The text stays the same from here on. Width 244 was already answered in the smaller
        // font, so the font change, and then the margin change, must each discard that height.
        label.setFont(larger);
        plain.setFont(larger);
        QCOMPARE(label.heightForWidth(244), plain.heightForWidth(244));
        // A margin of 10 on each side leaves 224 of the 244 points for the text and adds 20 to the
        // height.
        label.setMargin(10);
        plain.setMargin(10);
        QCOMPARE(label.heightForWidth(244), plain.heightForWidth(244));
    }
};

KORIMBEL_TEST_MAIN(InspectorLabelsTest)
#include "tst_inspectorlabels.moc"
