// The review's keys and the enlarged copy: Space, Escape and the arrows.

#include "ReviewRig.h"

#include "support/TestMain.h"
#include "views/common/BusyIndicator.h"
#include "views/common/Formatters.h"
#include "views/duplicates/DuplicateMemberPreview.h"
#include "views/duplicates/EnlargedMemberOverlay.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace testing;

namespace {

// Groups 1 (copies 1, 2, 3) in collection 1 and 2 (copies 4, 5) in collection 2.
QList<DupGroup> twoGroups()
{
    // The first copy of each group gets no explicit action and the others are marked "delete". The
    // arrow tests rely on this order: across groups the keys walk 1, 2, 3, 4, 5.
    return {dupGroup(1, {dupMember(1, 1), dupMember(2, 1, QStringLiteral("delete")), dupMember(3, 1, QStringLiteral("delete"))}),
            dupGroup(2, {dupMember(4, 2), dupMember(5, 2, QStringLiteral("delete"))})};
}

// Makes the review the active, focused window before a test sends a key, because Qt reports no
// focus widget while none of the program's windows is active.
struct KeyRig : ReviewRig {
    KeyRig() : ReviewRig(twoGroups())
    {
        // Every picture request is answered with 404, so neither tiles nor overlay get an image
        // and the overlay's indicator stays on.
        engine.onPrefix("GET", QStringLiteral("api/images/"), [](const RecordedRequest &) {
            return FakeResponse::raw(QByteArray(), 404, "text/plain");
        });
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
    }
    // The key goes where the focus is, as a real one would.
    void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), key); }
};

} // namespace

// Each test builds its own KeyRig, so selection, scope and enlarged copy start afresh every time.
class DuplicateKeysTest : public QObject {
    Q_OBJECT
private slots:
    void spaceAndEscapeWithNothingToDoDoNothing()
    {
        KeyRig rig;
        rig.press(Qt::Key_Space);
        // Space does not pick a copy by itself, unlike the arrows, which start from an end of the
        // list when nothing is selected.
        QCOMPARE(rig.view->enlarged(), std::nullopt);
        QVERIFY(!rig.view->overlay()->isVisible());
        rig.press(Qt::Key_Escape);
        QCOMPARE(rig.view->enlarged(), std::nullopt);
        QCOMPARE(rig.view->selectedMemberID(), std::nullopt);
    }

