// The one-line field that completes names from candidates.

#include "views/common/CompletingTextField.h"
#include "support/TestMain.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

// Checks a line edit that offers candidate names while the user types and tells its owner about
// changes and commits. The first two tests call the static matching functions directly; the others
// show a real field, send it key events and look at the completer's popup and model. Whether the
// list opens depends on two things: canComplete() must accept the text, and the text must have
// grown since the last keystroke. The tests therefore close the list between keystrokes, so that
// an open list can only come from the latest one.
class CompletingTextFieldTest : public QObject {
    Q_OBJECT
private:
    static bool completionOpen(const CompletingTextField &field) { return field.completer()->popup()->isVisible(); }

    // A model of another type yields an empty list, so the comparison in the caller fails without
    // a null pointer being used.
    static QStringList offered(const CompletingTextField &field)
    {
        auto *model = qobject_cast<QStringListModel *>(field.completer()->model());
        return model ? model->stringList() : QStringList();
    }

    // Hides the popup directly and sends the field no key, so the text stays as it was typed.
    static void closeCompletion(CompletingTextField &field) { field.completer()->popup()->hide(); }

private slots:
    void completionTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<bool>("completes");

        const QStringList names{QStringLiteral("Abc"), QStringLiteral("Abcde")};
        // Qt Test converts plain literals streamed into a QString column from UTF-8, which the
        // accented row below needs.
        QTest::newRow("one character") << "a" << names << false;
        QTest::newRow("two characters") << "ab" << names << true;
        // Abc equals the typed text when case is ignored and adds nothing, but Abcde is longer, so
        // there is still something to offer.
        QTest::newRow("continued by a longer one") << "abc" << names << true;
        QTest::newRow("only an equal candidate") << "ABC" << QStringList{QStringLiteral("Abc")} << false;
        QTest::newRow("no candidate") << "xy" << names << false;
        QTest::newRow("upper-case typing") << "AB" << names << true;
        QTest::newRow("no folding of accents") << "ze" << QStringList{QStringLiteral("Zoë")} << false;
        // The typed É is upper case and so is the one in the candidate; lowering both sides must
        // work beyond ASCII, and M must match m.
        QTest::newRow("non-ASCII lower-casing") << "ÉM" << QStringList{QStringLiteral("Émile")} << true;
    }

    void completionTest()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, candidates);
        QFETCH(bool, completes);
        QCOMPARE(CompletingTextField::canComplete(text, candidates), completes);
    }

    void completionsKeepOrderAndSpelling()
    {
        const QStringList candidates{QStringLiteral("Abcde"), QStringLiteral("Bob"), QStringLiteral("abc")};
        // Matching ignores case, but the result holds the candidates as they were given and in
        // their given order, not sorted.
        QCOMPARE(CompletingTextField::completions(QStringLiteral("AB"), candidates),
                 (QStringList{QStringLiteral("Abcde"), QStringLiteral("abc")}));
        // An equal candidate is listed here, and one character is enough.
        QCOMPARE(CompletingTextField::completions(QStringLiteral("bob"), candidates), QStringList{QStringLiteral("Bob")});
        QCOMPARE(CompletingTextField::completions(QStringLiteral("b"), candidates), QStringList{QStringLiteral("Bob")});
        // An empty text is a prefix of every candidate, so it needs its own rule to offer nothing.
        QVERIFY(CompletingTextField::completions(QString(), candidates).isEmpty());
    }

    void typingOpensTheCompletionOnlyWhenItGrows()
    {
        CompletingTextField field;
        field.setCandidates({QStringLiteral("Abc"), QStringLiteral("Abcde")});
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));

        // One character is below the minimum of two that canComplete() asks for, although both
        // candidates start with it.
        QTest::keyClicks(&field, QStringLiteral("a"));
        QVERIFY(!completionOpen(field));
        QTest::keyClicks(&field, QStringLiteral("b"));
        QVERIFY(completionOpen(field));
        QCOMPARE(offered(field), (QStringList{QStringLiteral("Abc"), QStringLiteral("Abcde")}));
        closeCompletion(field);

        QTest::keyClicks(&field, QStringLiteral("c"));
        QVERIFY(completionOpen(field)); // Abcde still continues it
        closeCompletion(field);

        // The remaining "ab" opened the list when it was typed, so only the shrinking text keeps
        // it closed here.
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QStringLiteral("ab"));
        QVERIFY(!completionOpen(field)); // deleting never completes
    }

    void replacingASelectionWithShorterTextDoesNotComplete()
    {
        CompletingTextField field;
        field.setCandidates({QStringLiteral("Abcde"), QStringLiteral("Abx")});
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Abcde continues this text; whatever list the typing opened is closed before the
        // selection is replaced.
        QTest::keyClicks(&field, QStringLiteral("abcd"));
        closeCompletion(field);
        // Select "cd" and type "x": the text shrinks from 4 to 3 characters.
        field.setSelection(2, 2);
        QTest::keyClicks(&field, QStringLiteral("x"));
        QCOMPARE(field.text(), QStringLiteral("abx"));
        QVERIFY(!completionOpen(field));
    }

    void acceptingACompletionKeepsTheCandidateSpelling()
    {
        CompletingTextField field;
        field.setCandidates({QStringLiteral("Abcde")});
        int commits = 0;
        field.setOnCommit([&] { ++commits; });
        QSignalSpy values(&field, &CompletingTextField::valueChanged);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::keyClicks(&field, QStringLiteral("ab"));
        QVERIFY(completionOpen(field));
        QAbstractItemView *popup = field.completer()->popup();
        // The row has to be current before Return is sent, since the completer takes the current
        // row of its popup as the choice.
        popup->setCurrentIndex(popup->model()->index(0, 0));
        // The key goes to the popup and not to the field, as it would while the list is open.
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(field.text(), QStringLiteral("Abcde"));
        // The last signal must carry the candidate's own spelling, so the owner receives the same
        // text that the field shows, not the typed "ab".
        QCOMPARE(values.last().first().toString(), QStringLiteral("Abcde"));
        QVERIFY(!completionOpen(field)); // the completion's own change opens nothing
        QCOMPARE(commits, 0);              // Return chose the completion; it did not commit
    }

    void returnAndEndOfEditingCommit()
    {
        CompletingTextField field;
        int commits = 0;
        QString committed;
        field.setOnCommit([&] {
            ++commits;
            // The text is read inside the callback to show that the field already holds the final
            // value when the commit runs.
            committed = field.text();
        });
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        // The field needs the focus first; without it, clearFocus() below would cause no focus
        // loss and so no second commit.
        field.setFocus();
        QTest::keyClicks(&field, QStringLiteral("Rex"));
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(commits, 1);
        QCOMPARE(committed, QStringLiteral("Rex"));
        field.clearFocus(); // the end of editing commits again
        // The text has not changed since Return, yet the owner is called again, so a commit
        // handler must cope with a repeated value.
        QCOMPARE(commits, 2);
    }

    void ownerUpdatesDoNotDisturbEditing()
    {
        CompletingTextField field;
        field.setCandidates({QStringLiteral("Abcde")});
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::keyClicks(&field, QStringLiteral("xyz"));
        field.setCursorPosition(1);
        field.setValue(QStringLiteral("xyz")); // equal: not written again
        // QLineEdit::setText() moves the cursor to the end, so a cursor still at 1 and not at 3
        // shows that the text was not written again.
        QCOMPARE(field.cursorPosition(), 1);
        // A value from the owner is shown without counting as typed text: the first keystroke only
        // brings the count back in line (3 typed before, 2 now), the next growth completes.
        field.setValue(QStringLiteral("a"));
        QCOMPARE(field.text(), QStringLiteral("a"));
        // Puts the cursor behind the "a", so that the next keys make "ab" and then "abc".
        field.setCursorPosition(1);
        QTest::keyClicks(&field, QStringLiteral("b"));
        // The list would open for "ab" if it had been typed from "a"; here 2 characters are
        // compared with the 3 typed earlier, so this is no growth.
        QVERIFY(!completionOpen(field));
        QTest::keyClicks(&field, QStringLiteral("c"));
        QVERIFY(completionOpen(field));
    }
};

KORIMBEL_TEST_MAIN(CompletingTextFieldTest)
#include "tst_completingtextfield.moc"
