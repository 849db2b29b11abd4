// The resume sheet: every pass ticked at first, the symbols of the pass kinds, and what each
// button hands over.

#include "views/jobs/ResumePassesSheet.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Three passes whose ids are deliberately out of numeric order. A result of 7, 3, 9 therefore
// shows that the sheet keeps the order of its rows and does not sort by id.
QList<InterruptedPass> passes()
{
    return {InterruptedPass{7, QStringLiteral("faces"), QStringLiteral("Faces in “Trip”")},
            InterruptedPass{3, QStringLiteral("dedup"), QStringLiteral("Find duplicates")},
            InterruptedPass{9, QStringLiteral("export"), QStringLiteral("Export 12 photos")}};
}

} // namespace

class ResumePassesSheetTest : public QObject {
    Q_OBJECT

private slots:
    void kindSymbols_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("faces") << "faces" << "person.crop.square";
        QTest::newRow("dedup") << "dedup" << "doc.on.doc";
        QTest::newRow("describe") << "describe" << "sparkles";
        QTest::newRow("export") << "export" << "gearshape";
        // Kinds are matched case-sensitively: "Faces" is not "faces", so it gets the same
        // gearshape as "export".
        QTest::newRow("another case") << "Faces" << "gearshape";
    }
    void kindSymbols()
    {
        QFETCH(QString, kind);
        QFETCH(QString, symbol);
        QCOMPARE(ResumePassesSheet::passKindSymbol(kind), symbol);
    }

    void buttons()
    {
        QList<QList<qint64>> handed;
        // The handler captures the list by reference, so the list is declared before the sheet and
        // outlives it.
        ResumePassesSheet sheet(passes(), [&](QList<qint64> ids) { handed.append(ids); });
        QCOMPARE(sheet.selected(), (QList<qint64>{7, 3, 9}));
        QCOMPARE(sheet.model()->item(0)->text(), QStringLiteral("Faces in “Trip”"));
        auto *resume = sheet.findChild<QPushButton *>("resumeSelected");
        auto *skip = sheet.findChild<QPushButton *>("skipAll");

        sheet.model()->item(1)->setCheckState(Qt::Unchecked);
        resume->click();
        // takeFirst empties the list again, so the next comparison sees the next hand-over and not
        // this one.
        QCOMPARE(handed.takeFirst(), (QList<qint64>{7, 9}));

        // With nothing ticked there is nothing to resume, but skipping must stay possible.
        for (int row = 0; row < 3; ++row)
            sheet.model()->item(row)->setCheckState(Qt::Unchecked);
        QVERIFY(!resume->isEnabled());
        QVERIFY(skip->isEnabled());
        sheet.model()->item(2)->setCheckState(Qt::Checked);
        sheet.show();
        // The key goes to the sheet itself, not to the button, so this covers Return as a shortcut
        // for resuming. Row 2 is the only one ticked, hence id 9.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(handed.takeFirst(), QList<qint64>{9});

        // Row 2 is still ticked here, yet the list handed over is empty: an empty list is how the
        // sheet says that every pass is skipped.
        skip->click(); // whatever is ticked
        QCOMPARE(handed.takeFirst(), QList<qint64>());
    }
};

KORIMBEL_TEST_MAIN(ResumePassesSheetTest)
#include "tst_resumepassessheet.moc"
