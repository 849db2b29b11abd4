// The popover's placement and the prompt dialog.

#include "views/common/Popover.h"
#include "views/common/TextPromptDialog.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Checks the popover at two levels: the placement arithmetic on plain rectangles, which needs no
// window, and then a real popover shown against a button in an exposed window. The anchor's global
// position is only meaningful once that window is up, so the test waits for it before showing the
// popover. The prompt dialog is driven through its own buttons, with a spy counting what it
// submits.
class PopoverTest : public QObject {
    Q_OBJECT
private slots:
    void isAPopupThatDoesNotReplayTheClosingClick()
    {
        Popover popover;
        QVERIFY(popover.windowFlags().testFlag(Qt::Popup));
        QVERIFY(popover.testAttribute(Qt::WA_NoMouseReplay));
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("expected");
        // The popover is 400 wide, so its left edge is the anchor's centre less 200: 700 + 20 -
        // 200 = 520. Its top is the anchor's lower edge, 100 + 20 = 120.
        QTest::newRow("below, centred") << QRect(700, 100, 40, 20) << QPoint(520, 120);
        // Centring would give 10 + 20 - 200 = -170, which is clamped to the screen's left edge.
        QTest::newRow("kept inside on the left") << QRect(10, 100, 40, 20) << QPoint(0, 120);
        // Centring would give 1390 and end at 1790, past 1600, so the left edge is held at 1600 -
        // 400 = 1200.
        QTest::newRow("kept inside on the right") << QRect(1580, 100, 20, 20) << QPoint(1200, 120);
        // Below it would end at 920 + 440 = 1360, past 1000, so it goes above the anchor: 900 -
        // 440 = 460.
        QTest::newRow("above when no room below") << QRect(700, 900, 40, 20) << QPoint(520, 460);
    }
    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, expected);
        QCOMPARE(Popover::placement(anchor, QSize(400, 440), QRect(0, 0, 1600, 1000)), expected);
    }

    void showsBelowItsAnchorAndReportsClosing()
    {
        QWidget window;
        window.resize(400, 300);
        auto *button = new QPushButton(QStringLiteral("Jobs"), &window);
        button->setGeometry(100, 10, 80, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Popover popover(&window);
        popover.setContent(new QWidget);
        QSignalSpy closed(&popover, &Popover::closed);
        popover.showAnchored(button);
        QVERIFY(popover.isVisible());
        QCOMPARE(popover.anchor(), button);
        QVERIFY(popover.geometry().top() >= button->mapToGlobal(QPoint(0, button->height())).y());
        popover.hide();
        QCOMPARE(closed.size(), 1);
    }

    void promptSubmitsOnlyWhenConfirmed()
    {
        QWidget window;
        auto *prompt = new TextPromptDialog(QStringLiteral("New album"), QStringLiteral("Message."), QStringLiteral("Name"),
                                            QStringLiteral("Create & Add"), &window);
        QCOMPARE(prompt->windowModality(), Qt::WindowModal);
        QCOMPARE(prompt->field()->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(prompt->confirmButton()->text(), QStringLiteral("Create && Add")); // shown as typed, no mnemonic
        QSignalSpy submitted(prompt, &TextPromptDialog::submitted);
        prompt->open();
        prompt->setText(QStringLiteral("Trip"));
        prompt->cancelButton()->click();
        QCOMPARE(submitted.size(), 0);
        // The text is not set again, so the submitted value also shows that "Trip" survives the
        // cancel and the second open.
        prompt->open();
        prompt->confirmButton()->click();
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().first().toString(), QStringLiteral("Trip"));
    }
};

KORIMBEL_TEST_MAIN(PopoverTest)
#include "tst_popover.moc"
