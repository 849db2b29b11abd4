// The culling key map: every key over cursor, selection and list, the reviewer's boundary
// variant, the decisions it sends to the engine, and the keys culling views take ahead of
// application shortcuts.

#include "CullRig.h"

#include "store/PhotoCatalog.h"
#include "views/browse/CullKeyMap.h"
#include "views/browse/CullState.h"
#include "views/browse/LoupeView.h"
#include "views/browse/ReviewerView.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QAction>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QtTest>

using namespace CullKeyMap;

namespace {

// Photos 11 … 10 + count; the ids in `kept` already have the decision "keep".
QList<ImageItem> keyMapPhotos(int count, const QList<qint64> &kept = {})
{
    // The photo at index i has id 11 + i, so ids and indexes can't be mistaken for each other:
    // cursor 2 stands on photo 13, and the last of six photos is index 5 with id 16.
    QList<ImageItem> items;
    for (int i = 0; i < count; ++i) {
        ImageItem item = testing::photo(11 + i);
        // An id in `kept` that no photo of the list has is simply not used; photos not named there
        // keep the decision photo() gave them.
        if (kept.contains(item.id))
            item.userDecision = QStringLiteral("keep");
        items.append(item);
    }
    return items;
}

// Builds a real key event and lets KeyPress::from read it, so every test that uses this helper
// runs through the same adapter as the views' events, not a hand-filled KeyPress.
KeyPress pressOf(int key, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return KeyPress::from(event);
}

// What one key press did.
struct Outcome {
    // The defaults are placeholders: press() overwrites the result, cursor, selection, anchor and
    // write count, while decisions and previews grow as the key map calls back.
    Result result = Result::ignored;
    int cursor = 0;
    QList<qint64> selection; // sorted
    std::optional<int> anchor;
    QStringList decisions;   // "decision stars [ids]"
    int previews = 0;
    int writes = 0;          // binding writes
};

// Writes a decision as one line that rows can compare. An empty decision shows as "clear", and the
// ids stay in the order the sink received them, so the order of the targets is tested too: a
// selection of 14 and 12 must arrive as "keep 0 [12,14]".
QString decisionText(const QString &decision, int stars, const QList<ImageItem> &targets)
{
    QStringList ids;
    for (const ImageItem &item : targets)
        ids.append(QString::number(item.id));
    return (decision.isEmpty() ? QStringLiteral("clear") : decision) + u' ' + QString::number(stars) + QStringLiteral(" [")
           + ids.join(u',') + u']';
}

// Bindings over plain values that count their writes.
struct KeyMapRig {
    int cursor = 0;
    QSet<qint64> selection;
    // Starts set, at a value the tests know, so that clearing the anchor can be told from leaving
    // it alone.
    std::optional<int> anchor = 2;
    int writes = 0;

