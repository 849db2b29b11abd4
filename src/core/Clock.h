#pragma once

#include <QDateTime>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

// Ends a pause early. A pause handed a wake-up ends as soon as `wake()` is called, before that call
// returns, so a task can be finished even when no event loop will run again (at quit); a pause begun
// after the wake-up does not wait at all. Copies share one state; it is touched on one thread only,
// and may hold the pauses of several tasks at once.
class WakeUp {
public:
    WakeUp() : m_state(std::make_shared<State>()) {}

    void wake();
    bool isWoken() const { return m_state->woken; }

    friend bool operator==(const WakeUp &a, const WakeUp &b) { return a.m_state == b.m_state; }

    // Shared by the copies and the clock's pause.
    struct State {
        bool woken = false;
        quint64 nextPause = 0;
        std::map<quint64, std::function<void()>> endPauses; // the pauses now waiting
    };

private:
    friend class Clock;
    std::shared_ptr<State> m_state;
};

// "Now" and every pause go through a clock so that tests of long waits can run in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;
    // Resumes after the given time on the calling thread's event loop.
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    // The same, or earlier: as soon as the wake-up is woken.
    QCoro::Task<> sleep(std::chrono::milliseconds duration, WakeUp wakeUp);

    // The process-wide real clock.
    static Clock &system();

protected:
    // Called as a pause begins; answers how long it really waits.
    virtual std::chrono::milliseconds beginPause(std::chrono::milliseconds duration) { return duration; }
};

// A clock whose pauses last `scale` of the asked time and whose "now" advances by the asked time,
// for tests.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double scale = 0.01, QDateTime start = QDateTime::currentDateTimeUtc());
    QDateTime now() const override;
    void advance(std::chrono::milliseconds duration);

protected:
    std::chrono::milliseconds beginPause(std::chrono::milliseconds duration) override;

private:
    double m_scale;
    QDateTime m_now;
};