    void spaceEnlargesTheSelectedCopyAndClosesIt()
    {
        KeyRig rig;
        rig.view->setSelectedMemberID(qint64(5));
        rig.press(Qt::Key_Space);
        // Checked before the value is read on the next line, as reading an empty optional is
        // undefined.
        QVERIFY(rig.view->enlarged());
        QCOMPARE(rig.view->enlarged()->fileId, 5);
        EnlargedMemberOverlay *overlay = rig.view->overlay();
        QVERIFY(overlay->isVisible());
        // The overlay covers the whole review, so a click at its centre further down cannot land
        // on a card below it.
        QCOMPARE(overlay->geometry(), rig.view->rect());
        QCOMPARE(overlay->nameLabel()->text(), QStringLiteral("5.jpg"));
        // Copy 5 is the second member of the second group. Its size comes from the store so that
        // the caption is compared with the same byte count.
        const DupMember five = rig.store->dupGroups().at(1).members.at(1);
        QCOMPARE(overlay->captionLabel()->text(), QStringLiteral("/photos  \u00B7  0\u00D70  \u00B7  ") + byteSizeText(five.size)
                                                      + QStringLiteral("  \u00B7  \u2014"));
        QVERIFY(overlay->captionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(overlay->closeButton()->toolTip(), QStringLiteral("Close (Esc or Space)"));
        // Fetched straight from the engine's cached rendering; a picture that cannot be had leaves
        // the indicator.
        QCOMPARE(overlay->url().path(), QStringLiteral("/api/images/5/cache"));
        // The copy's tile asks for the same picture at its own size ("w="); the overlay asks whole.
        const auto askedWhole = [&] {
            // The requests are read again on each call, so polling also sees one that arrives
            // after the key press.
            const QList<RecordedRequest> asked = rig.engine.requestsTo("GET", QStringLiteral("api/images/5/cache"));
            return std::count_if(asked.begin(), asked.end(),
                                 [](const RecordedRequest &r) { return !r.rawQuery.contains(QStringLiteral("w=")); });
        };
        QVERIFY(eventually([&] { return askedWhole() == 1; }));
        QVERIFY(overlay->progress()->isVisible());

        // The second Space clears the enlarged copy at once, while the overlay widget may take a
        // moment longer to hide and is therefore polled.
        rig.press(Qt::Key_Space);
        QCOMPARE(rig.view->enlarged(), std::nullopt);
        QVERIFY(eventually([&] { return !overlay->isVisible(); }));

        rig.press(Qt::Key_Space);
        QVERIFY(rig.view->enlarged());
        rig.press(Qt::Key_Escape);
        QCOMPARE(rig.view->enlarged(), std::nullopt);

        rig.press(Qt::Key_Space);
        QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
        QCOMPARE(rig.view->enlarged(), std::nullopt);
        // The selection outlives all three ways of closing: Space, Escape and a click.
        QVERIFY(rig.view->selectedMemberID() == qint64(5));
    }

    void theArrowsStepWithinTheEnlargedGroupAndWrap()
    {
        KeyRig rig;
        // Copy 3 is the last of group 1, so Right wraps to 1 rather than going on to copy 4, and
        // Left from 1 wraps back to 3.
        rig.view->setSelectedMemberID(qint64(3));
        rig.press(Qt::Key_Space);
        rig.press(Qt::Key_Right);
        QCOMPARE(rig.view->enlarged()->fileId, 1);
        // Stepping in the overlay moves the selection along with the enlarged copy.
        QVERIFY(rig.view->selectedMemberID() == qint64(1));
        rig.press(Qt::Key_Left);
        QCOMPARE(rig.view->enlarged()->fileId, 3);
        QCOMPARE(rig.view->overlay()->nameLabel()->text(), QStringLiteral("3.jpg"));
    }

    void theArrowsStepAcrossAllGroupsWithoutTheOverlay()
    {
        KeyRig rig;
        // This scope shows only group 1, yet the arrows go on walking the copies of both groups.
        rig.store->setDupScopeKey(QStringLiteral("c1"));
        // Nothing selected: Right takes the first copy, Left the last.
        rig.press(Qt::Key_Left);
        QVERIFY(rig.view->selectedMemberID() == qint64(5));
        // Cleared first because Right from copy 5 would wrap to 1 as well, and the result would
        // not show what happens without a selection.
        rig.view->setSelectedMemberID(std::nullopt);
        rig.press(Qt::Key_Right);
        QVERIFY(rig.view->selectedMemberID() == qint64(1));
        rig.view->setSelectedMemberID(qint64(3));
        // A copy of a group outside the scope.
        rig.press(Qt::Key_Right);
        QVERIFY(rig.view->selectedMemberID() == qint64(4));
        // Two steps from copy 4: first to 5, then over the end of the last group to 1.
        rig.press(Qt::Key_Right);
        rig.press(Qt::Key_Right);
        QVERIFY(rig.view->selectedMemberID() == qint64(1));
        // A selection no longer loaded counts as none.
        rig.view->setSelectedMemberID(qint64(99));
        rig.press(Qt::Key_Left);
        QVERIFY(rig.view->selectedMemberID() == qint64(5));
    }

    void aDoubleClickOnAPreviewEnlargesIt()
    {
        KeyRig rig;
        DuplicateGroupCard *card = rig.list().cardForGroup(2);
        QVERIFY(card);
        // The first tile of group 2 holds copy 4. The double click both selects and enlarges it.
        QTest::mouseDClick(card->tiles().at(0)->preview(), Qt::LeftButton);
        QVERIFY(rig.view->enlarged());
        QCOMPARE(rig.view->enlarged()->fileId, 4);
        QVERIFY(rig.view->selectedMemberID() == qint64(4));
        // The keys reach the review even with the focus on one of its buttons.
        card->tiles().at(0)->keepButton()->setFocusPolicy(Qt::StrongFocus);
        // press() sends to the focus widget, so the next key is delivered to this button and has
        // to find its way to the review from there.
        card->tiles().at(0)->keepButton()->setFocus();
        rig.press(Qt::Key_Right);
        QCOMPARE(rig.view->enlarged()->fileId, 5);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for
// Q_OBJECT to link.
KORIMBEL_TEST_MAIN(DuplicateKeysTest)
#include "tst_duplicatekeys.moc"
