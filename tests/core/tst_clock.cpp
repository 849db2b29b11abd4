// Pauses and their wake-ups: one wake-up ends every pause waiting on it, before wake() returns,
// whatever else those pauses saw.

#include "core/Clock.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> pauseThenCount(Clock &clock, std::chrono::milliseconds duration, WakeUp wakeUp, int *ended)
{
    co_await clock.sleep(duration, wakeUp);
    ++*ended;
}

} // namespace

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void oneWakeUpEndsEveryPauseAtOnce()
    {
        Clock clock;
        WakeUp wakeUp;
        int ended = 0;
        pauseThenCount(clock, 60s, wakeUp, &ended);
        pauseThenCount(clock, 60s, wakeUp, &ended);
        pauseThenCount(clock, 60s, wakeUp, &ended);
        QCOMPARE(ended, 0);
        wakeUp.wake(); // no event loop runs: the pauses end inside this call
        QCOMPARE(ended, 3);
    }

    void aPauseThatEndedByItselfLeavesTheOthersWakeable()
    {
        Clock clock;
        WakeUp wakeUp;
        int ended = 0;
        pauseThenCount(clock, 1ms, wakeUp, &ended);
        pauseThenCount(clock, 60s, wakeUp, &ended);
        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, testing::hangGuardMs);
        wakeUp.wake();
        QCOMPARE(ended, 2);
    }

    void aPauseBegunAfterTheWakeUpDoesNotWait()
    {
        Clock clock;
        WakeUp wakeUp;
        wakeUp.wake();
        int ended = 0;
        pauseThenCount(clock, 60s, wakeUp, &ended);
        QCOMPARE(ended, 1);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ClockTest)
#include "tst_clock.moc"
