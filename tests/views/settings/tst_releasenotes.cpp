// The built-in release notes, the running build's note and the What's New sheet.

#include "support/TestMain.h"
#include "views/settings/ReleaseNote.h"
#include "views/settings/WhatsNewView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using Kind = ReleaseNote::Change::Kind;

// The built-in texts and numbers are pinned as literals, so a new build or a changed note has to
// be entered here too. The later tests pass notes to the sheet and watch its callback, which
// receives the state of the tick box.
class ReleaseNotesTest : public QObject {
    Q_OBJECT

private slots:
    void theBuiltInNote()
    {
        QCOMPARE(ReleaseNote::all().size(), 1);
        const ReleaseNote &note = ReleaseNote::all().first();
        QCOMPARE(note.build, QStringLiteral("12"));
        QCOMPARE(note.version, QStringLiteral("0.1.0"));
        // Compared as an optional, so a missing headline fails the test just as a different one
        // does.
        QCOMPARE(note.headline, std::optional<QString>(QStringLiteral("Reliability fixes")));
        QCOMPARE(note.changes.size(), 6);
        // Entries 0 to 4 are fixes and entry 5 is the thanks, which accounts for all six.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(note.changes[i].kind, Kind::fix);
        QCOMPARE(note.changes[0].text,
                 QStringLiteral("Moving rejects to the Trash acts only on the collection you confirmed: picking another "
                                "collection or library before the files move stops it."));
        QCOMPARE(note.changes[3].text, QStringLiteral("Quitting while a backup or a model download is under way no longer crashes the app."));
        // The build lists fixes: it is not called a first version.
        QCOMPARE(note.changes[5].kind, Kind::thanks); // last
        QCOMPARE(note.changes[5].text, QStringLiteral("Thank you for trying Korimbel."));
        // Entries are told apart by their text.
        QSet<QString> texts;
        // Equal texts collapse in a set, so the sizes agree only if the six texts all differ.
        for (const auto &change : note.changes)
            texts.insert(change.text);
        QCOMPARE(texts.size(), note.changes.size());
    }

    void theRunningBuildIsTwelve()
    {
        QCOMPARE(ReleaseNote::currentBuild(), QStringLiteral("12"));
        // The running build must have a note of its own; tests below dereference the lookup for
        // "12" without checking it.
        QVERIFY(ReleaseNote::note(ReleaseNote::currentBuild()));
    }

    // Builds are compared as text, not as numbers: "12.0" and " 12" find nothing although they
    // could be read as twelve. An unknown or empty build gives an empty optional, not the nearest
    // note.
    void lookupIsExact_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("found");
        QTest::newRow("12") << "12" << true;
        QTest::newRow("12.0") << "12.0" << false;
        QTest::newRow("013") << "013" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading blank") << " 12" << false;
        QTest::newRow("13") << "13" << false;
    }

    void lookupIsExact()
    {
        QFETCH(QString, build);
        QFETCH(bool, found);
        QCOMPARE(ReleaseNote::note(build).has_value(), found);
    }

    // The kind travels through the table as an int and is cast back in marks(). Each kind needs
    // its own row, since symbol, colour and label are looked up separately and could drift apart.
    // An improvement is labelled "New".
    void marks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("label");
        QTest::newRow("improvement") << int(Kind::improvement) << "star.fill" << "yellow" << "New";
        QTest::newRow("fix") << int(Kind::fix) << "wrench.and.screwdriver.fill" << "blue" << "Fix";
        QTest::newRow("thanks") << int(Kind::thanks) << "hand.thumbsup.fill" << "pink" << "Thanks";
    }

    void marks()
    {
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QFETCH(QString, colour);
        QFETCH(QString, label);
        QCOMPARE(ReleaseNote::symbol(Kind(kind)), symbol);
        QCOMPARE(ReleaseNote::colourName(Kind(kind)), colour);
        QCOMPARE(ReleaseNote::label(Kind(kind)), label);
    }

    void theSheetShowsTheNote()
    {
        // Counts answers. It must still be 0 at the end, because building the sheet is not an
        // answer.
        int calls = 0;
        WhatsNewView sheet(*ReleaseNote::note(QStringLiteral("12")), [&calls](bool) { ++calls; });
        QCOMPARE(sheet.size(), QSize(540, 480));
        QCOMPARE(sheet.versionLabel()->text(), QStringLiteral("Version 0.1.0 (b12)"));
        // The label is null for a note without a headline, so it is checked before its text is
        // read.
        QVERIFY(sheet.headlineLabel());
        QCOMPARE(sheet.headlineLabel()->text(), QStringLiteral("Reliability fixes"));
        QCOMPARE(sheet.changeTexts().size(), 6);
        // Rows keep the order of the note's changes, so index 1 means the same entry in both.
        QCOMPARE(sheet.changeTexts()[1]->text(), ReleaseNote::all()[0].changes[1].text);
        // The symbol's name is kept as a property of its label, where it can be compared without
        // looking at the drawn picture.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sheet.changeSymbols()[i]->property("symbol").toString(), QStringLiteral("wrench.and.screwdriver.fill"));
        QLabel *thanks = sheet.changeSymbols()[5];
        QCOMPARE(thanks->property("symbol").toString(), QStringLiteral("hand.thumbsup.fill"));
        QCOMPARE(thanks->accessibleName(), QStringLiteral("Thanks"));
        QVERIFY(!sheet.dontShowAgainBox()->isChecked());
        QCOMPARE(sheet.dontShowAgainBox()->text(), QStringLiteral("Don't show me what changed next time"));
        QVERIFY(sheet.continueButton()->isDefault());
        QCOMPARE(calls, 0);
    }

    void aNoteWithoutHeadline()
    {
        // Made by hand, since the built-in note has a headline. The fields are build, version,
        // headline and changes, which is why the version line reads "Version 0.0.7 (b7)".
        ReleaseNote note{QStringLiteral("7"), QStringLiteral("0.0.7"), std::nullopt, {{Kind::improvement, QStringLiteral("A")}}};
        WhatsNewView sheet(note, [](bool) {});
        QVERIFY(!sheet.headlineLabel());
        // Searching by object name as well shows that no headline label was created at all, not
        // even an empty one that would take up space.
        QVERIFY(!sheet.findChild<QLabel *>(QStringLiteral("headline")));
        QCOMPARE(sheet.versionLabel()->text(), QStringLiteral("Version 0.0.7 (b7)"));
        QCOMPARE(sheet.changeSymbols()[0]->property("symbol").toString(), QStringLiteral("star.fill"));
    }

    void continueHandsOnTheBox_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("unticked") << false;
        QTest::newRow("ticked") << true;
    }

    // Return presses Continue, which must pass on the state of the box at that moment, not the one
    // it had when the sheet was built.
    void continueHandsOnTheBox()
    {
        QFETCH(bool, ticked);
        QList<bool> answers;
        WhatsNewView sheet(*ReleaseNote::note(QStringLiteral("12")), [&answers](bool dontShow) { answers.append(dontShow); });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.dontShowAgainBox()->setChecked(ticked);
        QTest::keyClick(&sheet, Qt::Key_Return); // the default button
        // A list and not a single flag, so a second call would be noticed: ticked must give
        // exactly {true}, unticked exactly {false}.
        QCOMPARE(answers, QList<bool>{ticked});
        QVERIFY(sheet.isVisible()); // the caller closes it
    }
};

KORIMBEL_TEST_MAIN(ReleaseNotesTest)
#include "tst_releasenotes.moc"
