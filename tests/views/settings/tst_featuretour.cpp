// The feature tour: its cards, buttons and dots, and the swipe and drag rules as tables, then the
// same gestures arriving as real wheel and mouse events.

#include "core/Clock.h"
#include "support/TestMain.h"
#include "views/settings/FeatureTourView.h"
#include "views/settings/TourStepDot.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace {

using Phase = TourSwipe::Phase;

// One scroll event of a gesture. A negative dx moves towards the next card, a positive one towards
// the previous.
struct ScrollStep {
    Phase phase;
    double dx;
    double dy;
    int afterMs; // since the previous event
};

// Sends a wheel event the way the window system does: to the tour's window first.
void wheel(FeatureTourView &tour, QPointF pixelDelta, Qt::ScrollPhase phase, QPoint angleDelta = {})
{
    // Null until the tour has a native window, so tests that send events show the tour and wait
    // for it first.
    QWindow *window = tour.windowHandle();
    const QPointF at(tour.width() / 2.0, tour.height() / 2.0);
    // The event takes whole pixels, so fractions are rounded here. The half-point case is covered
    // by the swipe table, which calls the rule directly.
    QWheelEvent event(at, tour.mapToGlobal(at), pixelDelta.toPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    // sendEvent delivers before it returns, so the tests can read step() on the next line without
    // waiting.
    QApplication::sendEvent(window, &event);
}

void mouse(FeatureTourView &tour, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    // Qt's convention: a move names no button of its own, and the held ones are in "buttons". On a
    // release the released button is named but no longer among the held ones.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, tour.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(tour.windowHandle(), &event);
}

// Goes halfway first and then to the end, as a real drag arrives in pieces. With a total of (-41,
// 5) the halfway point is (-20.5, 2.5), still short of the 24 that starts a drag, so the second
// move is the one that starts it.
void drag(FeatureTourView &tour, QPointF from, QPointF to)
{
    mouse(tour, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(tour, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(tour, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(tour, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace

class FeatureTourTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a whole gesture, or several in sequence, run through one TourSwipe. The turns
    // list must be as long as the steps list, because the results are compared entry by entry.
    void swipeRule_data()
    {
        QTest::addColumn<QList<ScrollStep>>("steps");
        QTest::addColumn<QList<TourTurn>>("turns"); // one per step

        const auto none = TourTurn::none;
        const auto adv = TourTurn::advance;
        const auto back = TourTurn::goBack;
        // -20 and -15 add up to -35, and the limit has to be exceeded, not just reached. The next
        // row goes half a point further, to -35.5, and turns.
        QTest::newRow("exactly 35 turns no page")
            << QList<ScrollStep>{{Phase::began, -20, 0, 0}, {Phase::other, -15, 0, 10}, {Phase::ended, 0, 0, 10}}
            << QList<TourTurn>{none, none, none};
        QTest::newRow("beyond 35 advances")
            << QList<ScrollStep>{{Phase::began, -20, 0, 0}, {Phase::other, -15.5, 0, 10}} << QList<TourTurn>{none, adv};
        QTest::newRow("positive goes back")
            << QList<ScrollStep>{{Phase::began, 30, 0, 0}, {Phase::other, 10, 0, 10}} << QList<TourTurn>{none, back};
        // The first -40 turns the page and uses up the gesture. Later distance is ignored, even
        // that of the closing event.
        QTest::newRow("one page per gesture")
            << QList<ScrollStep>{{Phase::began, -40, 0, 0}, {Phase::other, -40, 0, 10}, {Phase::other, -40, 0, 10},
                                 {Phase::ended, -40, 0, 10}}
            << QList<TourTurn>{adv, none, none, none};
        QTest::newRow("a new gesture turns another")
            << QList<ScrollStep>{{Phase::began, -40, 0, 0}, {Phase::ended, 0, 0, 10}, {Phase::began, -40, 0, 10}}
            << QList<TourTurn>{adv, none, adv};
        // Equal amounts are enough for a swipe, unlike for a drag, where the diagonal turns
        // nothing.
        QTest::newRow("equal deltas count as horizontal")
            << QList<ScrollStep>{{Phase::began, -36, -36, 0}} << QList<TourTurn>{adv};
        // Direction is judged per event, not on the sums. After the second event dx adds up to
        // -41, but that event itself is mainly vertical (5 against 20), so no page turns.
        QTest::newRow("mainly vertical never turns")
            << QList<ScrollStep>{{Phase::began, -36, -37, 0}, {Phase::other, -5, 20, 10}} << QList<TourTurn>{none, none};
        // The counterpart: the vertical event turns nothing, yet its -30 still counts. The next
        // event is horizontal and brings the sum to -40, so it turns the page.
        QTest::newRow("vertical first, horizontal later")
            << QList<ScrollStep>{{Phase::began, -30, -50, 0}, {Phase::other, -10, 2, 10}} << QList<TourTurn>{none, adv};
        // The end closes the gesture and frees the next page. Of the following events the first
        // reaches -20, the second -40 and turns, and the third finds the page already used.
        QTest::newRow("momentum after the end accumulates from 0")
            << QList<ScrollStep>{{Phase::began, -40, 0, 0}, {Phase::ended, -5, 0, 10}, {Phase::other, -20, 0, 10},
                                 {Phase::other, -20, 0, 10}, {Phase::other, -20, 0, 10}}
            << QList<TourTurn>{adv, none, none, adv, none};
        // Without phases only time separates gestures. A gap of exactly 300 ms still belongs to
        // the same one: -30, then -60 turns, then the page is used.
        QTest::newRow("phaseless events within a pause are one gesture")
            << QList<ScrollStep>{{Phase::other, -30, 0, 0}, {Phase::other, -30, 0, 300}, {Phase::other, -30, 0, 300}}
            << QList<TourTurn>{none, adv, none};
        // At 301 ms each event stands alone. The last two would make -40 together, so their giving
        // no turn shows that the pause clears the sum as well as the used page.
        QTest::newRow("a pause over 300 ms starts a new gesture")
            << QList<ScrollStep>{{Phase::other, -40, 0, 0}, {Phase::other, -40, 0, 301}, {Phase::other, -30, 0, 301},
                                 {Phase::other, -10, 0, 301}}
            << QList<TourTurn>{adv, adv, none, none};
    }

    void swipeRule()
    {
        QFETCH(QList<ScrollStep>, steps);
        QFETCH(QList<TourTurn>, turns);
        TourSwipe swipe;
        // The time is handed to the rule with each event, so pauses are simulated by adding to it
        // and the test never sleeps. Only the differences matter, not the starting point.
        QDateTime at = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
        QList<TourTurn> got;
        for (const ScrollStep &step : steps) {
            at = at.addMSecs(step.afterMs);
            got.append(swipe.handle(step.phase, step.dx, step.dy, at));
        }
        QCOMPARE(got, turns);
    }

    // Here the rule sees only the total movement from press to release, with no history. The limit
    // is 40 and must be exceeded.
    void dragRule_data()
    {
        QTest::addColumn<QPointF>("translation");
        QTest::addColumn<TourTurn>("turn");
        QTest::newRow("left beyond 40") << QPointF(-41, 0) << TourTurn::advance;
        QTest::newRow("left exactly 40") << QPointF(-40, 0) << TourTurn::none;
        QTest::newRow("right beyond 40") << QPointF(41, 10) << TourTurn::goBack;
        QTest::newRow("right exactly 40") << QPointF(40, 0) << TourTurn::none;
        // Sideways movement must be strictly greater than the vertical: 60 against 60 turns
        // nothing, though 60 is well beyond the limit.
        QTest::newRow("diagonal, equal") << QPointF(-60, 60) << TourTurn::none;
        QTest::newRow("mainly vertical") << QPointF(-50, -80) << TourTurn::none;
        QTest::newRow("mainly horizontal") << QPointF(-80, -50) << TourTurn::advance;
    }

    void dragRule()
    {
        QFETCH(QPointF, translation);
        QFETCH(TourTurn, turn);
        QCOMPARE(TourDrag::turn(translation), turn);
    }

    void dragStartsAfter24()
    {
        // The start distance is inclusive, 24 itself is enough, and it counts in any direction. A
        // vertical drag therefore starts too, and it is the turn rule that later gives no page for
        // it.
        QVERIFY(!TourDrag::started(QPointF(23.9, 0)));
        QVERIFY(TourDrag::started(QPointF(24, 0)));
        QVERIFY(TourDrag::started(QPointF(0, -24)));
    }

    void aNewTour()
    {
        int done = 0;
        FeatureTourView tour([&done] { ++done; });
        QCOMPARE(tour.size(), QSize(560, 510));
        QCOMPARE(tour.step(), 0);
        QCOMPARE(tour.titleLabel()->text(), QStringLiteral("Cull at speed"));
        QVERIFY(tour.bodyLabel()->text().startsWith(QStringLiteral("Step through a shoot")));
        // isHidden() reports an explicit hide only. The tour has not been shown, so isVisible()
        // would be false for the legend in either case.
        QVERIFY(!tour.keyLegend()->isHidden());
        QVERIFY(tour.dots()[0]->isCurrent());
        QVERIFY(!tour.dots()[1]->isCurrent());
        QVERIFY(!tour.backButton()->isEnabled());
        QCOMPARE(tour.nextButton()->text(), QStringLiteral("Next"));
        QVERIFY(tour.nextButton()->isDefault());
        QCOMPARE(done, 0);
    }

    void theKeyLegend()
    {
        FeatureTourView tour([] {});
        auto *grid = qobject_cast<QGridLayout *>(tour.keyLegend()->layout());
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->columnCount(), 4);
        // Read row by row: each row of four holds two pairs, a key followed by what it does.
        const QStringList expected = {"\u2190 \u2192", "Move", "Space", "Preview", "Return", "Keep",
                                      "C",             "Clear", "X",    "Reject",  "1 to 5", "Rate"};
        QStringList texts;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                texts.append(qobject_cast<QLabel *>(grid->itemAtPosition(row, column)->widget())->text());
        QCOMPARE(texts, expected);
    }

    void theCards()
    {
        const QStringList titles = {"Cull at speed",     "Scored automatically", "AI captions & search",
                                    "Faces & people",    "Find duplicates",      "Edit, export & back up"};
        const QStringList icons = {"checkmark.circle", "sparkles",         "text.magnifyingglass",
                                   "person.2.fill",    "square.on.square", "square.and.arrow.up"};
        FeatureTourView tour([] {});
        // setStep jumps straight to a card, so each is checked without depending on the buttons.
        // The legend belongs to the first card alone, Back works from the second, and only the
        // last, index 5, renames Next.
        for (int step = 0; step < 6; ++step) {
            tour.setStep(step);
            QCOMPARE(tour.titleLabel()->text(), titles[step]);
            QCOMPARE(FeatureTourView::cards()[step].icon, icons[step]);
            QCOMPARE(tour.keyLegend()->isHidden(), step != 0);
            QCOMPARE(tour.backButton()->isEnabled(), step > 0);
            QCOMPARE(tour.nextButton()->text(), step < 5 ? QStringLiteral("Next") : QStringLiteral("Start culling"));
        }
    }

    void buttonsAndDots()
    {
        int done = 0;
        FeatureTourView tour([&done] { ++done; });
        // Steps count from 0 in the code and from 1 in the tool tips, so dot 2 reads "Go to step
        // 3".
        for (int i = 0; i < 6; ++i)
            QCOMPARE(tour.dots()[i]->toolTip(), QStringLiteral("Go to step %1").arg(i + 1));
        tour.dots()[2]->click();
        QCOMPARE(tour.step(), 2);
        QCOMPARE(tour.titleLabel()->text(), QStringLiteral("AI captions & search"));
        QVERIFY(tour.dots()[2]->isCurrent());
        QVERIFY(tour.dots()[2]->toolTip().endsWith(u'3'));
        tour.backButton()->click();
        QCOMPARE(tour.step(), 1);
        tour.goBack();
        tour.goBack(); // nothing on the first card
        QCOMPARE(tour.step(), 0);
        // Five clicks lead from card 0 to card 5. Reaching the last card does not finish the tour;
        // that takes one more press.
        for (int i = 0; i < 5; ++i)
            tour.nextButton()->click();
        QCOMPARE(tour.step(), 5);
        QCOMPARE(done, 0);
        // The Return key below goes to the tour itself and reaches the default button, so the
        // window is shown first.
        tour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tour));
        QTest::keyClick(&tour, Qt::Key_Return); // "Start culling"
        QCOMPARE(done, 1);
        QCOMPARE(tour.step(), 5);
        // Skip calls the same callback as finishing. The count rises to 2 because the tour calls
        // it each time and leaves closing to whoever supplied it.
        tour.skipButton()->click();
        QCOMPARE(done, 2);
    }

    void swipesOverTheShownTour()
    {
        int done = 0;
        FeatureTourView tour([&done] { ++done; });
        // Replaces the real clock, so that the pauses between phaseless events can be made by
        // advancing it.
        ScaledClock clock;
        tour.setClock(&clock);
        tour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tour));
        QVERIFY(tour.swipeMonitorInstalled());

        // A touchpad gesture with phases: one page, however long it goes on.
        wheel(tour, QPointF(0, 0), Qt::ScrollBegin);
        // Six times -10 is -60. The fourth event brings the sum to -40 and turns the page; the
        // remaining -20 must not turn another.
        for (int i = 0; i < 6; ++i)
            wheel(tour, QPointF(-10, 0), Qt::ScrollUpdate);
        wheel(tour, QPointF(0, 0), Qt::ScrollEnd);
        QCOMPARE(tour.step(), 1);
        // Content moving right goes back.
        wheel(tour, QPointF(0, 0), Qt::ScrollBegin);
        wheel(tour, QPointF(36, 0), Qt::ScrollUpdate);
        QCOMPARE(tour.step(), 0);
        wheel(tour, QPointF(0, 0), Qt::ScrollEnd);
        // A mouse wheel turned sideways (no pixels, no phase): eighths of a degree.
        wheel(tour, QPointF(), Qt::NoScrollPhase, QPoint(-320, 0)); // 40 points
        // -320 eighths are -40 degrees, taken as 40 points, which is beyond the limit of 35 in a
        // single event.
        QCOMPARE(tour.step(), 1);
        // Phaseless events after a pause are a new gesture.
        clock.advance(std::chrono::milliseconds(400));
        // The 400 ms passed above are more than the 300 that join phaseless events. Without them
        // this would still belong to the wheel turn before it, whose page is used.
        wheel(tour, QPointF(-36, 0), Qt::NoScrollPhase);
        QCOMPARE(tour.step(), 2);
        // A vertical scroll turns nothing.
        clock.advance(std::chrono::milliseconds(400));
        wheel(tour, QPointF(0, -80), Qt::NoScrollPhase);
        QCOMPARE(tour.step(), 2);

        // On the last card a swipe ends the tour.
        tour.setStep(5);
        clock.advance(std::chrono::milliseconds(400));
        // Advancing from the last card does what "Start culling" does: it calls the callback once.
        wheel(tour, QPointF(-36, 0), Qt::NoScrollPhase);
        QCOMPARE(done, 1);
    }

    void dragsOverTheTourAndItsChildren()
    {
        int done = 0;
        FeatureTourView tour([&done] { ++done; });
        tour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tour));
        // A point inside the 560 by 510 tour with room on both sides for the drags below.
        const QPointF middle(280, 250);
        drag(tour, middle, middle + QPointF(-41, 5));
        QCOMPARE(tour.step(), 1);
        drag(tour, middle, middle + QPointF(-40, 0)); // not beyond 40
        QCOMPARE(tour.step(), 1);
        drag(tour, middle, middle + QPointF(-50, 60)); // mainly vertical
        QCOMPARE(tour.step(), 1);
        // Over the title label, a child: the same.
        const QPointF onTitle = tour.titleLabel()->mapTo(&tour, tour.titleLabel()->rect().center());
        // 45 to the right goes back from card 1 to card 0, so a press on a child widget has to
        // count as a drag of the tour.
        drag(tour, onTitle, onTitle + QPointF(45, 0));
        QCOMPARE(tour.step(), 0);
        drag(tour, middle, middle + QPointF(60, 0)); // first card: nothing
        QCOMPARE(tour.step(), 0);
        tour.setStep(5);
        drag(tour, middle, middle + QPointF(-60, 0));
        QCOMPARE(done, 1);
    }

    void afterTheTourNoScrollTurnsAPage()
    {
        FeatureTourView tour([] {});
        tour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tour));
        QVERIFY(tour.swipeMonitorInstalled());
        // Hiding has to remove the monitor. It is not tied to the tour's own window, as the next
        // test shows, so left in place it would go on turning pages unseen.
        tour.hide();
        QVERIFY(!tour.swipeMonitorInstalled());

        // Scrolling in another window of the application turns nothing.
        QWidget other;
        other.resize(200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QWheelEvent event(QPointF(50, 50), other.mapToGlobal(QPointF(50, 50)), QPoint(-80, 0), QPoint(), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // -80 is far beyond the limit, so the step staying 0 shows that nobody listens, not that
        // the scroll was too small.
        QApplication::sendEvent(other.windowHandle(), &event);
        QCOMPARE(tour.step(), 0);
    }

    void scrollingElsewhereWhileShownTurnsIt()
    {
        FeatureTourView tour([] {});
        tour.show();
        QWidget other;
        other.resize(200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QWheelEvent event(QPointF(50, 50), other.mapToGlobal(QPointF(50, 50)), QPoint(-80, 0), QPoint(), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // The same event as in the test above, but with the tour still showing. The monitor sees
        // the scrolls of the application's other windows too, so the page turns.
        QApplication::sendEvent(other.windowHandle(), &event);
        QCOMPARE(tour.step(), 1);
    }
};

KORIMBEL_TEST_MAIN(FeatureTourTest)
#include "tst_featuretour.moc"