    // The callbacks hold a pointer to this rig, so it must stay where it is and outlive the
    // bindings made from it.
    CullBindings bindings()
    {
        CullBindings b;
        b.cursor = [this] { return cursor; };
        // Each setter counts its call even when the value stays the same. A count of 0 therefore
        // proves that no setter ran, which comparing the values before and after could not.
        b.setCursor = [this](int value) { cursor = value, ++writes; };
        b.selection = [this] { return selection; };
        b.setSelection = [this](const QSet<qint64> &value) { selection = value, ++writes; };
        b.anchor = [this] { return anchor; };
        b.setAnchor = [this](std::optional<int> value) { anchor = value, ++writes; };
        return b;
    }
};

// Runs one key against a fresh rig and gathers everything it did. Without a boundary handler the
// key goes through the plain culling map, with one through the reviewer's variant; all else is
// equal, so both can be tested with the same expectations. The anchor is not a parameter: it
// starts at the rig's 2.
Outcome press(const KeyPress &key, const QList<ImageItem> &items, int cursor, const QList<qint64> &selection,
              int columns, const BoundaryHandler *boundary = nullptr)
{
    KeyMapRig rig;
    rig.cursor = cursor;
    rig.selection = QSet<qint64>(selection.cbegin(), selection.cend());
    Outcome outcome;
    // The sink only records. No photo changes its decision here, so a test reads what was asked
    // for and not what a store made of it.
    const DecisionSink sink = [&](const QString &decision, int stars, const QList<ImageItem> &targets) {
        outcome.decisions.append(decisionText(decision, stars, targets));
    };
    const auto preview = [&] { ++outcome.previews; };
    outcome.result = boundary ? handleReviewerKey(key, items, rig.bindings(), sink, preview, columns, *boundary)
                              : handleCullKey(key, items, rig.bindings(), sink, preview, columns);
    outcome.cursor = rig.cursor;
    outcome.selection = QList<qint64>(rig.selection.cbegin(), rig.selection.cend());
    // A QSet has no fixed order, so the ids are sorted before a test compares them with a list.
    std::sort(outcome.selection.begin(), outcome.selection.end());
    outcome.anchor = rig.anchor;
    outcome.writes = rig.writes;
    return outcome;
}

// One line for each request in the order the engine received them: method, path and, if there is
// one, the body. The body is compared as text, so the order of its JSON fields matters as well.
QStringList orderOf(const FakeEngine &engine)
{
    QStringList order;
    for (const RecordedRequest &r : engine.requests())
        order.append(QString::fromLatin1(r.method) + u' ' + r.path
                     + (r.body.isEmpty() ? QString() : u' ' + QString::fromUtf8(r.body)));
    return order;
}

// Answers decisions with the photo as decided, refusing the ids in `refused`.
void answerKeyMapDecisions(FakeEngine &engine, QSet<qint64> refused = {})
{
    // The set is captured by value because the handler is called long after this function has
    // returned. The id is the third part of the path: "api/images/13/decision" gives 13.
    engine.onPrefix("PUT", QStringLiteral("api/images/"), [refused](const RecordedRequest &r) {
        const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
        if (refused.contains(id))
            return FakeResponse::error(QStringLiteral("photo %1 is locked").arg(id), 409);
        // The reply starts from a fresh photo(id) and takes decision and stars from the request
        // body, so what the store shows afterwards has made the round trip through the engine.
        ImageItem item = testing::photo(id);
        item.userDecision = r.json().value("decision").toString();
        item.userStars = r.json().value("stars").toInteger();
        return FakeResponse::json(wire::encodeObject(item));
    });
    // Statistics are asked for after decisions, so they need an answer here too.
    engine.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(5)));
}

} // namespace

