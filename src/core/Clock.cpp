#include "core/Clock.h"

#include <QCoroTimer>

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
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

QCoro::Task<> ScaledClock::sleep(std::chrono::milliseconds duration)
{
    advance(duration);
    co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(double(duration.count()) * m_scale)));
}
