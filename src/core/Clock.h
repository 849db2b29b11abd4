#pragma once

#include <QDateTime>
#include <QCoroTask>
#include <chrono>

// "Now" and every pause go through a clock so that tests of long waits can run in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;
    // Resumes after the given time on the calling thread's event loop.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration);

    // The process-wide real clock.
    static Clock &system();
};

// A clock whose pauses last `scale` of the asked time and whose "now" advances by the asked time,
// for tests.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double scale = 0.01, QDateTime start = QDateTime::currentDateTimeUtc());
    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    void advance(std::chrono::milliseconds duration);

private:
    double m_scale;
    QDateTime m_now;
};