// The tests climb from the inside out: first the key map over plain values, then the reading of
// key events and the shortcut filter, then a real store with a fake engine, and last the widgets
// that receive the keys. A failure in a late test alone points at the wiring and not at the map.
class CullKeyMapTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the state before one key and what must follow. "Cleared" covers selection and
    // anchor together, and an empty decision means that the sink was not called at all, which
    // differs from "clear", a call with an empty decision.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<qint64>>("selection");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<bool>("selectionCleared");
        QTest::addColumn<QString>("decision"); // empty: none sent
        QTest::addColumn<int>("previews");

        using L = QList<qint64>;
        // Takes the columns in the order they were added above; previews come last and default to
        // 0, since only the space row expects one.
        const auto row = [](const char *name, int key, const QString &text, int cursor, L selection, int columns,
                            L kept, bool handled, int cursorAfter, bool cleared, const QString &decision,
                            int previews = 0) {
            QTest::newRow(name) << key << text << cursor << selection << columns << kept << handled << cursorAfter
                                << cleared << decision << previews;
        };
        // Six photos, ids 11 … 16.
        row("left", Qt::Key_Left, {}, 3, {}, 1, {}, true, 2, true, {});
        // The cursor can't go below 0, but the key still counts as a move and drops the selection.
        row("left on the first clears the selection", Qt::Key_Left, {}, 0, {12, 13}, 1, {}, true, 0, true, {});
        // -3 - 1 is -4, which is held to the first index, 0.
        row("left from before the list", Qt::Key_Left, {}, -3, {}, 1, {}, true, 0, true, {});
        // The column count is 5, yet Right goes from 3 to 4: only Up and Down step by rows.
        row("right", Qt::Key_Right, {}, 3, {14}, 5, {}, true, 4, true, {});
        row("right on the last", Qt::Key_Right, {}, 5, {}, 1, {}, true, 5, true, {});
        // 9 + 1 is 10, held to the last index, 5.
        row("right from past the end", Qt::Key_Right, {}, 9, {}, 1, {}, true, 5, true, {});
        // A column count of 0 counts as one column; otherwise Up and Down would not move at all.
        row("up, 0 columns", Qt::Key_Up, {}, 3, {}, 0, {}, true, 2, true, {});
        row("up, 1 column", Qt::Key_Up, {}, 3, {}, 1, {}, true, 2, true, {});
        // 3 - 5 is -2, so the cursor lands on the first photo instead of staying in its column.
        row("up, 5 columns, stops at the first", Qt::Key_Up, {}, 3, {}, 5, {}, true, 0, true, {});
        row("down, 0 columns", Qt::Key_Down, {}, 3, {}, 0, {}, true, 4, true, {});
        row("down, 1 column", Qt::Key_Down, {}, 3, {}, 1, {}, true, 4, true, {});
        row("down, 5 columns", Qt::Key_Down, {}, 0, {}, 5, {}, true, 5, true, {});
        // 3 + 5 is 8, beyond the last index, so the cursor ends at 5.
        row("down, 5 columns, stops at the last", Qt::Key_Down, {}, 3, {}, 5, {}, true, 5, true, {});

        row("return keeps", Qt::Key_Return, QStringLiteral("\r"), 2, {}, 1, {}, true, 2, false, "keep 0 [13]");
        row("enter keeps", Qt::Key_Enter, QStringLiteral("\r"), 2, {}, 1, {}, true, 2, false, "keep 0 [13]");
        // Return toggles: a photo that already has "keep" gets its decision taken back.
        row("return clears a kept photo", Qt::Key_Return, QStringLiteral("\r"), 2, {}, 1, {13}, true, 2, false,
            "clear 0 [13]");
        // One target without "keep" is enough for Return to keep them all. Photo 11 under the
        // cursor is not touched, as a selection takes the place of the cursor.
        row("return keeps a partly kept selection", Qt::Key_Return, QStringLiteral("\r"), 0, {14, 12}, 1, {12},
            true, 0, false, "keep 0 [12,14]");
        row("return clears a kept selection", Qt::Key_Return, QStringLiteral("\r"), 0, {14, 12}, 1, {12, 14}, true,
            0, false, "clear 0 [12,14]");
        // Only the target is held to the list, here to the last photo, 16. The cursor itself stays
        // at 9, because a decision does not write it.
        row("return, cursor past the end", Qt::Key_Return, QStringLiteral("\r"), 9, {}, 1, {}, true, 9, false,
            "keep 0 [16]");
        row("return, cursor before the list", Qt::Key_Return, QStringLiteral("\r"), -2, {}, 1, {}, true, -2, false,
            "keep 0 [11]");
        // A selection that matches no photo does not fall back to the cursor. The sink is still
        // called, with no targets; as none of them lacks "keep", the toggle comes out as "clear".
        row("return, selection outside the list", Qt::Key_Return, QStringLiteral("\r"), 1, {99}, 1, {}, true, 1,
            false, "clear 0 []");
        // Photo 99 is not in the list and drops out; photo 15 alone is kept.
        row("return, selection partly outside", Qt::Key_Return, QStringLiteral("\r"), 1, {99, 15}, 1, {}, true, 1,
            false, "keep 0 [15]");

        row("space previews", Qt::Key_Space, QStringLiteral(" "), 4, {12, 13}, 1, {}, true, 4, false, {}, 1);
        row("backspace rejects", Qt::Key_Backspace, QStringLiteral("\b"), 1, {}, 1, {}, true, 1, false,
            "delete 0 [12]");
        // The targets follow the order of the list, whatever order the selection was given in.
        row("delete rejects the selection", Qt::Key_Delete, QStringLiteral("\x7f"), 1, {16, 11}, 1, {}, true, 1,
            false, "delete 0 [11,16]");
        row("0 clears", Qt::Key_0, QStringLiteral("0"), 0, {}, 1, {11}, true, 0, false, "clear 0 [11]");
        row("c clears", Qt::Key_C, QStringLiteral("c"), 0, {}, 1, {}, true, 0, false, "clear 0 [11]");
        row("C clears", Qt::Key_C, QStringLiteral("C"), 0, {}, 1, {}, true, 0, false, "clear 0 [11]");
        row("x rejects", Qt::Key_X, QStringLiteral("x"), 3, {}, 1, {}, true, 3, false, "delete 0 [14]");
        row("X rejects", Qt::Key_X, QStringLiteral("X"), 3, {}, 1, {}, true, 3, false, "delete 0 [14]");
        row("1 keeps with a star", Qt::Key_1, QStringLiteral("1"), 3, {}, 1, {}, true, 3, false, "keep 1 [14]");
        row("3 keeps with three", Qt::Key_3, QStringLiteral("3"), 3, {}, 1, {}, true, 3, false, "keep 3 [14]");
        row("5 keeps the selection", Qt::Key_5, QStringLiteral("5"), 3, {13, 12}, 1, {}, true, 3, false,
            "keep 5 [12,13]");
        // Stars end at 5. A higher digit is left unhandled, so that the event can go on to
        // somebody else.
        row("digit beyond 5", Qt::Key_6, QStringLiteral("6"), 3, {}, 1, {}, false, 3, false, {});
        row("9", Qt::Key_9, QStringLiteral("9"), 3, {}, 1, {}, false, 3, false, {});
        row("a letter", Qt::Key_A, QStringLiteral("a"), 3, {}, 1, {}, false, 3, false, {});
        row("punctuation", Qt::Key_Question, QStringLiteral("?"), 3, {}, 1, {}, false, 3, false, {});
        // The text decides, and only its first character: "xa" acts as "x".
        row("first character counts", Qt::Key_X, QStringLiteral("xa"), 3, {}, 1, {}, true, 3, false, "delete 0 [14]");
        row("shift", Qt::Key_Shift, {}, 3, {}, 1, {}, false, 3, false, {});
        row("F1", Qt::Key_F1, {}, 3, {}, 1, {}, false, 3, false, {});
        row("page down", Qt::Key_PageDown, {}, 3, {}, 1, {}, false, 3, false, {});
        // Escape carries a text, but its control character is not in the map; what Escape does is
        // left to the view or the window.
        row("escape", Qt::Key_Escape, QStringLiteral("\x1b"), 3, {}, 1, {}, false, 3, false, {});
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QList<qint64>, selection);
        QFETCH(int, columns);
        QFETCH(QList<qint64>, kept);
        QFETCH(bool, handled);
        QFETCH(int, cursorAfter);
        QFETCH(bool, selectionCleared);
        QFETCH(QString, decision);
        QFETCH(int, previews);

        // Six photos in each row, with the ids in `kept` decided beforehand. The call passes no
        // boundary handler, so this is the plain map.
        const Outcome outcome = press(pressOf(key, text), keyMapPhotos(6, kept), cursor, selection, columns);
        QCOMPARE(outcome.result, handled ? Result::handled : Result::ignored);
        QCOMPARE(outcome.cursor, cursorAfter);
        // A key that does not clear the selection must leave exactly the one it was given, sorted
        // here as press() sorts its result.
        QList<qint64> expectedSelection = selectionCleared ? QList<qint64>() : selection;
        std::sort(expectedSelection.begin(), expectedSelection.end());
        QCOMPARE(outcome.selection, expectedSelection);
        // Selection and anchor go together: a move clears both, and any other key leaves the rig's
        // anchor of 2.
        QCOMPARE(outcome.anchor, selectionCleared ? std::optional<int>() : std::optional<int>(2));
        QCOMPARE(outcome.decisions, decision.isEmpty() ? QStringList() : QStringList{decision});
        QCOMPARE(outcome.previews, previews);
    }

    // Modifiers are not looked at: Shift-X rejects, Shift-C clears, Ctrl-Return keeps.
    void modifiersChangeNothing()
    {
        // Index 1 of these photos is id 12, the target in every check below.
        const QList<ImageItem> items = keyMapPhotos(3);
        QCOMPARE(press(pressOf(Qt::Key_X, QStringLiteral("X"), Qt::ShiftModifier), items, 1, {}, 1).decisions,
                 QStringList{"delete 0 [12]"});
        QCOMPARE(press(pressOf(Qt::Key_C, QStringLiteral("C"), Qt::ShiftModifier), items, 1, {}, 1).decisions,
                 QStringList{"clear 0 [12]"});
        QCOMPARE(press(pressOf(Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier), items, 1, {}, 1).decisions,
                 QStringList{"keep 0 [12]"});
        QCOMPARE(press(pressOf(Qt::Key_2, QStringLiteral("2"), Qt::KeypadModifier), items, 1, {}, 1).decisions,
                 QStringList{"keep 2 [12]"});
    }

    void emptyListIgnoresEveryKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("left") << int(Qt::Key_Left) << QString();
        QTest::newRow("right") << int(Qt::Key_Right) << QString();
        QTest::newRow("up") << int(Qt::Key_Up) << QString();
        QTest::newRow("down") << int(Qt::Key_Down) << QString();
        QTest::newRow("return") << int(Qt::Key_Return) << QStringLiteral("\r");
        QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral(" ");
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << QStringLiteral("\b");
        QTest::newRow("delete") << int(Qt::Key_Delete) << QStringLiteral("\x7f");
        QTest::newRow("x") << int(Qt::Key_X) << QStringLiteral("x");
        QTest::newRow("c") << int(Qt::Key_C) << QStringLiteral("c");
        QTest::newRow("3") << int(Qt::Key_3) << QStringLiteral("3");
    }

    void emptyListIgnoresEveryKey()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        const BoundaryHandler boundary = [](int) { return false; };
        // The plain map and the reviewer's variant must both ignore the key, so each row runs
        // twice: first with no boundary handler, then with one.
        for (const BoundaryHandler *variant : {static_cast<const BoundaryHandler *>(nullptr), &boundary}) {
            const Outcome outcome = press(pressOf(key, text), {}, 4, {12}, 3, variant);
            QCOMPARE(outcome.result, Result::ignored);
            // Stronger than the two comparisons that follow: writing the old value again would
            // fail here too.
            QCOMPARE(outcome.writes, 0);
            QCOMPARE(outcome.cursor, 4);
            QCOMPARE(outcome.selection, QList<qint64>{12});
            QVERIFY(outcome.decisions.isEmpty());
            QCOMPARE(outcome.previews, 0);
        }
    }

    // The handler is asked only when Left or Right would leave the list, with -1 or 1. On the
    // first or last photo its answer does not show in the cursor. It shows outside the list: after
    // true the cursor stays where it was (-2), after false it is held to the list (8 becomes 5).
    void reviewerBoundary_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("left on the first, dealt with") << int(Qt::Key_Left) << 0 << true << QList<int>{-1} << 0;
        QTest::newRow("left on the first, not dealt with") << int(Qt::Key_Left) << 0 << false << QList<int>{-1} << 0;
        QTest::newRow("left before the list, dealt with") << int(Qt::Key_Left) << -2 << true << QList<int>{-1} << -2;
        QTest::newRow("left inside") << int(Qt::Key_Left) << 3 << true << QList<int>{} << 2;
        QTest::newRow("right on the last, dealt with") << int(Qt::Key_Right) << 5 << true << QList<int>{1} << 5;
        QTest::newRow("right on the last, not dealt with") << int(Qt::Key_Right) << 5 << false << QList<int>{1} << 5;
        QTest::newRow("right past the end, not dealt with") << int(Qt::Key_Right) << 8 << false << QList<int>{1} << 5;
        QTest::newRow("right inside") << int(Qt::Key_Right) << 3 << true << QList<int>{} << 4;
        // Up and Down stop at the ends without asking the handler.
        QTest::newRow("up on the first") << int(Qt::Key_Up) << 0 << true << QList<int>{} << 0;
        QTest::newRow("down on the last") << int(Qt::Key_Down) << 5 << true << QList<int>{} << 5;
        // The test uses three columns, so 1 + 3 gives 4.
        QTest::newRow("down by a row") << int(Qt::Key_Down) << 1 << true << QList<int>{} << 4;
    }

    void reviewerBoundary()
    {
        QFETCH(int, key);
        QFETCH(int, cursor);
        QFETCH(bool, answer);
        QFETCH(QList<int>, asked);
        QFETCH(int, cursorAfter);
        QList<int> calls;
        const BoundaryHandler boundary = [&](int direction) {
            calls.append(direction);
            return answer;
        };
        // The selection starts with photo 12 and the anchor set, so the checks below show that
        // both are cleared even when the handler dealt with the key and the cursor did not move.
        const Outcome outcome = press(pressOf(key, {}), keyMapPhotos(6), cursor, {12}, 3, &boundary);
        QCOMPARE(outcome.result, Result::handled);
        QCOMPARE(calls, asked);
        QCOMPARE(outcome.cursor, cursorAfter);
        QVERIFY(outcome.selection.isEmpty());
        QCOMPARE(outcome.anchor, std::optional<int>());
    }

    void reviewerSharesTheOtherKeys()
    {
        // The handler says that it dealt with everything, and still the keys below act as usual:
        // it has no say outside Left and Right.
        const BoundaryHandler boundary = [](int) { return true; };
        const Outcome outcome =
            press(pressOf(Qt::Key_4, QStringLiteral("4")), keyMapPhotos(6), 2, {}, 3, &boundary);
        QCOMPARE(outcome.decisions, QStringList{"keep 4 [13]"});
        QCOMPARE(press(pressOf(Qt::Key_Space, QStringLiteral(" ")), keyMapPhotos(6), 2, {}, 3, &boundary).previews, 1);
    }

    void firstCharacterAndMoveFocus()
    {
        QCOMPARE(firstCharacter(QString()), std::optional<QChar>());
        QCOMPARE(firstCharacter(QStringLiteral("ab")), std::optional<QChar>(u'a'));
        KeyMapRig rig;
        rig.cursor = 7; // past the end: the raw value is the base
        // The step is added first and the sum held to the list: 7 - 1 is 6, which becomes the last
        // index, 3. Holding 7 to the list first would give 2.
        moveFocus(-1, rig.bindings(), keyMapPhotos(4));
        QCOMPARE(rig.cursor, 3);
        rig.cursor = 7;
        // 7 - 5 is 2, already inside the list. Starting from the last index instead would end at
        // 0.
        moveFocus(-5, rig.bindings(), keyMapPhotos(4));
        QCOMPARE(rig.cursor, 2);
    }

    // Ctrl, Alt and Meta count as command modifiers; Shift and the keypad flag do not. Keys that
    // the map knows by their text, such as letters and digits, are read as `other`. The enum
    // travels as an int, so its column needs no metatype of its own.
    void adapterReadsTheKeyEvent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("command");
        using K = KeyPress::Key;
        QTest::newRow("return") << int(Qt::Key_Return) << 0 << int(K::returnKey) << false;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(K::returnKey) << false;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << int(K::backspace) << false;
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << int(K::forwardDelete) << false;
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << int(K::space) << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << int(K::escape) << false;
        QTest::newRow("ctrl left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << int(K::left) << true;
        QTest::newRow("alt x") << int(Qt::Key_X) << int(Qt::AltModifier) << int(K::other) << true;
        QTest::newRow("meta 1") << int(Qt::Key_1) << int(Qt::MetaModifier) << int(K::other) << true;
    }

    void adapterReadsTheKeyEvent()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        QFETCH(bool, command);
        // Every event has the text "t", whatever its key, which shows that the text is taken over
        // as it is and not worked out from the key. The event is also an auto-repeat, which must
        // make no difference.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QStringLiteral("t"), true);
        const KeyPress press = KeyPress::from(event);
        QCOMPARE(int(press.key), expected);
        QCOMPARE(press.text, QStringLiteral("t"));
        QCOMPARE(press.withCommandModifier, command);
    }

    // Qt asks the focused widget with a ShortcutOverride event before it fires a shortcut. This
    // filter is stricter than the map itself: the map acts on Ctrl-Return if it gets it, but a
    // press with Ctrl, Alt or Meta is not claimed here, so an application shortcut can have it.
    void shortcutOverrideTakesOnlyTheMapKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("overrides");
        QTest::newRow("return") << int(Qt::Key_Return) << 0 << QStringLiteral("\r") << true;
        QTest::newRow("enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QStringLiteral("\r") << true;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << QStringLiteral(" ") << true;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << QStringLiteral("\b") << true;
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << QStringLiteral("\x7f") << true;
        QTest::newRow("arrow") << int(Qt::Key_Down) << 0 << QString() << true;
        // Shift is no command modifier, so the arrow is still claimed.
        QTest::newRow("shift arrow") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QString() << true;
        QTest::newRow("digit") << int(Qt::Key_3) << 0 << QStringLiteral("3") << true;
        QTest::newRow("shift x") << int(Qt::Key_X) << int(Qt::ShiftModifier) << QStringLiteral("X") << true;
        QTest::newRow("c") << int(Qt::Key_C) << 0 << QStringLiteral("c") << true;
        QTest::newRow("6") << int(Qt::Key_6) << 0 << QStringLiteral("6") << false;
        QTest::newRow("letter") << int(Qt::Key_K) << 0 << QStringLiteral("k") << false;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << QString() << false;
        QTest::newRow("ctrl c") << int(Qt::Key_C) << int(Qt::ControlModifier) << QStringLiteral("\x03") << false;
        // The text is "1", which would be claimed without Ctrl: only the modifier decides this
        // row.
        QTest::newRow("ctrl 1") << int(Qt::Key_1) << int(Qt::ControlModifier) << QStringLiteral("1") << false;
        QTest::newRow("ctrl return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << QStringLiteral("\r") << false;
        QTest::newRow("alt delete") << int(Qt::Key_Delete) << int(Qt::AltModifier) << QString() << false;
        QTest::newRow("meta space") << int(Qt::Key_Space) << int(Qt::MetaModifier) << QStringLiteral(" ") << false;
    }

    void shortcutOverrideTakesOnlyTheMapKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, overrides);
        QCOMPARE(overridesShortcut(pressOf(key, text, Qt::KeyboardModifiers(modifiers))), overrides);
    }

    // Against the engine: what a key sends, in which order, and what the message line says.
    void decisionsReachTheEngine_data()
    {
        QTest::addColumn<QList<qint64>>("selection");
        QTest::addColumn<QList<qint64>>("refused");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("message"); // empty: none
        const QString put = QStringLiteral("PUT api/images/%1/decision {\"decision\":\"delete\",\"stars\":0}");
        // With no selection the decision goes to the photo under the cursor, index 2, id 13.
        // Statistics are asked for once it is saved.
        QTest::newRow("one photo") << QList<qint64>{} << QList<qint64>{}
                                   << QStringList{put.arg(13), QStringLiteral("GET api/stats")} << QString();
        // When the only decision is refused, nothing has changed, and no statistics are asked for.
        QTest::newRow("one photo fails") << QList<qint64>{} << QList<qint64>{13} << QStringList{put.arg(13)}
                                         << QStringLiteral("Couldn't save decision: Engine returned HTTP 409");
        // The requests go out in list order, not selection order. The refusal of 13 does not stop
        // 14 and 15, and statistics are asked for once, after the last. The message differs from
        // the one for a single photo.
        QTest::newRow("five photos, the third fails")
            << QList<qint64>{15, 11, 12, 14, 13} << QList<qint64>{13}
            << QStringList{put.arg(11), put.arg(12), put.arg(13), put.arg(14), put.arg(15), QStringLiteral("GET api/stats")}
            << QStringLiteral("Couldn't update some photos: Engine returned HTTP 409");
        // No photo matches, so nothing is put, but the statistics are still asked for.
        QTest::newRow("no photo of the list") << QList<qint64>{98, 99} << QList<qint64>{}
                                              << QStringList{QStringLiteral("GET api/stats")} << QString();
    }

    void decisionsReachTheEngine()
    {
        QFETCH(QList<qint64>, selection);
        QFETCH(QList<qint64>, refused);
        QFETCH(QStringList, requests);
        QFETCH(QString, message);

        // The engine is declared before the fixture and the store, so it is destroyed after both
        // of them.
        FakeEngine engine;
        answerKeyMapDecisions(engine, QSet<qint64>(refused.cbegin(), refused.cend()));
        testing::StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        const QList<ImageItem> items = keyMapPhotos(5);
        store->setImages(items);
        // Whatever setting up the store asked for is waited out and forgotten, so that the list
        // compared below holds only what the key caused.
        engine.waitForQuiet();
        engine.clearRequests();
        CullState state;
        state.setCursor(2);
        state.setSelection(QSet<qint64>(selection.cbegin(), selection.cend()));

        // Here the store itself takes the decision in place of a recording sink. The preview
        // callback is left empty, which X does not need.
        const Result result = handleCullKey(pressOf(Qt::Key_X, QStringLiteral("x")), items, CullBindings::of(&state),
                                            store.get(), {}, 1);
        QCOMPARE(result, Result::handled);
        // The key map returns before the engine hears of the decision.
        QCOMPARE(engine.requests().size(), 0);
        // The first wait is for the expected number of requests, since the engine is also quiet
        // before the first one leaves. The second then gives any surplus request time to arrive
        // and spoil the comparison.
        QVERIFY(engine.waitForRequests(int(requests.size())));
        engine.waitForQuiet();
        QCOMPARE(orderOf(engine), requests);
        // The replies are decoded off the UI thread: the store hears of them a little later.
        QTRY_COMPARE_WITH_TIMEOUT(store->lastMessage(), message.isEmpty() ? std::optional<QString>() : std::optional<QString>(message), testing::hangGuardMs);
        // The photos the engine accepted show the decision; the refused ones keep theirs.
        QSet<qint64> accepted = selection.isEmpty() ? QSet<qint64>{13} : QSet<qint64>(selection.cbegin(), selection.cend());
        // If the only photo was refused, the set ends up empty, and no photo may show a decision.
        // Ids outside the list, such as 98 and 99, may stay in it, as no photo is compared with
        // them.
        for (const qint64 id : refused)
            accepted.remove(id);
        const auto decisionsShown = [&] {
            // Looks at all five photos, so a decision that lands on a photo nobody chose fails as
            // well.
            for (const ImageItem &item : store->images())
                if (item.userDecision != (accepted.contains(item.id) ? QStringLiteral("delete") : QString()))
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(decisionsShown(), testing::hangGuardMs);
    }

    // The grid hands every press, auto-repeats too, to the key map with its column count.
    void gridPassesItsKeysToTheMap()
    {
        testing::GridRig rig;
        answerKeyMapDecisions(rig.engine);
        const QList<ImageItem> items = testing::gridPhotos(40);
        // The store and the view both get the list: the grid moves its cursor over its items, and
        // the final check reads the saved stars from the store.
        rig.store->setImages(items);
        rig.view->setItems(items);
        rig.show(800, 600);
        const int columns = rig.view->columnCount();
        // With a single column, Down would move by one either way and could not show that the grid
        // passes on its column count.
        QVERIFY(columns >= 2);
        // Sent by hand because the event has to be marked as an auto-repeat.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(rig.view.get(), &repeat);
        QVERIFY(repeat.isAccepted());
        QCOMPARE(rig.state.cursor(), columns);
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
        QApplication::sendEvent(rig.view.get(), &letter);
        // An event left unaccepted travels on to the parent widget, so keys outside the map are
        // not swallowed by the grid.
        QVERIFY(!letter.isAccepted());
        rig.engine.waitForQuiet();
        rig.engine.clearRequests();
        QTest::keyClick(rig.view.get(), Qt::Key_2);
        // The statistics request follows a saved decision, so once it is seen the engine has
        // already answered the PUT.
        QVERIFY(testing::eventually([&] { return rig.engine.count("GET", QStringLiteral("api/stats")) == 1; }));
        // Down moved the cursor from 0 to `columns`, so the decision must name the photo at that
        // index: with 4 columns, index 4, which is id 5.
        const QString path = QStringLiteral("api/images/%1/decision").arg(items.at(columns).id);
        // value(0) yields an empty request if none came, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(rig.engine.requestsTo("PUT", path).value(0).json(), (QJsonObject{{"decision", "keep"}, {"stars", 2}}));
        QCOMPARE(rig.store->images().at(columns).userStars, 2);
    }

    // Every culling view takes its keys ahead of the window's actions, but not the Ctrl shortcuts.
    void viewsKeepTheirKeysFromActions_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("grid") << QStringLiteral("grid");
        QTest::newRow("reviewer") << QStringLiteral("reviewer");
        QTest::newRow("loupe") << QStringLiteral("loupe");
    }

    void viewsKeepTheirKeysFromActions()
    {
        QFETCH(QString, host);
        testing::CullRig rig;
        // Declared after the rig, so the window goes first and takes the view with it while the
        // store and the culling state that the view uses still exist.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QWidget *view = nullptr;
        if (host == u"grid")
            view = new OverviewView(rig.store.get(), CullBindings::of(&rig.state), &window);
        else if (host == u"reviewer")
            view = new ReviewerView(rig.store.get(), CullBindings::of(&rig.state), &window);
        else
            view = new LoupeView(rig.store.get(), CullBindings::of(&rig.state), &window);
        layout->addWidget(view);
        QStringList fired;
        // The first six are keys of the map. Escape, Ctrl+Q and K are not, and their actions must
        // still fire.
        const QList<QKeySequence> sequences{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Space),
                                            QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace),
                                            QKeySequence(Qt::Key_3),      QKeySequence(Qt::Key_Left),
                                            QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Q),
                                            QKeySequence(Qt::Key_K)};
        for (const QKeySequence &sequence : sequences) {
            auto *action = new QAction(sequence.toString(), &window);
            action->setShortcut(sequence);
            window.addAction(action);
            // The sequence is captured by value, because the loop variable is gone by the time the
            // action triggers.
            connect(action, &QAction::triggered, &window, [&fired, sequence] { fired.append(sequence.toString()); });
        }
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // These shortcuts work only in the active window. Without this wait, an empty list of
        // fired actions could just mean that no shortcut was able to fire.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        // The test sets no photos, so the map has nothing to act on; the view must claim these
        // keys all the same.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_3, Qt::Key_Left})
            QTest::keyClick(view, key);
        QVERIFY2(fired.isEmpty(), qPrintable(fired.join(u',')));
        // These presses also prove the first half of the test: the actions do work in this window,
        // so the silence before came from the view.
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_K);
        // In the order of the presses, written with toString() just as the actions record
        // themselves. Escape was pressed first and is therefore put in front.
        QStringList expected{QKeySequence(Qt::CTRL | Qt::Key_Q).toString(), QStringLiteral("K")};
        if (host != u"loupe") // the loupe closes on Escape itself
            expected.prepend(QKeySequence(Qt::Key_Escape).toString());
        QCOMPARE(fired, expected);
    }
};

// Registers the class under "cullkeymap", the file name without "tst_" and its ending. The moc
// file is included after it because the class with Q_OBJECT is declared in this source file and
// not in a header.
KORIMBEL_TEST_MAIN(CullKeyMapTest)
#include "tst_cullkeymap.moc"
