/*
 * Forwards the timeout of one QTimer as fired(): a second start() 400 ms into a wait moves the
 * signal to 1000 ms, and cancel() ends the wait without it.
 */
#include "views/sidebar/SpringLoadTimer.h"

SpringLoadTimer::SpringLoadTimer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &SpringLoadTimer::fired);
}

void SpringLoadTimer::start()
{
    m_timer.start();
}

void SpringLoadTimer::cancel()
{
    m_timer.stop();
}

bool SpringLoadTimer::isPending() const
{
    return m_timer.isActive();
}

#include "moc_SpringLoadTimer.cpp"
