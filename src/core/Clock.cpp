/*
 * Lets coroutines pause on a timer that a WakeUp can cut short. sleep() asks beginPause for the
 * real length, then awaits a WakeablePause, which registers itself in the wake-up's shared state.
 * Whichever end comes first cancels the other: the timer removes the registration, and wake()
 * stops the timer, so a task is resumed once.
 */
#include "core/Clock.h"

#include <QTimer>

#include <coroutine>

void WakeUp::wake()
{
    // Set before any task resumes, so a pause that a resumed task begins with this wake-up does
    // not suspend.
    m_state->woken = true;
    // Taken out first: ending a pause resumes its task, which may begin another pause.
    const std::map<quint64, std::function<void()>> pauses = std::exchange(m_state->endPauses, {});
    for (const auto &[id, endPause] : pauses)
        endPause();
}

namespace {

// Suspends until its timer fires or its wake-up is woken, whichever comes first.
class WakeablePause {
public:
    WakeablePause(std::chrono::milliseconds duration, std::shared_ptr<WakeUp::State> wakeUp)
        : m_duration(duration), m_wakeUp(std::move(wakeUp))
    {
    }

    bool await_ready() const noexcept { return m_wakeUp->woken; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QTimer *timer = m_timer.get();
        WakeUp::State *wakeUp = m_wakeUp.get();
        const quint64 id = wakeUp->nextPause++;
        QObject::connect(timer, &QTimer::timeout, [wakeUp, id, waiting] {
            // Removed before resuming, so a wake() called by the resumed task cannot resume this
            // pause again.
            wakeUp->endPauses.erase(id);
            waiting.resume();
        });
        m_wakeUp->endPauses[id] = [timer, waiting] {
            timer->stop();
            waiting.resume();
        };
        timer->start(m_duration);
    }

    void await_resume() const noexcept {}

private:
    std::chrono::milliseconds m_duration;
    std::shared_ptr<WakeUp::State> m_wakeUp;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration)
{
    // A wake-up nobody else holds, so only the timer can end this pause.
    const WakeUp never;
    co_await sleep(duration, never);
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration, WakeUp wakeUp)
{
    // Runs even when the wake-up is already woken, so a ScaledClock still advances by the full
    // duration.
    const std::chrono::milliseconds real = beginPause(duration);
    co_await WakeablePause(real, wakeUp.m_state);
}

Clock &Clock::system()
{
    static Clock clock;
    return clock;
}

ScaledClock::ScaledClock(double scale, QDateTime start) : m_scale(scale), m_now(std::move(start)) {}

QDateTime ScaledClock::now() const
{
    return m_now;
}

void ScaledClock::advance(std::chrono::milliseconds duration)
{
    m_now = m_now.addMSecs(duration.count());
}

std::chrono::milliseconds ScaledClock::beginPause(std::chrono::milliseconds duration)
{
    advance(duration);
    // At scale 0.01, 5000 ms waits 50 ms; 50 ms comes to 0.5 and is cut to 0.
    return std::chrono::milliseconds(qint64(double(duration.count()) * m_scale));
}
